// The one rule for matching names, dates, groups and supervisors: a LIKE pattern ("%" any
// run, "_" one character, nothing else special) that ignores letter case in every script.
// One table of (pattern, text, matches) holds every case, and it is checked against the
// matcher the file database calls and as SQL on the database of the run (a file or the
// server), and on the server also in a database whose own locale does not fold Cyrillic.

#include "TestDatabase.h"
#include "TestMain.h"

#include "data/Schema.h"
#include "db/Connection.h"
#include "db/UnicodeLike.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// One matching case: the text used as the data-row tag, the LIKE pattern, the text it is tried on,
// and the expected result.
struct LikeCase {
    QString name;
    QString pattern;
    QString text;
    bool matches;
};

// Builds the fixed cases and then crosses each pattern in overStudents with all four students,
// adding 13 × 4 = 52 generated rows.
QList<LikeCase> likeCases()
{
    QList<LikeCase> cases{
        // The matcher's own cases.
        {"prefix", "Ив%", "Иванов Иван Иванович", true},
        {"lower-case Cyrillic prefix", "ив%", "Иванов", true},
        {"upper-case Cyrillic prefix", "ИВАН%", "Иванова Анна", true},
        {"ё folds to Ё", "сЁмин%", "Сёмина Ольга", true},
        {"ё is not е", "семин%", "Сёмин", false},
        {"Latin case", "smith%", "SMITH John", true},
        {"not a prefix", "ванов%", "Иванов", false},
        {"suffix", "%2005", "14.03.2005", true},
        {"suffix mismatch", "%2005", "14.03.2006", false},
        {"suffix longer than the text", "%2005", "005", false},
        {"suffix of Cyrillic letters in another case", "%ВИЧ", "Иванович", true},
        {"suffix after a last percent, more before it", "%ов_%вич", "Петров Иванович", true},
        {"suffix matched, the beginning not", "Сид%вич", "Петров Иванович", false},
        {"underscores at the end", "Ив%__", "Ив", false},
        {"a percent at both ends", "%ван%", "Иванов", true},
        {"exact without wildcard", "ТМ-21", "тм-21", true},
        {"exact needs whole text", "ТМ-21", "ТМ-211", false},
        {"underscore is one character", "ТМ-_1", "ТМ-21", true},
        {"underscore is one Cyrillic character", "_ванов", "Иванов", true},
        {"underscore needs a character", "ТМ-_", "ТМ-", false},
        {"percent alone matches empty", "%", "", true},
        {"empty matches only empty", "", "", true},
        {"empty pattern against text", "", "Иванов", false},
        {"backtracking", "%ов%ич", "Петров Сидорович", true},
        {"backtracking fails", "%ов%ич%а", "Петров Сидорович", false},
        {"quote is literal", "О'Н%", "о'нил", true},
        {"injection text is literal", "' OR 1=1 --%", "Иванов", false},
        // What the name panel makes of what was typed (the text and "%").
        {"name panel: lower case", "иванов%", "Иванова Мария Олеговна", true},
        {"name panel: upper case", "ИВАН%", "Иванов Иван Иванович-Младший", true},
        {"name panel: only the beginning", "Иван %", "Иванов Иван Иванович", false},
        {"name panel: ё and Ё", "СЁМ%", "Сёмина Ольга Ивановна", true},
        {"name panel: Latin", "sMiTh%", "Smith John", true},
        {"name panel: underscore", "_ванова%", "Иванова Мария Олеговна", true},
        {"name panel: underscore is exactly one", "_ванова%", "Иванов Иван Иванович", false},
        {"name panel: percent inside", "%ольга%", "Сёмина Ольга Ивановна", true},
        {"name panel: quote mark", "о'н%", "О'Нил Патрик", true},
        {"name panel: injection text", "' OR 1=1 --%", "О'Нил Патрик", false},
        {"name panel: empty box", "%", "Smith John", true},
        {"name panel: nothing found", "Яковлев%", "Иванов Иван Иванович", false},
        // What the reports make of it ("%" and the text): dates by their end.
        {"reports: the year", "%2005", "01.02.2005", true},
        {"reports: month and year", "%03.2005", "14.03.2005", true},
        {"reports: month and year elsewhere", "%03.2005", "01.02.2005", false},
        {"reports: a whole date", "%30.11.2004", "30.11.2004", true},
        {"reports: underscore", "%1._.2005", "11.2.2005", true},
        {"reports: percent inside", "%14%2005", "14.03.2005", true},
        {"reports: a year no date ends with", "%1999", "30.11.2004", false},
        {"reports: quote mark", "%'", "30.11.2004", false},
        {"reports: empty box", "%", "30.11.2004", true},
        // The date and the lookup panels: the whole text.
        {"date panel: the same date text", "01.02.2005", "01.02.2005", true},
        {"date panel: another day", "02.02.2005", "01.02.2005", false},
        {"group panel: nothing chosen finds empty groups", "", "", true},
        {"group panel: nothing chosen", "", "ТМ-21", false},
        {"supervisor panel", "Сидорова Анна Ивановна", "СИДОРОВА АННА ИВАНОВНА", true},
        // A database whose own locale does not fold Cyrillic.
        {"server locale: mixed case", "бОРИС%", "Борисова Анна Олеговна", true},
        {"server locale: suffix", "%олеговна", "Борисова Анна Олеговна", true},
        {"server locale: Ё in upper case", "ёлк%", "ЁЛКИНА ЁЛЕНА", true},
        {"server locale: underscore and Ё", "%ё_ена", "ЁЛКИНА ЁЛЕНА", true},
    };
    // The characters that mean something to other pattern languages, among four students.
    const QString odd = QStringLiteral("Смит-Джонс (мл.) [*+?^$\\|{}] Ёлка");
    // Patterns run over these four texts; a row expects a match only where the student appears in
    // that pattern's found list, so "%" gives four true rows and "" four false ones.
    const QStringList students{A, B, V, odd};
    const QList<std::pair<QString, QStringList>> overStudents{
        {"бОРИС%", {B}},
        {"%ОВИЧ", {A}},
        {"%ич", {A, V}},
        {"_НДРЕЕВ%", {A}},
        {"%ё%", {odd}},
        {"А.%", {}}, // a full stop is no wildcard
        {"%(МЛ.)%", {odd}},
        {"%[*+?^$\\|{}]%", {odd}},
        {"%\\%", {odd}},
        {"%ёлка", {odd}},
        {"смит-джонс%", {odd}},
        {"", {}},
        {"%", {A, B, V, odd}},
    };
    // Row names count students from 1, and the pattern goes into the name, so every generated tag
    // differs.
    for (const auto& [pattern, found] : overStudents) {
        for (int i = 0; i < students.size(); ++i)
            cases.append({QStringLiteral("«%1» against student %2").arg(pattern).arg(i + 1), pattern, students[i],
                          found.contains(students[i])});
    }
    return cases;
}

