/*
 * Tests how dates become text and back: the short date format a locale yields, the widening of
 * two-digit years to four, the reading of typed birth dates, and the birth-date column written by
 * the velmora-db tool. The pure functions run in-process under a default locale that each data row
 * sets. The tool tests start the binary named by VELMORA_DB_TOOL in a temporary folder with chosen
 * locale variables, then read the file it produced back through SQLite. cleanup restores the
 * system locale and empties the folder after each row, so no row sees another row's locale or
 * output file.
 */
#include "common/DateText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A date whose day and month differ, so the order of the fields shows.
const QDate kKnownDate(2007, 11, 15);

// The birth dates of Main, by key; a null date as a null string.
QList<QString> birthDates(const QString& file)
{
    // Filled in key order, so the import test can pair each entry by position with the expected
    // rows. A file that cannot be opened or a failed query leaves the list empty, and the callers'
    // size checks then fail.
    QList<QString> dates;
    {
        // The connection lives in this inner block so every handle to it is gone before
        // removeDatabase below. The fixed name "written" is released on each call so the next call
        // can add it again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("written"));
        db.setDatabaseName(file);
        // Read-only, so reading the result cannot change the file the tool wrote.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            qWarning() << file << db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT \"Дата_рождения\" FROM Main ORDER BY \"Код\"")))
                qWarning() << query.lastError().text();
            // A SQL NULL becomes a null QString, which the import test compares with the null it
            // expects for a null JSON value.
            while (query.next())
                dates.append(query.value(0).isNull() ? QString() : query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("written"));
    return dates;
}

} // namespace

class TestDateText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shortDateHasTheWholeYear_data();
    void shortDateHasTheWholeYear();
    void twoDigitYearsAreWidened_data();
    void twoDigitYearsAreWidened();
    void birthDatesAreReadInCommonForms_data();
    void birthDatesAreReadInCommonForms();
    void demoWritesTheWholeYear_data();
    void demoWritesTheWholeYear();
    void importWritesTheWholeYear_data();
    void importWritesTheWholeYear();

private:
    // Runs velmora-db in the folder with the locale variables given, the others unset.
    int runTool(const QStringList& arguments, const QStringList& localeVariables);

    // Path of the tool binary, set once in initTestCase from VELMORA_DB_TOOL.
    QString m_tool;
    // Working folder for every tool run; cleanup removes the files in it between rows.
    QTemporaryDir m_dir;
};

void TestDateText::initTestCase()
{
    m_tool = qEnvironmentVariable("VELMORA_DB_TOOL");
    // A missing tool fails initTestCase, and QtTest then runs no test function.
    QVERIFY2(QFile::exists(m_tool), "VELMORA_DB_TOOL must name the built velmora-db");
    QVERIFY(m_dir.isValid());
}

void TestDateText::cleanup()
{
    // Tests set the default locale per row; restoring it keeps the next test's defaults
    // independent.
    QLocale::setDefault(QLocale::system());
    // Removes the tool's output so a file left by one row cannot be read by the next.
    for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
        QFile::remove(m_dir.filePath(name));
}

int TestDateText::runTool(const QStringList& arguments, const QStringList& localeVariables)
{
    // Starts from the real environment but strips every locale variable, so the child sees only
    // those the row gives; the "no locale set" row therefore runs with none of them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    // Each entry splits at its first '=': "LC_ALL=en_US.UTF-8" sets LC_ALL to "en_US.UTF-8", and
    // any later '=' stays in the value.
    for (const QString& variable : localeVariables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    QProcess process;
    process.setProcessEnvironment(environment);
    // The tool runs in the temporary folder, so a file it writes by a relative name lands where
    // cleanup removes it.
    process.setWorkingDirectory(m_dir.path());
    process.start(m_tool, arguments);
    // Two minutes at most. A failed start, a timeout or a crash gives -1, which no test accepts as
    // the expected 0.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    // Standard error is only logged, so a warning from the tool does not fail a test by itself.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("velmora-db: %s", errors.constData());
    return process.exitCode();
}

void TestDateText::shortDateHasTheWholeYear_data()
{
    // Each row: a locale, the short format shortDateFormat should give there, and kKnownDate as
    // dateAsTyped should write it in that format.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    const auto row = [](const char* name, const QLocale& locale, const QString& format, const QString& text) {
        QTest::newRow(name) << locale << format << text;
    };
    // Qt's own short formats of the first four have a two-digit year.
    row("English, USA", QLocale(QLocale::English, QLocale::UnitedStates), "M/d/yyyy", "11/15/2007");
    row("German, Germany", QLocale(QLocale::German, QLocale::Germany), "dd.MM.yyyy", "15.11.2007");
    row("Korean: the year first", QLocale(QLocale::Korean, QLocale::SouthKorea), "yyyy. M. d.", "2007. 11. 15.");
    row("Bulgarian: a quoted word after the year", QLocale(QLocale::Bulgarian, QLocale::Bulgaria), "d.MM.yyyy 'г'.",
        "15.11.2007 г.");
    row("Russian", QLocale(QLocale::Russian, QLocale::Russia), "dd.MM.yyyy", "15.11.2007");
    row("English, Britain: already four digits", QLocale(QLocale::English, QLocale::UnitedKingdom), "dd/MM/yyyy",
        "15/11/2007");
    row("C: Russian", QLocale::c(), "dd.MM.yyyy", "15.11.2007");
}

