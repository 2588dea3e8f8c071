#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// What one run of the velmora-db tool left: its exit code and its two outputs.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool in a folder and waits for it; a crash or a hang leaves exitCode at -1.
inline ToolRun runTool(const QString& tool, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(tool, arguments);
    ToolRun result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
