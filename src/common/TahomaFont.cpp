/*
 * Registers Wine's Tahoma files once when the system lacks the family, then builds pixel-sized
 * Tahoma fonts.
 */
#include "common/TahomaFont.h"

#include <QFontDatabase>
#include <QStringList>

void ensureTahoma()
{
    static bool done = false;
    if (done)
        return;
    // Set first, so the check and any failed loads of absent files run only on the first call.
    done = true;
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        return;
    const QStringList files = {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                               QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
    for (const QString& file : files)
        QFontDatabase::addApplicationFont(file);
}

QFont tahoma(int pixelHeight)
{
    ensureTahoma();
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixelHeight);
    return font;
}