// Shared by the _data slots of matcher, sql and serverWithoutCyrillicFolding, so all three run the
// same rows; each tag is the case name in UTF-8.
void addLikeCases()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    for (const LikeCase& c : likeCases())
        QTest::newRow(c.name.toUtf8().constData()) << c.pattern << c.text << c.matches;
}

// Wraps the text in a one-row derived table as column t and applies the dialect's LIKE condition
// to it; the bound values go in order, first the text for the CAST placeholder, then the dialect's
// form of the pattern for the condition's. A count of 1 is a match; 0, or a query that yields no
// row, is none.
bool sqlMatches(Connection& connection, const QString& pattern, const QString& text)
{
    const QString sql = QStringLiteral("SELECT count(*) FROM (SELECT CAST(? AS TEXT) AS t) AS x WHERE %1")
                            .arg(connection.dialect().likeCondition(QStringLiteral("t")));
    QSqlQuery query = connection.exec(sql, {text, connection.dialect().likeArgument(pattern)});
    return query.next() && query.value(0).toInt() == 1;
}

// The process id in the name keeps runs that happen at the same time from dropping each other's
// database.
const QString kCLocaleDatabase = QStringLiteral("velmora_c_locale_%1").arg(QCoreApplication::applicationPid());

} // namespace

class TestMatching : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void matcher_data() { addLikeCases(); }
    void matcher();
    void bytesThatAreNoUtf8_data();
    void bytesThatAreNoUtf8();
    void sql_data() { addLikeCases(); }
    void sql();
    void serverWithoutCyrillicFolding_data() { addLikeCases(); }
    void serverWithoutCyrillicFolding();

private:
    // The run's database; m_connection is opened to it, while m_cLocale is set only on a server
    // and stays null otherwise.
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Connection> m_cLocale;
};

