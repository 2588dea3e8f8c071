/*
 * Simulated input for benchmarks that drive the program's windows: finding a grid column by its
 * header title, and delivering mouse clicks and key presses synchronously through sendEvent.
 */
#include "BenchWidgets.h"

#include "dbwidgets/DbGrid.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace Bench {

int columnTitled(const DbGrid* grid, const QString& title)
{
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        // Compares the header's display text, so the first column with that title wins.
        if (grid->model()->headerData(column, Qt::Horizontal).toString() == title)
            return column;
    }
    return -1;
}

void clickTitle(DbGrid* grid, int column)
{
    QHeaderView* header = grid->horizontalHeader();
    // Coordinates are in the header viewport, where the section's position accounts for horizontal
    // scrolling.
    const QPointF middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2.0,
                         header->height() / 2.0);
    const QPointF global = header->viewport()->mapToGlobal(middle);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, middle, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &event);
    }
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // Key_unknown with the character as text, so the widget inserts whatever the text
            // holds.
            QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(widget, &event);
        }
    }
}

} // namespace Bench