void TestDateText::shortDateHasTheWholeYear()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, format);
    QFETCH(QString, text);
    QLocale::setDefault(locale);
    // shortDateFormat must give the four-digit form, and dateAsTyped must write kKnownDate in
    // exactly that form.
    QCOMPARE(shortDateFormat(), format);
    QCOMPARE(dateAsTyped(kKnownDate), text);
    // What is stored has one form in every locale, and reads back as the same date there.
    QCOMPARE(dateToText(kKnownDate), QStringLiteral("15.11.2007"));
    // Reading the locale's typed text must give back kKnownDate, so in the USA "11/15/2007" is
    // read month first while the stored text stays day first.
    QCOMPARE(readDate(text), kKnownDate);
}

void TestDateText::twoDigitYearsAreWidened_data()
{
    // Columns: an input format, what withFourDigitYear should make of it, and kKnownDate written
    // in the result with the C locale, which shows how Qt itself reads the widened format.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("widened");
    QTest::addColumn<QString>("text"); // of the known date in the widened format
    const auto row = [](const char* name, const QString& format, const QString& widened, const QString& text) {
        QTest::newRow(name) << format << widened << text;
    };
    row("two-digit year", "dd.MM.yy", "dd.MM.yyyy", "15.11.2007");
    row("four-digit year", "M/d/yyyy", "M/d/yyyy", "11/15/2007");
    row("year first", "yy/M/d", "yyyy/M/d", "2007/11/15");
    row("no year", "d MMM", "d MMM", "15 Nov");
    row("quoted y's are text", "'yy' d.M.yy", "'yy' d.M.yyyy", "yy 15.11.2007");
    row("quoted text after the year", "d.M.yy 'y.'", "d.M.yyyy 'y.'", "15.11.2007 y.");
    // Two quote marks together are one literal quote, not the start of quoted text, so the yy
    // after them is still a year.
    row("a quote mark outside quotes", "''yy", "''yyyy", "'2007");
    // Inside quotes, '' is an apostrophe that does not close the quote, so the "yy" in "it''s yy"
    // stays text.
    row("a quote mark inside quotes", "'it''s yy' yy", "'it''s yy' yyyy", "it's yy 2007");
    row("a single y is a letter", "y d.M.yy", "y d.M.yyyy", "y 15.11.2007");
    // A run of y's splits as Qt splits it, four at a time and then two, and only a two-y piece
    // grows. "yyy" is "yy" plus a lone y, so it becomes "yyyyy", which Qt writes as "2007y".
    row("three y's: year and a letter", "yyy", "yyyyy", "2007y");
    // Six y's split into "yyyy" and "yy"; only the second piece widens, giving two four-digit
    // years, "20072007".
    row("six y's: two years", "yyyyyy", "yyyyyyyy", "20072007");
}

void TestDateText::twoDigitYearsAreWidened()
{
    QFETCH(QString, format);
    QFETCH(QString, widened);
    QFETCH(QString, text);
    QCOMPARE(withFourDigitYear(format), widened);
    // Written with the C locale, so the "no year" row's month name is "Nov" whatever the system
    // locale.
    QCOMPARE(QLocale::c().toString(kKnownDate, widened), text);
}