void TestMatching::initTestCase()
{
    m_db = std::make_unique<TestDatabase>();
    m_connection = std::make_unique<Connection>(m_db->path());
    m_connection->open();
    if (!TestDatabase::onServer())
        return;
    // The fixture shows the fault: in this database the server's own folding leaves Cyrillic alone.
    QVERIFY(TestServer::execute(
        {"DROP DATABASE IF EXISTS " + kCLocaleDatabase,
         "CREATE DATABASE " + kCLocaleDatabase + " TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C'"}));
    QString uri = TestServer::uri();
    // Swaps the database name at the end of the server URI; a URI not ending in "/velmora" is left
    // unchanged.
    uri.replace(QRegularExpression("/velmora$"), "/" + kCLocaleDatabase);
    // The schema is created through its own named connection, which is closed and removed again so
    // it holds no open session on the new database.
    Schema::createDatabase(uri, "c-locale").close();
    QSqlDatabase::removeDatabase("c-locale");
    m_cLocale = std::make_unique<Connection>(uri);
    m_cLocale->open();
    // A case-insensitive regular expression match of the two letters must fail here, proving this
    // database's own folding leaves Cyrillic alone.
    QSqlQuery plain = m_cLocale->exec("SELECT 'Б' ~* 'б'");
    QVERIFY(plain.next());
    QVERIFY(!plain.value(0).toBool());
}

// The connections are released before the drop, since PostgreSQL refuses to drop a database that
// still has open sessions.
void TestMatching::cleanupTestCase()
{
    m_connection.reset();
    if (m_cLocale) {
        m_cLocale.reset();
        QVERIFY(TestServer::execute({"DROP DATABASE IF EXISTS " + kCLocaleDatabase}));
    }
}

void TestMatching::bytesThatAreNoUtf8_data()
{
    // Texts written by other programs: a byte that is no character of UTF-8 stands for itself,
    // wherever in the pattern it is compared, from the front or from the end.
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("matches");
    // One complete multi-byte character; the rows add a stray byte after it or cut it short.
    const QByteArray euro = "\xE2\x82\xAC";
    QTest::newRow("a cut letter at the end") << QByteArray("%\xD0") << QByteArray("Иван\xD0") << true;
    QTest::newRow("a cut letter is not the whole letter") << QByteArray("%Д") << QByteArray("Иван\xD0") << false;
    QTest::newRow("a stray continuation byte") << QByteArray("%b\x80") << QByteArray("ab\x80") << true;
    QTest::newRow("one byte too many after a letter") << QByteArray("%" + euro + "\xAC") << euro + "\xAC" << true;
    QTest::newRow("the extra byte alone") << QByteArray("%\xAC") << euro + "\xAC" << true;
    QTest::newRow("the letter is not the end") << QByteArray("%" + euro) << euro + "\xAC" << false;
    QTest::newRow("one underscore per stray byte") << QByteArray("%_") << euro + "\xAC" << true;
    // Each stray byte counts as one character, so the text holds three characters and four
    // underscores cannot match.
    QTest::newRow("four characters asked, three there") << QByteArray("__%__") << QByteArray("a") + euro + "\xAC"
                                                          << false;
    QTest::newRow("a lead byte without its bytes") << QByteArray("%\xE2_") << QByteArray("x\xE2\x82") << true;
    QTest::newRow("the same from the front") << QByteArray("x\xE2_%") << QByteArray("x\xE2\x82") << true;
}

void TestMatching::bytesThatAreNoUtf8()
{
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, text);
    QFETCH(bool, matches);
    // Passes raw bytes and their length straight to the matcher; a round trip through QString
    // would replace the invalid bytes.
    QCOMPARE(unicodeLike(pattern.constData(), pattern.size(), text.constData(), text.size()), matches);
}

void TestMatching::matcher()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    // These texts are valid UTF-8, so the matcher sees the same bytes the database stores.
    const QByteArray p = pattern.toUtf8();
    const QByteArray t = text.toUtf8();
    QCOMPARE(unicodeLike(p.constData(), p.size(), t.constData(), t.size()), matches);
}

void TestMatching::sql()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(sqlMatches(*m_connection, pattern, text), matches);
}

void TestMatching::serverWithoutCyrillicFolding()
{
    // Without a server no C-locale database exists, so every row is skipped.
    if (!m_cLocale)
        QSKIP("a server only");
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(sqlMatches(*m_cLocale, pattern, text), matches);
}

VELMORA_GUILESS_TEST_MAIN(TestMatching)
#include "tst_matching.moc"
