#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QtTest>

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
    // A freshly opened list ignores a release for a double-click's time, so that the
    // release of the opening click chooses nothing.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex entry = view->model()->index(row, box->modelColumn());
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 5000)) {
        QTest::qFail("the drop-down list did not close after the choice", __FILE__, __LINE__);
        return false;
    }
    return true;
}