void TestDateText::birthDatesAreReadInCommonForms_data()
{
    // kind holds the enum as int, and the test casts the reading's kind to int to compare. text is
    // the stored form for a date, the typed text with outer spaces trimmed otherwise (" скоро "
    // gives "скоро"), and empty for blank input.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    const auto row = [](const char* name, const QLocale& locale, const QString& typed, BirthDateReading::Kind kind,
                        const QString& text) { QTest::newRow(name) << locale << typed << int(kind) << text; };
    const auto date = BirthDateReading::Date;
    const auto notADate = BirthDateReading::NotADate;
    row("the program's own form", russian, "01.09.2009", date, "01.09.2009");
    row("day and month without zeros", russian, "1.9.2009", date, "01.09.2009");
    row("spaces around", russian, "  1.9.2009 ", date, "01.09.2009");
    row("dashes", russian, "01-09-2009", date, "01.09.2009");
    row("year first", russian, "2009-09-01", date, "01.09.2009");
    row("year first with dots", russian, "2009.9.1", date, "01.09.2009");
    row("slashes, day first", russian, "1/9/2009", date, "01.09.2009");
    // Typed in the workplace's own form, stored in the one form every workplace shares.
    row("slashes, month first in the USA", american, "9/1/2009", date, "01.09.2009");
    row("dots in the USA are still day first", american, "01.09.2009", date, "01.09.2009");
    row("the locale's own form, year first with slashes", QLocale(QLocale::Japanese, QLocale::Japan), "2009/09/01",
        date, "01.09.2009");
    row("the last day of February in a leap year", russian, "29.02.2008", date, "29.02.2008");
    row("29 February of a year divisible by 400", russian, "29.02.2000", date, "29.02.2000");
    // 1900 is divisible by 100 but not by 400, so it has no leap day, while 2000 (by 400) and 2008
    // (by 4) have one.
    row("no 29 February in a year divisible by 100 only", russian, "29.02.1900", notADate, "29.02.1900");
    // A year must be at least 1000: "0999" is refused though it is written with four digits.
    row("a year below 1000", russian, "01.09.0999", notADate, "01.09.0999");
    row("the first year of four digits", russian, "01.09.1000", date, "01.09.1000");
    row("no 29 February", russian, "29.02.2009", notADate, "29.02.2009");
    row("no 31 February", russian, "31.02.2009", notADate, "31.02.2009");
    row("no thirteenth month", russian, "01.13.2009", notADate, "01.13.2009");
    row("no day zero", russian, "00.09.2009", notADate, "00.09.2009");
    // Two-digit years are not guessed; "01.09.09" is kept as typed for the operator.
    row("a two-digit year", russian, "01.09.09", notADate, "01.09.09");
    row("mixed separators", russian, "01.09-2009", notADate, "01.09-2009");
    row("words", russian, "весна 2009", notADate, "весна 2009");
    row("a word", russian, " скоро ", notADate, "скоро");
    row("a year alone", russian, "2009", notADate, "2009");
    row("a fourth number", russian, "01.09.2009.1", notADate, "01.09.2009.1");
    row("empty", russian, "", BirthDateReading::Empty, "");
    row("spaces only", russian, "   ", BirthDateReading::Empty, "");
}

// A date typed in a common form is stored in the program's form; anything else is kept as typed
// for the operator to confirm.
void TestDateText::birthDatesAreReadInCommonForms()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, typed);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // readBirthDate runs under the row's default locale, which decides whether slashes mean month
    // first.
    QLocale::setDefault(locale);
    const BirthDateReading reading = readBirthDate(typed);
    QCOMPARE(int(reading.kind), kind);
    QCOMPARE(reading.text, text);
}

void TestDateText::demoWritesTheWholeYear_data()
{
    QTest::addColumn<QStringList>("localeVariables");
    QTest::addColumn<QString>("format");
    // Every birth date is stored in one form, whatever the locale the tool runs in.
    QTest::newRow("English, USA") << QStringList{"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"} << "dd.MM.yyyy";
    QTest::newRow("German, Germany") << QStringList{"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"} << "dd.MM.yyyy";
    QTest::newRow("German dates in English") << QStringList{"LANG=en_US.UTF-8", "LC_TIME=de_DE.UTF-8"} << "dd.MM.yyyy";
    QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8"} << "dd.MM.yyyy";
    QTest::newRow("C") << QStringList{"LANG=C.UTF-8", "LC_ALL=C.UTF-8"} << "dd.MM.yyyy";
    // With no locale variable at all, the stored form must still be day first with a four-digit
    // year.
    QTest::newRow("no locale set") << QStringList{} << "dd.MM.yyyy";
}

