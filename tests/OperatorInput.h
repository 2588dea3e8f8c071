#pragma once

#include "HelperChecks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTableView>
#include <QtTest>

// The mouse and the keyboard as the operator uses them: a click lands on a cell, and each key
// goes to whatever has the keyboard focus when it is pressed, as the window system delivers it.

inline void clickCell(QTableView* grid, int row, int column)
{
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(row, column)).center());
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
