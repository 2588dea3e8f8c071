/*
 * Finds the user guide beside the executable, or in a given folder, and opens it in the desktop's
 * PDF viewer. Open checks that the file exists before handing it to DocumentOpener, and reports
 * either failure as an OperatorError naming the path.
 */
#include "service/UserGuide.h"

#include "common/DocumentOpener.h"
#include "common/OperatorError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString UserGuide::path(const QString& folder)
{
    return QDir(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder).filePath(kFileName);
}

void UserGuide::open(const QString& folder)
{
    const QString guide = path(folder);
    if (!QFileInfo(guide).isFile())
        throw OperatorError(QStringLiteral("Руководство пользователя не найдено: файла «%1» нет.")
                                .arg(QDir::toNativeSeparators(guide)));
    // The same message goes to DocumentOpener and is thrown here when it returns false.
    const QString failure = QStringLiteral("Не удалось открыть руководство пользователя «%1»: не найдена "
                                           "программа для просмотра PDF.")
                                .arg(QDir::toNativeSeparators(guide));
    if (!DocumentOpener::open(guide, failure))
        throw OperatorError(failure);
}
