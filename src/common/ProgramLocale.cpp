/*
 * Picks the locale for Qt's own texts, Russian when the default is C, and installs Qt's qtbase
 * translation for it.
 */
#include "common/ProgramLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QLocale programLocale()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return locale;
}

bool installQtTranslation(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    // The widgets' words are all in qtbase; the lookup tries "ru_RU", then "ru".
    if (!translator->load(programLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !app.installTranslator(translator)) {
        // Parented to app, the unused translator would otherwise live until the application ends.
        delete translator;
        return false;
    }
    return true;
}
