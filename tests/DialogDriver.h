#pragma once

#include "TypeText.h"

#include "dbwidgets/DbEdit.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <functional>

// Runs a menu command whose dialog is shown modally; acts in the dialog once it is
// shown, then closes it with its close box.
inline void inDialog(const std::function<void()>& command, const std::function<void()>& act)
{
    QTimer::singleShot(0, [act] {
        QWidget* dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        act();
        dialog->close();
    });
    command();
}

// Types into a bound box as the operator does: focus, type, and the focus moves on.
inline void typeInto(DbEdit* box, const QString& text, QWidget* next)
{
    box->setFocus();
    box->selectAll();
    typeText(box, text);
    next->setFocus();
}
