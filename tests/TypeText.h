#pragma once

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
inline void typeIntoOpenCell(QTableView* grid, const QString& text)
{
    QTest::keyClick(grid, Qt::Key_F2);
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(line && grid->isAncestorOf(line));
    line->selectAll();
    typeText(line, text);
}

// Types text into a cell of the grid's current row and commits it with Enter.
inline void typeIntoCell(QTableView* grid, const QString& text)
{
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    QVERIFY(editor && grid->isAncestorOf(editor));
    auto* line = qobject_cast<QLineEdit*>(editor);
    QVERIFY(line);
    line->selectAll();
    typeText(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits the cell in a queued call
}
