#pragma once

#include <QString>

class DbGrid;
class QWidget;

// What the benchmarks that drive the program's windows share.
namespace Bench {

// The column of the grid whose title reads title; -1 when there is none.
int columnTitled(const DbGrid* grid, const QString& title);

// Presses and releases the mouse over the middle of a column's title, as a click does.
void clickTitle(DbGrid* grid, int column);

// Sends each character of text to the widget as a key press, as typing does (Cyrillic included).
void typeText(QWidget* widget, const QString& text);

} // namespace Bench
