#pragma once

#include "common/MessageBoxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QtTest>

// A box the test did not script (no MessageBoxes::Recorder) would wait for a click that
// never comes, until the time-out of the whole program. Instead it fails the current test
// with what it says, and takes its default answer.
inline QString boxKindName(MessageBoxes::Kind kind)
{
    switch (kind) {
    case MessageBoxes::Kind::Message:
        return QStringLiteral("message");
    case MessageBoxes::Kind::Error:
        return QStringLiteral("error");
    case MessageBoxes::Kind::Information:
        return QStringLiteral("information");
    case MessageBoxes::Kind::Confirm:
        return QStringLiteral("confirm");
    case MessageBoxes::Kind::Question:
        return QStringLiteral("question");
    case MessageBoxes::Kind::ApplicationError:
        return QStringLiteral("application error");
    }
    return QStringLiteral("unknown");
}

// The texts of the error boxes a recorder saw, in order.
inline QStringList errorTexts(const MessageBoxes::Recorder& boxes)
{
    QStringList texts;
    for (const MessageBoxes::Shown& box : boxes.shown) {
        if (box.kind == MessageBoxes::Kind::Error)
            texts.append(box.text);
    }
    return texts;
}

inline void failOnUnscriptedBoxes()
{
    MessageBoxes::setUnscriptedHandler([](const MessageBoxes::Shown& box) {
        const QString message =
            QStringLiteral("an unscripted %1 box «%2» was shown: %3").arg(boxKindName(box.kind), box.title, box.text);
        if (QTest::runningTest())
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        else
            qCritical("%s", qPrintable(message));
    });
}

// main() of a test with widgets, or of one without any; like QTEST_MAIN and
// QTEST_GUILESS_MAIN, with unscripted boxes failing the test.
#define VELMORA_TEST_MAIN_WITH(ApplicationClass, TestClass)                                                            \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        ApplicationClass app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        failOnUnscriptedBoxes();                                                                                       \
        TestClass test;                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
#define VELMORA_TEST_MAIN(TestClass) VELMORA_TEST_MAIN_WITH(QApplication, TestClass)
#define VELMORA_GUILESS_TEST_MAIN(TestClass) VELMORA_TEST_MAIN_WITH(QCoreApplication, TestClass)
