#pragma once

#include "HelperChecks.h"
#include "OperatorInput.h"
#include "TypeText.h"

#include "dbwidgets/DbEdit.h"
#include "forms/TfrmMain.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <exception>
#include <functional>

namespace DialogDriverDetail {

// How long a command may take to show its dialog, and a program to end after it was told to.
constexpr int kWaitMs = 10000;

// Runs act; a C++ exception it lets out fails the test instead of unwinding through the
// event loop that called it.
inline void actChecked(const std::function<void()>& act)
{
    try {
        act();
    } catch (const std::exception& error) {
        QTest::qFail(
            qPrintable(QStringLiteral("an exception left the test's actions: %1").arg(QString::fromUtf8(error.what()))),
            __FILE__, __LINE__);
    } catch (...) {
        QTest::qFail("an exception of an unknown type left the test's actions", __FILE__, __LINE__);
    }
}

// Closes a dialog the way its close box does; one that stays open is rejected, which ends
// its exec() in any case.
inline void closeDialog(QWidget* dialog)
{
    if (!dialog || !dialog->isVisible())
        return;
    dialog->close();
    if (!dialog->isVisible())
        return;
    if (auto* modal = qobject_cast<QDialog*>(dialog))
        modal->reject();
    else
        dialog->hide();
}

} // namespace DialogDriverDetail

// Runs a command whose dialog is shown modally, acts in the dialog once it is active, then
// closes it with its close box. The dialog is closed whatever happens in act: a failed
// QVERIFY or QCOMPARE there returns from act only, and an exception it lets out fails the
// test. When the command shows no modal dialog within a few seconds, or it never becomes
// active, the test fails instead of waiting.
//
// Returns false when the test failed meanwhile (the failure is reported already, also one
// of an unscripted box): the caller returns.
[[nodiscard]] inline bool inDialog(const std::function<void()>& command, const std::function<void()>& act)
{
    using namespace DialogDriverDetail;
    QWidget* const outer = QApplication::activeModalWidget(); // a dialog already open, when nested
    bool found = false;
    bool reported = false;
    QElapsedTimer waited;
    waited.start();
    QTimer look; // looks for the dialog from inside the command's event loop
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QPointer<QWidget> dialog = QApplication::activeModalWidget();
        if (!dialog || dialog == outer) {
            if (waited.elapsed() > kWaitMs && !reported) {
                look.stop();
                reported = true;
                QTest::qFail("no modal dialog became active while the command ran", __FILE__, __LINE__);
            }
            return;
        }
        look.stop();
        found = true;
        const auto close = qScopeGuard([&dialog] { closeDialog(dialog); });
        // The dialog itself has the keyboard: a window counts as active already while the
        // window it stands in front of has it.
        if (!QTest::qWaitFor([&dialog] { return !dialog || dialog->isActiveWindow(); }, 5000) || !dialog) {
            reported = true;
            QTest::qFail(qPrintable(QStringLiteral("the dialog «%1» never became active")
                                        .arg(dialog ? dialog->objectName() : QStringLiteral("(closed)"))),
                         __FILE__, __LINE__);
            return;
        }
        actChecked(act);
    });
    look.start();
    command();
    look.stop(); // never fires later, in a test that has moved on
    if (!found && !reported)
        QTest::qFail("the command showed no modal dialog", __FILE__, __LINE__);
    return !QTest::currentTestFailed();
}

// Runs the program's event loop through run (which calls Application::run and keeps its exit
// code) and, once the main window is shown, acts in the program. Act ends the program as the
// operator would; when it has not ended within a few seconds, or act failed, the driver ends
// it, and the former fails the test. A start-up that fails returns without running act.
// Returns false when the test failed meanwhile, as inDialog does.
[[nodiscard]] inline bool whileProgramRuns(const std::function<void()>& run, const std::function<void()>& act)
{
    using namespace DialogDriverDetail;
    QElapsedTimer waited;
    waited.start();
    QTimer look; // fires in the program's event loop, and never after run returned
    look.setInterval(10);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!frmMain || !frmMain->isVisible()) {
            if (waited.elapsed() > kWaitMs) {
                look.stop();
                QTest::qFail("the program's main window was not shown", __FILE__, __LINE__);
                QApplication::quit();
            }
            return;
        }
        look.stop();
        actChecked(act);
        if (QTest::currentTestFailed())
            QApplication::quit();
        else
            deadline.start(kWaitMs);
    });
    QObject::connect(&deadline, &QTimer::timeout, [] {
        QTest::qFail("the program did not end after the test's actions", __FILE__, __LINE__);
        QApplication::quit();
    });
    look.start();
    run();
    look.stop();
    deadline.stop();
    return !QTest::currentTestFailed();
}

// Chooses a command of the main window's menu with the mouse.
inline void chooseCommand(QAction* item)
{
    chooseMenuItem(frmMain->mm1, item);
}

// Gives the main window the keyboard back once a dialog has closed, as the desktop's window
// manager does (the offscreen platform has none). False (the failure reported) when it stays inactive.
[[nodiscard]] inline bool backToMainWindow()
{
    frmMain->activateWindow();
    HELPER_VERIFY2(QTest::qWaitFor([] { return frmMain->isActiveWindow(); }, 5000),
                   "the main window did not become active again");
    return true;
}

// Types into a bound box as the operator does: a click into it, Ctrl+A and the text, then a
// click on next, which takes the focus and so hands the text to the record.
inline void typeInto(DbEdit* box, const QString& text, QWidget* next)
{
    QTest::mouseClick(box, Qt::LeftButton);
    if (!box->hasFocus()) {
        QTest::qFail(qPrintable(box->objectName() + " did not take the focus on a click"), __FILE__, __LINE__);
        return;
    }
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    typeText(box, text);
    QTest::mouseClick(next, Qt::LeftButton);
}
