#include "common/DocumentOpener.h"

#include "common/MessageBoxes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kStartTimeoutMs = 5000;
// An opener that fails does so at once; one that ends later was a viewer the operator closed.
constexpr qint64 kFailureWindowMs = 15000;

bool openWithDesktop(const QString& path, const QString& failureMessage)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    // Never deleted while it runs: a viewer that runs in the opener's place outlives the
    // program instead of being ended with it.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer running;
    running.start();
    QObject::connect(process, &QProcess::finished, process,
                     [process, failureMessage, running](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         // xdg-open ends with 3 when no program handles the file, 4 when it failed.
                         if ((status != QProcess::NormalExit || exitCode != 0) &&
                             running.elapsed() < kFailureWindowMs)
                             MessageBoxes::showError(failureMessage);
                     });
    process->start();
    if (!process->waitForStarted(kStartTimeoutMs)) {
        delete process;
        return false;
    }
    return true;
}

DocumentOpener::Opener& current()
{
    static DocumentOpener::Opener opener = openWithDesktop;
    return opener;
}

} // namespace

bool DocumentOpener::open(const QString& path, const QString& failureMessage)
{
    return current()(path, failureMessage);
}

DocumentOpener::Opener DocumentOpener::replace(Opener opener)
{
    Opener previous = std::move(current());
    current() = std::move(opener);
    return previous;
}
