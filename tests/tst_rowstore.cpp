// Held rows shared between stores: a row read again with the same values (a refresh, a search
// in the main list) points to the bytes already held, a row with any value different keeps
// its own, and what a store shares stays readable after the store it came from is gone.

#include "HelperChecks.h"
#include "TestMain.h"

#include "db/RowStore.h"

#include <QDate>
#include <QtTest>

#include <memory>
#include <numeric>
#include <vector>

namespace {

// A text as stored bytes, which need not be UTF-8 (another program wrote them).
struct RawText {
    QByteArray bytes;
};

} // namespace

Q_DECLARE_METATYPE(RawText)

namespace {

constexpr int kRows = 60;
constexpr int kChanged = 31; // the key whose row differs between the two reads

void add(RowStore& rows, const QVariant& value)
{
    if (value.typeId() == qMetaTypeId<RawText>()) {
        const QByteArray bytes = value.value<RawText>().bytes;
        rows.addText(bytes.constData(), std::size_t(bytes.size()));
    } else {
        rows.addValue(value);
    }
}

// Rows of keys 1…kRows as a result reads them: a name, the value of the case in the row of
// kChanged (a date elsewhere), and a group.
void read(RowStore& rows, const QVariant& changed)
{
    for (int key = 1; key <= kRows; ++key) {
        rows.beginRow(key);
        add(rows, QStringLiteral("Студент %1").arg(key));
        add(rows, key == kChanged ? changed : QVariant(QStringLiteral("01.09.2005")));
        add(rows, QStringLiteral("ТМ-21"));
        rows.endRow();
    }
}

// Whether a held value is exactly the one read: its kind, its nullness, its bytes.
[[nodiscard]] bool holds(const RowStore& rows, int row, int column, const QVariant& expected)
{
    const RowStore::Cell cell = rows.cell(row, column);
    if (expected.typeId() == qMetaTypeId<RawText>()) {
        HELPER_COMPARE(int(cell.kind), int(RowStore::Cell::Text));
        HELPER_COMPARE(QByteArray(cell.bytes, qsizetype(cell.size)), expected.value<RawText>().bytes);
        return true;
    }
    const QVariant held = rows.value(row, column);
    HELPER_COMPARE(held.isNull(), expected.isNull());
    if (expected.isNull())
        return true;
    HELPER_COMPARE(held.typeId(), expected.typeId());
    HELPER_COMPARE(held, expected);
    return true;
}

} // namespace

class TestRowStore : public QObject {
    Q_OBJECT

private slots:
    void sharedRowsKeepEveryValue_data();
    void sharedRowsKeepEveryValue();
    void rowsArePutInKeyOrder_data();
    void rowsArePutInKeyOrder();
};

void TestRowStore::rowsArePutInKeyOrder_data()
{
    QTest::addColumn<QList<qint64>>("keys"); // in the order the rows come
    QTest::newRow("already in order") << QList<qint64>{1, 2, 3, 5, 8};
    QTest::newRow("descending") << QList<qint64>{9, 7, 5, 3, 1};
    QTest::newRow("the last row first") << QList<qint64>{50, 1, 2, 3, 4};
    QTest::newRow("the first row last") << QList<qint64>{2, 3, 4, 5, 1};
    QTest::newRow("two swaps") << QList<qint64>{2, 1, 3, 5, 4};
    QTest::newRow("a long cycle and a short one") << QList<qint64>{4, 1, 2, 3, 6, 5};
    QTest::newRow("equal keys keep their order") << QList<qint64>{3, 1, 3, 2, 1};
    QTest::newRow("negative and large keys") << QList<qint64>{Q_INT64_C(9007199254740993), -5, 0};
    QTest::newRow("one row") << QList<qint64>{7};
    QTest::newRow("no rows") << QList<qint64>{};
}

