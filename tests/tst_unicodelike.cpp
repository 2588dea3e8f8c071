#include "db/UnicodeLike.h"

#include <QtTest>

class TestUnicodeLike : public QObject {
    Q_OBJECT

private slots:
    void matches_data();
    void matches();
};

void TestUnicodeLike::matches_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("prefix") << "Ив%"
                            << "Иванов Иван Иванович" << true;
    QTest::newRow("lower-case Cyrillic prefix") << "ив%"
                                                << "Иванов" << true;
    QTest::newRow("upper-case Cyrillic prefix") << "ИВАН%"
                                                << "Иванова Анна" << true;
    QTest::newRow("ё folds to Ё") << "сЁмин%"
                                  << "Сёмина Ольга" << true;
    QTest::newRow("ё is not е") << "семин%"
                                << "Сёмин" << false;
    QTest::newRow("Latin case") << "smith%"
                                << "SMITH John" << true;
    QTest::newRow("not a prefix") << "ванов%"
                                  << "Иванов" << false;
    QTest::newRow("suffix") << "%2005"
                            << "14.03.2005" << true;
    QTest::newRow("suffix mismatch") << "%2005"
                                     << "14.03.2006" << false;
    QTest::newRow("exact without wildcard") << "ТМ-21"
                                            << "тм-21" << true;
    QTest::newRow("exact needs whole text") << "ТМ-21"
                                            << "ТМ-211" << false;
    QTest::newRow("underscore is one character") << "ТМ-_1"
                                                 << "ТМ-21" << true;
    QTest::newRow("underscore is one Cyrillic character") << "_ванов"
                                                          << "Иванов" << true;
    QTest::newRow("underscore needs a character") << "ТМ-_"
                                                  << "ТМ-" << false;
    QTest::newRow("percent alone matches empty") << "%"
                                                 << "" << true;
    QTest::newRow("empty matches only empty") << ""
                                              << "" << true;
    QTest::newRow("empty pattern against text") << ""
                                                << "Иванов" << false;
    QTest::newRow("backtracking") << "%ов%ич"
                                  << "Петров Сидорович" << true;
    QTest::newRow("backtracking fails") << "%ов%ич%а"
                                        << "Петров Сидорович" << false;
    QTest::newRow("quote is literal") << "О'Н%"
                                      << "о'нил" << true;
    QTest::newRow("injection text is literal") << "' OR 1=1 --%"
                                               << "Иванов" << false;
}

void TestUnicodeLike::matches()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, expected);
    const QByteArray p = pattern.toUtf8();
    const QByteArray t = text.toUtf8();
    QCOMPARE(unicodeLike(p.constData(), p.size(), t.constData(), t.size()), expected);
}

QTEST_GUILESS_MAIN(TestUnicodeLike)
#include "tst_unicodelike.moc"
