// Loaded into an installed program with LD_PRELOAD, for tst_package: the program is the packaged,
// stripped binary, so the probe drives it from the outside through Qt alone.
//
// Once the program's event loop runs, the probe waits for its main window, writes the
// application's name to the report (VELMORA_PROBE_REPORT), chooses the user guide in the menu
// and ends the program as soon as the document opener was asked to open a file (the test's
// stand-in for xdg-open writes VELMORA_PROBE_OPENED). A message box instead ends the program
// with its text in the report.

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int kPollMs = 100;
constexpr qint64 kGiveUpMs = 60'000;

void report(const QString& key, const QString& value)
{
    const QString line = key + QLatin1Char('\t') + QString(value).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QFile file(qEnvironmentVariable("VELMORA_PROBE_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + QLatin1Char('\n')).toUtf8());
}

void finish(const QString& key, const QString& value, int exitCode)
{
    report(key, value);
    // Also leaves a message box's own event loop.
    QCoreApplication::exit(exitCode);
}

QMessageBox* visibleMessageBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

QMainWindow* visibleMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

void watch()
{
    auto* timer = new QTimer(qApp);
    auto* running = new QElapsedTimer;
    running->start();
    auto guideChosen = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, running, guideChosen] {
        if (QMessageBox* box = visibleMessageBox()) {
            timer->stop();
            finish(QStringLiteral("box"), box->text(), 3);
            return;
        }
        if (*guideChosen) {
            if (QFileInfo::exists(qEnvironmentVariable("VELMORA_PROBE_OPENED"))) {
                timer->stop();
                finish(QStringLiteral("opened"), QStringLiteral("yes"), 0);
            }
        } else if (QMainWindow* window = visibleMainWindow()) {
            report(QStringLiteral("name"), QCoreApplication::applicationName());
            auto* guide = window->findChild<QAction*>(QStringLiteral("N8"));
            if (!guide) {
                timer->stop();
                finish(QStringLiteral("failure"), QStringLiteral("no user guide command in the menu"), 4);
                return;
            }
            *guideChosen = true;
            // As its own event, like a click: a message box it shows runs while this timer goes on.
            QMetaObject::invokeMethod(guide, &QAction::trigger, Qt::QueuedConnection);
            return;
        }
        if (running->elapsed() > kGiveUpMs) {
            timer->stop();
            finish(QStringLiteral("failure"), QStringLiteral("gave up waiting"), 5);
        }
    });
    timer->start(kPollMs);
}

// Runs while the application object is being made: the rest waits for the event loop.
void start()
{
    if (qEnvironmentVariableIsEmpty("VELMORA_PROBE_REPORT"))
        return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), watch, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