// Each row keeps its values when the rows are put in key order: the n-th row read holds "n".
void TestRowStore::rowsArePutInKeyOrder()
{
    QFETCH(QList<qint64>, keys);
    RowStore rows;
    for (int i = 0; i < keys.size(); ++i) {
        rows.beginRow(keys[i]);
        rows.addInteger(i);
        rows.endRow();
    }
    rows.sortByKey();

    QList<int> expected(keys.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
    QCOMPARE(rows.size(), int(keys.size()));
    for (int row = 0; row < rows.size(); ++row) {
        QCOMPARE(rows.key(row), keys[expected[row]]);
        QCOMPARE(rows.value(row, 1).toInt(), expected[row]);
    }
}

void TestRowStore::sharedRowsKeepEveryValue_data()
{
    QTest::addColumn<QVariant>("before"); // in the row of kChanged, as the first store holds it
    QTest::addColumn<QVariant>("after");  // as the second read finds it
    QTest::addColumn<bool>("shared");     // whether that row is shared too
    QTest::addColumn<bool>("sortedFirst"); // the first store sorted (not in key order) meanwhile

    const QVariant null;
    const QVariant empty = QString("");
    const QVariant longText = QString(100000, QChar(0x0436));
    const QVariant beyond = qint64(9007199254740993LL);
    const QVariant blob = QByteArray("\xd0\x98\xff\x00\xd0\xb0", 6);
    const QVariant foreign = QVariant::fromValue(RawText{QByteArray("\xc8\xe2\xe0\xed", 4)});
    const QVariant letterAsText = QVariant::fromValue(RawText{QByteArray("\xd0\x98", 2)}); // "И"
    for (const bool sorted : {false, true}) {
        const char* order = sorted ? ", the first store sorted" : "";
        const auto row = [&](const char* name, const QVariant& before, const QVariant& after, bool shared) {
            QTest::addRow("%s%s", name, order) << before << after << shared << sorted;
        };
        row("the same text", QVariant("15.07.2006"), QVariant("15.07.2006"), true);
        row("another text", QVariant("15.07.2006"), QVariant("16.07.2006"), false);
        row("NULL, then an empty text", null, empty, false);
        row("an empty text, then NULL", empty, null, false);
        row("NULL both times", null, null, true);
        row("a long text", longText, longText, true);
        row("a long text, one letter more", longText, QVariant(longText.toString() + "ж"), false);
        row("an integer beyond 2^53", beyond, beyond, true);
        row("an integer beyond 2^53, then the next", beyond, QVariant(qint64(9007199254740994LL)), false);
        row("an integer, then the same as a real", QVariant(qint64(3)), QVariant(3.0), false);
        row("a real", QVariant(0.1), QVariant(0.1), true);
        row("a blob", blob, blob, true);
        row("a blob, then the same bytes as a text", QVariant(QByteArray("\xd0\x98", 2)), letterAsText, false);
        row("bytes that are no UTF-8", foreign, foreign, true);
        row("a date kept as a date", QVariant(QDate(2005, 9, 1)), QVariant(QDate(2005, 9, 1)), true);
    }
}

void TestRowStore::sharedRowsKeepEveryValue()
{
    QFETCH(QVariant, before);
    QFETCH(QVariant, after);
    QFETCH(bool, shared);
    QFETCH(bool, sortedFirst);

    auto first = std::make_unique<RowStore>();
    read(*first, before);
    const std::size_t ownBytes = first->encodedBytes();
    if (sortedFirst) {
        std::vector<int> backwards;
        for (int row = kRows - 1; row >= 0; --row)
            backwards.push_back(row);
        first->reorder(backwards);
    }

    RowStore second;
    second.shareRowsOf(first.get());
    read(second, after);
    second.shareRowsOf(nullptr);

    // Every other row is shared; the changed one only when its values are the same bytes.
    if (shared)
        QCOMPARE(second.encodedBytes(), std::size_t(0));
    else
        QVERIFY2(second.encodedBytes() > 0 && second.encodedBytes() < ownBytes,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(second.encodedBytes()).arg(ownBytes)));

    // The first store gone and its memory given to others, the second still holds every value.
    first.reset();
    std::vector<RowStore> others(4);
    for (RowStore& other : others)
        read(other, QVariant(QString(5000, QChar('x'))));
    QCOMPARE(second.size(), kRows);
    for (int row = 0; row < kRows; ++row) {
        QCOMPARE(second.key(row), qint64(row + 1));
        QVERIFY(holds(second, row, 1, QStringLiteral("Студент %1").arg(row + 1)));
        QVERIFY(holds(second, row, 2, row + 1 == kChanged ? after : QVariant(QStringLiteral("01.09.2005"))));
        QVERIFY(holds(second, row, 3, QStringLiteral("ТМ-21")));
    }
}

VELMORA_GUILESS_TEST_MAIN(TestRowStore)

#include "tst_rowstore.moc"
