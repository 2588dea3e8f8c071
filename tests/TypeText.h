#pragma once

#include "HelperChecks.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

// Types any text, Cyrillic included, as key presses (QTest::keyClicks takes ASCII only).
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Opens the editor of the grid's current cell with F2 and types text into it, leaving it open.
// False (the failure reported) when F2 opened no editor in the grid.
[[nodiscard]] inline bool typeIntoOpenCell(QTableView* grid, const QString& text)
{
    QTest::keyClick(grid, Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    HELPER_VERIFY2(line && grid->isAncestorOf(line), "F2 opened no line editor in the grid's current cell");
    line->selectAll();
    typeText(line, text);
    return true;
}

// Types text into a cell of the grid's current row and commits it with Enter.
// False (the failure reported) when F2 opened no editor in the grid.
[[nodiscard]] inline bool typeIntoCell(QTableView* grid, const QString& text)
{
    if (!typeIntoOpenCell(grid, text))
        return false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits the cell in a queued call
    return true;
}
