#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

// Once a drop-down list has closed, the keyboard goes back to the window of its box, as a
// desktop gives it back; the offscreen platform may leave it with the closed list. Reports a
// failure and returns false when it does not come back.
[[nodiscard]] inline bool keyboardBackFromList(QComboBox* box)
{
    QWidget* window = box->window();
    if (QGuiApplication::focusWindow() != window->windowHandle())
        window->activateWindow();
    if (!QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); }, 5000)) {
        QTest::qFail("the keyboard did not come back to the window of the drop-down list", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Chooses an entry of a drop-down list the way the operator does: a click opens the list,
// a click on the entry chooses it and closes the list. Reports a failure and returns false
// when the list does not open or close.
[[nodiscard]] inline bool chooseFromList(QComboBox* box, int row)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000)) {
        QTest::qFail("the drop-down list did not open", __FILE__, __LINE__);
        return false;
    }
    const QModelIndex entry = view->model()->index(row, box->modelColumn());
    view->scrollTo(entry);
    // The mouse travels along the entry to its middle before the click: a freshly opened list
    // ignores a release near the opening click for a double-click's time, unless the mouse
    // went away from that point meanwhile.
    const QRect cell = view->visualRect(entry);
    QWidget* list = view->window();
    for (const QPoint point : {QPoint(cell.left() + 2, cell.center().y()), cell.center()})
        QTest::mouseMove(list->windowHandle(), view->viewport()->mapTo(list, point));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 5000)) {
        QTest::qFail("the drop-down list did not close after the choice", __FILE__, __LINE__);
        return false;
    }
    return keyboardBackFromList(box);
}