// The demonstration students are 15 to 20 years old on the day the tool ran.
void TestDateText::demoWritesTheWholeYear()
{
    QFETCH(QStringList, localeVariables);
    QFETCH(QString, format);
    const QString file = m_dir.filePath(QStringLiteral("demo.mdb"));
    // Today is taken both before and after the run, so the age bounds hold even if the date
    // changes while the tool runs.
    const QDate firstDay = QDate::currentDate();
    QCOMPARE(runTool({"demo", file, "--students", "200"}, localeVariables), 0);
    const QDate lastDay = QDate::currentDate();

    const QList<QString> dates = birthDates(file);
    QCOMPARE(dates.size(), 200);
    for (const QString& text : dates) {
        const QDate date = QDate::fromString(text, format);
        // Writing the parsed date back with the C locale and comparing requires the text to match
        // the format exactly, so no other spelling of the same date passes.
        QVERIFY2(date.isValid() && QLocale::c().toString(date, format) == text, qPrintable(text));
        // The bounds are strictly after 21 years before the run started and no later than 15 years
        // before it ended; a date exactly 21 years before the first day fails.
        QVERIFY2(date > firstDay.addYears(-21) && date <= lastDay.addYears(-15), qPrintable(text));
    }
}

void TestDateText::importWritesTheWholeYear_data()
{
    QTest::addColumn<QStringList>("localeVariables");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("firstDate"); // Access's 29 April 2008
    QTest::newRow("English, USA") << QStringList{"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8"} << "dd.MM.yyyy"
                                  << "29.04.2008";
    QTest::newRow("German, Germany") << QStringList{"LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8"} << "dd.MM.yyyy"
                                     << "29.04.2008";
    QTest::newRow("Russian") << QStringList{"LC_ALL=ru_RU.UTF-8"} << "dd.MM.yyyy"
                             << "29.04.2008";
}

// The Date/Time values of the Access file, 1899 among them, keep their century.
void TestDateText::importWritesTheWholeYear()
{
    QFETCH(QStringList, localeVariables);
    QFETCH(QString, format);
    QFETCH(QString, firstDate);
    // The expected values sit beside the source file as JSON: an object whose "tables" array holds
    // each table's name and its rows.
    const QString source = QFINDTESTDATA("data/access-datetime.mdb");
    QFile expectedFile(source + QStringLiteral(".expected.json"));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    QJsonArray expectedRows;
    for (const QJsonValue& table :
         QJsonDocument::fromJson(expectedFile.readAll())[QStringLiteral("tables")].toArray()) {
        if (table[QStringLiteral("name")] == QStringLiteral("Main"))
            expectedRows = table[QStringLiteral("rows")].toArray();
    }
    // Fails if the JSON has no Main table or that table has no rows, so the loop below cannot pass
    // on nothing.
    QVERIFY(!expectedRows.isEmpty());

    const QString file = m_dir.filePath(QStringLiteral("imported.mdb"));
    QCOMPARE(runTool({"import", source, file}, localeVariables), 0);

    const QList<QString> dates = birthDates(file);
    QCOMPARE(dates.size(), expectedRows.size());
    // The first row checks the literal text for each locale; the loop then checks every row, the
    // first included, against the JSON.
    QCOMPARE(dates.first(), firstDate);
    for (qsizetype i = 0; i < dates.size(); ++i) {
        // Each row's birth date is null or an object whose "iso" field is an ISO date. Null must
        // be stored as NULL, and a date in the row's format, so "2008-04-29" must read
        // "29.04.2008".
        const QJsonValue stored = expectedRows[i][QStringLiteral("Дата_рождения")];
        const QString expected =
            stored.isNull() ? QString()
                            : QLocale::c().toString(
                                  QDate::fromString(stored[QStringLiteral("iso")].toString(), Qt::ISODate), format);
        QCOMPARE(dates[i], expected);
    }
}

QTEST_GUILESS_MAIN(TestDateText)
#include "tst_datetext.moc"
