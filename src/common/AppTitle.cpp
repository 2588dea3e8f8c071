/*
 * Derives the application title from the executable's name: the invoked path, or the program file
 * when the two names match only when letter case is ignored, cut at its first dot and lowered
 * after its first letter.
 */
#include "common/AppTitle.h"

#include <QFileInfo>

QString titledExecutable(const QString& invokedPath, const QString& programFile)
{
    const QString invoked = QFileInfo(invokedPath).fileName();
    const QString real = QFileInfo(programFile).fileName();
    // Invoked "velmora" with program file "Velmora" gives the program file; identical names, or
    // names that differ in more than case, keep the invoked path.
    if (!real.isEmpty() && invoked != real && invoked.compare(real, Qt::CaseInsensitive) == 0)
        return programFile;
    return invokedPath;
}

QString appTitleFromExecutable(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}
