#pragma once

#include <QtTest>

// QVERIFY and QCOMPARE return nothing, so in a helper they end only the helper and the
// test goes on. Helpers return bool instead, check with these (which report the failure
// as QVERIFY and QCOMPARE do and return false), and are [[nodiscard]]: the caller returns
// when a helper returned false, the failure being reported already:
//
//     if (!typeIntoCell(grid, "ИС-11"))
//         return;
#define HELPER_VERIFY2(condition, message)                                                                             \
    do {                                                                                                               \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition, (message), __FILE__, __LINE__))                  \
            return false;                                                                                              \
    } while (false)

#define HELPER_VERIFY(condition) HELPER_VERIFY2(condition, "")

#define HELPER_COMPARE(actual, expected)                                                                               \
    do {                                                                                                               \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))                                \
            return false;                                                                                              \
    } while (false)

#define HELPER_FAIL(message)                                                                                           \
    do {                                                                                                               \
        QTest::qFail(message, __FILE__, __LINE__);                                                                     \
        return false;                                                                                                  \
    } while (false)
