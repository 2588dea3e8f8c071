#pragma once

#include "HelperChecks.h"

#include "dbwidgets/DbNavigator.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenuBar>
#include <QTableView>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

// The mouse and the keyboard as the operator uses them: a click lands on a cell, and each key
// goes to whatever has the keyboard focus when it is pressed, as the window system delivers it.

inline void clickCell(QTableView* grid, int row, int column)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
}

// Clicks a button of a record navigator.
inline void clickButton(DbNavigator* navigator, DbNavigator::Button button)
{
    QTest::mouseClick(navigator->button(button), Qt::LeftButton);
}

// Chooses a command of a window's menu bar with the mouse. A command that shows a dialog
// modally returns once the dialog is closed.
inline void chooseMenuItem(QMenuBar* bar, QAction* item)
{
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(item).center());
}

// Clicks into a box, which takes the keyboard focus. False (the failure reported) when it did not.
[[nodiscard]] inline bool clickInto(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton);
    const QWidget* active = QApplication::activeWindow();
    const QWidget* focus = QApplication::focusWidget();
    HELPER_VERIFY2(box->hasFocus(), qPrintable(QStringLiteral("%1 did not take the focus on a click (active window %2, focus on %3)")
                                                   .arg(box->objectName(), active ? active->objectName() : "none",
                                                        focus ? focus->objectName() : "nothing")));
    return true;
}

// The key a character is typed with: letters and digits of the Latin keyboard have their own
// codes, everything else (Cyrillic included) arrives as text.
inline Qt::Key keyOf(QChar ch)
{
    if (ch == QLatin1Char(' '))
        return Qt::Key_Space;
    if (ch.unicode() < 0x80 && ch.isLetterOrNumber())
        return Qt::Key(ch.toUpper().unicode());
    return Qt::Key_unknown;
}

// Types text through the focused window, a key every gapMs milliseconds (a quick typist's pace).
// False (the failure reported) when no window of the program has the keyboard.
[[nodiscard]] inline bool typeAtCursor(const QString& text, int gapMs = 12)
{
    for (const QChar ch : text) {
        HELPER_VERIFY2(QGuiApplication::focusWindow(), "no window has the keyboard");
        QTest::sendKeyEvent(QTest::Click, QGuiApplication::focusWindow(), keyOf(ch), QString(ch), Qt::NoModifier);
        QTest::qWait(gapMs);
    }
    return true;
}

// Presses one key through the focused window.
[[nodiscard]] inline bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    HELPER_VERIFY2(QGuiApplication::focusWindow(), "no window has the keyboard");
    QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
    QTest::qWait(12);
    return true;
}

// Pastes text at the cursor as the operator does: the text is on the clipboard, and Ctrl+V
// goes to whatever has the keyboard focus. False (the failure reported) when no window has it.
[[nodiscard]] inline bool pasteAtCursor(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    HELPER_VERIFY2(QGuiApplication::clipboard()->text() == text, "the clipboard did not take the text");
    return pressKey(Qt::Key_V, Qt::ControlModifier);
}

// Replaces what a box holds as the operator does: a click into it, Ctrl+A, then the text
// typed, or Delete for no text. False (the failure reported) when the box took no focus.
[[nodiscard]] inline bool typeOver(QWidget* box, const QString& text)
{
    if (!clickInto(box) || !pressKey(Qt::Key_A, Qt::ControlModifier))
        return false;
    return text.isEmpty() ? pressKey(Qt::Key_Delete) : typeAtCursor(text, 0);
}

// Turns the mouse wheel over a widget by a number of notches: up (away from the operator) for
// a positive number, down for a negative one.
inline void turnWheel(QWidget* widget, int notches)
{
    const QPointF at = QRectF(widget->rect()).center();
    QWheelEvent event(at, widget->mapToGlobal(at), {}, QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
