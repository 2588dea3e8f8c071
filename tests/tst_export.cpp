#include "ChooseFromList.h"
#include "GridContents.h"
#include "HelperChecks.h"
#include "OperatorInput.h"
#include "ScopedState.h"
#include "TestProgram.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/file.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <memory>

namespace {

QStringList strings(const QJsonArray& array)
{
    QStringList result;
    for (const QJsonValue& value : array)
        result.append(value.isNull() ? QStringLiteral("<empty>") : value.toString());
    return result;
}

// Most tests here set up their search in code (the box's text set, НАЙТИ's handler called):
// what they check is the workbook ПЕЧАТЬ writes, and ПЕЧАТЬ itself is always clicked.

// The whole program with the workbook opener replaced: it records the paths, and
// answers as a desktop with or without a spreadsheet program would.
struct Program : TestProgram {
    QStringList opened;
    bool canOpen = true;
    ReplacedOpener opener{[this](const QString& path, const QString&) {
        opened.append(path);
        return canOpen;
    }};

    explicit Program(const QList<TestDatabase::Student>& students)
        : TestProgram(students)
    {
    }

    ~Program()
    {
        for (const QString& path : opened)
            QFile::remove(path);
    }
};

const QList<TestDatabase::Student> kStudents = {
    {"Иванов Иван Иванович", "01.02.2005", "ТМ-21", "Петров Пётр Петрович"},
    {"Иванова Мария Олеговна", {}, "2005", "Сидорова Анна Ивановна"},
    {"Ивлев Олег Юрьевич", "30.11.2004", "ЭС-32", "Сидорова Анна Ивановна"},
    {"Андреев Иван Петрович", "14.03.2006", "ТМ-21", "Петров Пётр Петрович"},
};

[[nodiscard]] bool checkLayout(const QJsonObject& book)
{
    HELPER_COMPARE(strings(book["sheets"].toArray()), QStringList{"Отчет"});
    HELPER_VERIFY(book["A1"].isNull());
    HELPER_COMPARE(book["B1"].toString(), QStringLiteral("Результаты поиска: "));
    const QJsonObject title = book["B1font"].toObject();
    HELPER_VERIFY(title["bold"].toBool());
    HELPER_COMPARE(title["size"].toDouble(), 16.0);
    HELPER_VERIFY2(title["color"].toString().endsWith("0000FF"), qPrintable(title["color"].toString()));
    HELPER_COMPARE(strings(book["header"].toArray()),
                   (QStringList{"ФИО", "Дата рождения", "Группа", "Руководитель группы"}));
    for (const QJsonValue bold : book["headerBold"].toArray())
        HELPER_VERIFY(bold.toBool());
    QList<int> widths;
    for (const QJsonValue width : book["widths"].toArray())
        widths.append(int(width.toDouble())); // the file adds the cell padding to each width
    HELPER_COMPARE(widths, (QList<int>{45, 25, 15, 25, 15, 10, 10, 30}));
    HELPER_COMPARE(book["landscape"].toString(), QStringLiteral("landscape"));
    HELPER_COMPARE(book["paper"].toInt(), 9); // A4
    HELPER_VERIFY(book["fitToPage"].toBool());
    HELPER_COMPARE(book["fitWidth"].toInt(), 1);
    HELPER_COMPARE(book["fitHeight"].toInt(), 0);
    QList<double> margins;
    for (const QJsonValue margin : book["margins"].toArray())
        margins.append(margin.toDouble());
    HELPER_COMPARE(margins, (QList<double>{0.7, 0.7, 0.75, 0.75, 0.3, 0.3}));
    // Every printed page repeats the title and the header rows and ends with the date and time of
    // printing on the left and its number on the right.
    HELPER_COMPARE(book["printTitleRows"].toString(), QStringLiteral("$1:$2"));
    HELPER_VERIFY(book["printTitleColumns"].isNull());
    HELPER_COMPARE(strings(book["pageHeader"].toArray()), (QStringList{"<empty>", "<empty>", "<empty>"}));
    HELPER_COMPARE(strings(book["pageFooter"].toArray()),
                   (QStringList{"Напечатано: &D &T", "<empty>", "Страница &P из &N"}));
    HELPER_VERIFY(book["sameOnEveryPage"].toBool());
    return true;
}

// Prints a workbook to PDF as the spreadsheet program prints it on paper (LibreOffice, without
// a window, in the office's locale) into folder and returns the text of each page; empty (the
// failure reported) when it could not. Without LibreOffice or poppler's pdftotext the test fails.
QStringList printedPages(const QString& workbook, const QString& folder)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (soffice.isEmpty() || pdftotext.isEmpty()) {
        QTest::qFail("soffice or pdftotext is missing: scripts/setup installs libreoffice-calc-nogui and poppler-utils",
                     __FILE__, __LINE__);
        return {};
    }
    QProcess convert;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    convert.setProcessEnvironment(environment);
    convert.start(soffice,
                  {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder + "/profile").toString(),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                   QStringLiteral("--outdir"), folder, workbook});
    const QString pdf = folder + QLatin1Char('/') + QFileInfo(workbook).completeBaseName() + QStringLiteral(".pdf");
    if (!convert.waitForFinished(300000) || convert.exitCode() != 0 || !QFile::exists(pdf)) {
        QTest::qFail(qPrintable(QStringLiteral("soffice did not print the workbook to PDF: %1")
                                    .arg(QString::fromLocal8Bit(convert.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!text.waitForFinished(60000) || text.exitCode() != 0) {
        QTest::qFail("pdftotext could not read the printed pages", __FILE__, __LINE__);
        return {};
    }
    // pdftotext ends every page with a form feed.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}


} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void foundRowsBecomeTextRows();
    void aDecimalCommaLocaleKeepsTheFileWhole_data();
    void aDecimalCommaLocaleKeepsTheFileWhole();
    void emptyResultGivesTheLaidOutSheet();
    void closedSlotGivesTheLaidOutSheetThenTheError_data();
    void closedSlotGivesTheLaidOutSheetThenTheError();
    void twoPressesMakeTwoWorkbooks();
    void withoutASpreadsheetProgramTheFileIsNamed();
    void moreRecordsThanASheetHoldsAreRefusedBeforeWriting();
    void textLongerThanACellIsCutWithAMark();
    void aFolderThatTakesNoMoreLeavesNoWorkbook();
    void printedValuesAreWhatTheGridShows_data();
    void printedValuesAreWhatTheGridShows();
    void unfinishedWorkbooksAreRemovedByTheNextPrint();
    void aLongListIsPrintedWhole();
    void everyPrintedPageHasTheHeaderAndItsNumber();
};

void TestExport::foundRowsBecomeTextRows()
{
    Program program(kStudents);
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->edt1, Qt::LeftButton);
    QVERIFY(typeAtCursor("ив"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(DM->qryZapros1->recordCount(), 3);
    clickCell(frmMain->dbgrd2, 1, 0); // the operator's selection does not matter

    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);
    const QString path = program.opened.first();
    QVERIFY(QFileInfo(path).fileName().startsWith("Отчет"));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir::temp().absolutePath());

    const QJsonObject book = readWorkbook(path);
    if (!checkLayout(book))
        return;
    const QJsonArray rows = book["rows"].toArray();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(strings(rows[0].toArray()),
             (QStringList{"Иванов Иван Иванович", "01.02.2005", "ТМ-21", "Петров Пётр Петрович", "<empty>", "<empty>",
                          "<empty>", "<empty>"}));
    QCOMPARE(strings(rows[1].toArray()).mid(0, 4),
             (QStringList{"Иванова Мария Олеговна", "<empty>", "2005", "Сидорова Анна Ивановна"}));
    QCOMPARE(strings(rows[2].toArray()).first(), QStringLiteral("Ивлев Олег Юрьевич"));
    // Date-like and number-like texts stay text cells; the null birth date is an empty cell.
    QCOMPARE(rows[0].toArray()[1].toString(), QStringLiteral("01.02.2005"));
    QCOMPARE(book["types"].toArray()[0].toArray()[1].toString(), QStringLiteral("s"));
    QCOMPARE(book["types"].toArray()[1].toArray()[2].toString(), QStringLiteral("s"));

    QCOMPARE(DM->qryZapros1->currentRow(), 2); // the walk ends on the last record
    QCOMPARE(frmMain->dbgrd2->currentIndex().row(), 2);
    QVERIFY(DM->qryZapros1->isActive());
}

void TestExport::aDecimalCommaLocaleKeepsTheFileWhole_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::newRow("Russian") << QByteArray("ru_RU.UTF-8");
    QTest::newRow("German") << QByteArray("de_DE.UTF-8");
}

// On a desktop whose C library writes numbers with a decimal comma, the widths and margins
// still go into the file as the workbook format wants them.
void TestExport::aDecimalCommaLocaleKeepsTheFileWhole()
{
    QFETCH(QByteArray, locale);
    const QByteArray previous = std::setlocale(LC_ALL, nullptr);
    const auto restore = qScopeGuard([&] { std::setlocale(LC_ALL, previous.constData()); });
    QVERIFY2(std::setlocale(LC_ALL, locale.constData()), "the locale is missing: scripts/setup generates it");
    QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));

    Program program(kStudents);
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);

    const QJsonObject book = readWorkbook(program.opened.first());
    QVERIFY2(!book.isEmpty(), "openpyxl could not read the workbook");
    if (!checkLayout(book))
        return;
    QStringList rows;
    for (const QJsonValue row : book["rows"].toArray())
        rows.append(strings(row.toArray()).mid(0, 4).join(QLatin1Char('|')));
    QCOMPARE(rows, (QStringList{"Иванов Иван Иванович|01.02.2005|ТМ-21|Петров Пётр Петрович",
                                "Иванова Мария Олеговна|<empty>|2005|Сидорова Анна Ивановна",
                                "Ивлев Олег Юрьевич|30.11.2004|ЭС-32|Сидорова Анна Ивановна",
                                "Андреев Иван Петрович|14.03.2006|ТМ-21|Петров Пётр Петрович"}));
}

void TestExport::emptyResultGivesTheLaidOutSheet()
{
    Program program(kStudents);
    MessageBoxes::Recorder boxes;
    frmOtchet->edt1->setText("1999");
    frmOtchet->btn1Click();
    QCOMPARE(DM->qryZapros5->recordCount(), 0);
    QTest::mouseClick(frmOtchet->btn2, Qt::LeftButton);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(program.opened.size(), 1);
    const QJsonObject book = readWorkbook(program.opened.first());
    if (!checkLayout(book))
        return;
    QVERIFY(book["rows"].toArray().isEmpty());
}

void TestExport::closedSlotGivesTheLaidOutSheetThenTheError_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("slot");
    QTest::newRow("name panel") << "btn2"
                                << "qryZapros1";
    QTest::newRow("date panel") << "btn5"
                                << "qryZapros2";
    QTest::newRow("group panel") << "btn8"
                                 << "qryZapros3";
    QTest::newRow("supervisor panel") << "btn11"
                                      << "qryZapros4";
    QTest::newRow("reports dialog") << "otchet"
                                    << "qryZapros5";
}

void TestExport::closedSlotGivesTheLaidOutSheetThenTheError()
{
    QFETCH(QString, button);
    QFETCH(QString, slot);

    Program program(kStudents);
    MessageBoxes::Recorder boxes;
    QPushButton* print = button == "otchet" ? frmOtchet->btn2 : frmMain->findChild<QPushButton*>(button);
    QTest::mouseClick(print, Qt::LeftButton);

    QCOMPARE(program.opened.size(), 1);
    if (!checkLayout(readWorkbook(program.opened.first())))
        return;
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
    QCOMPARE(boxes.shown.first().text, slot + ": Cannot perform this operation on a closed dataset.");
}

void TestExport::twoPressesMakeTwoWorkbooks()
{
    Program program(kStudents);
    QVERIFY(program.show());
    QVERIFY(chooseFromList(frmMain->dblkcbb1, 0));
    QTest::mouseClick(frmMain->btn7, Qt::LeftButton);
    QTest::mouseClick(frmMain->btn8, Qt::LeftButton);
    QTest::mouseClick(frmMain->btn8, Qt::LeftButton);
    QCOMPARE(program.opened.size(), 2);
    QVERIFY(program.opened[0] != program.opened[1]);
    for (const QString& path : program.opened)
        QCOMPARE(readWorkbook(path)["rows"].toArray().size(), 2);
}

void TestExport::withoutASpreadsheetProgramTheFileIsNamed()
{
    Program program(kStudents);
    program.canOpen = false;
    MessageBoxes::Recorder boxes;
    frmMain->edt1->setText("ив");
    frmMain->btn1Click();
    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), 1);
    const QString path = program.opened.first();
    QVERIFY2(boxes.shown.first().text.contains(QDir::toNativeSeparators(path)), qPrintable(boxes.shown.first().text));
    QCOMPARE(readWorkbook(path)["rows"].toArray().size(), 3); // the list is not lost
}

void TestExport::moreRecordsThanASheetHoldsAreRefusedBeforeWriting()
{
    Program program({});
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "filler");
        db.setDatabaseName(program.db.path());
        QVERIFY(db.open());
        QVERIFY(
            QSqlQuery(db).exec("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1048575) "
                               "INSERT INTO Main (ФИО, Дата_рождения) SELECT 'Студент ' || x, '01.09.2005' FROM n"));
        db.close();
    }
    QSqlDatabase::removeDatabase("filler");
    frmOtchet->btn1Click();
    QCOMPARE(DM->qryZapros5->recordCount(), 1048575); // one more than a sheet holds below its two rows

    // The workbook would be made in a temporary folder of the test's own, which stays empty.
    QTemporaryDir temporary;
    const EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmOtchet->btn2, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown.first().text.contains(QRegularExpression("1\\D?048\\D?574")),
             qPrintable(boxes.shown.first().text));
    QVERIFY(program.opened.isEmpty());
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A spreadsheet cell holds 32,767 characters: a longer name is cut to fit, with a mark the
// reader sees, and the print goes on with the next students.
void TestExport::textLongerThanACellIsCutWithAMark()
{
    const QString mark = QStringLiteral("… [текст не поместился в ячейку и обрезан]");
    const QString longName = QStringLiteral("Ив") + QString(40000, QChar(0x0416));
    // A character outside the basic plane takes two units; the cut falls in the middle of one.
    QString wide = QStringLiteral("Ив");
    while (wide.size() < 32767 - mark.size() - 1)
        wide += QLatin1Char('a');
    for (int i = 0; i < 40; ++i)
        wide += QString::fromUcs4(U"\U0001F600", 1);
    const QString exact = QStringLiteral("Ив") + QString(32765, QChar(0x0436));
    // Fewer characters than a cell holds, but every NUL takes seven in the file (_x0000_).
    QString nuls = QStringLiteral("Ив");
    for (int i = 0; i < 15000; ++i)
        nuls += QStringLiteral("ж") + QChar(0);
    Program program({{longName, "01.02.2005", "ТМ-21", "Петров Пётр Петрович"},
                     {wide, {}, "ТМ-21", {}},
                     {exact, {}, "ЭС-32", {}},
                     {"Ивлев Олег Юрьевич", "30.11.2004", "ЭС-32", "Сидорова Анна Ивановна"},
                     {nuls, {}, "ЭС-32", {}}});
    MessageBoxes::Recorder boxes;
    frmMain->edt1->setText("ив");
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(DM->qryZapros1->recordCount(), 5);
    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);

    const QJsonArray rows = readWorkbook(program.opened.first())["rows"].toArray();
    QCOMPARE(rows.size(), 5);
    const QString cutLong = rows[0].toArray()[0].toString();
    QCOMPARE(cutLong.size(), 32767);
    QVERIFY(cutLong.endsWith(mark));
    QVERIFY(longName.startsWith(cutLong.left(cutLong.size() - mark.size())));
    const QString cutWide = rows[1].toArray()[0].toString();
    QVERIFY(cutWide.endsWith(mark));
    QVERIFY(cutWide.size() <= 32767);
    QVERIFY(!cutWide.contains(QChar::ReplacementCharacter));
    QCOMPARE(rows[2].toArray()[0].toString(), exact); // one that just fits stays whole
    QCOMPARE(strings(rows[3].toArray()).mid(0, 4),
             (QStringList{"Ивлев Олег Юрьевич", "30.11.2004", "ЭС-32", "Сидорова Анна Ивановна"}));
    const QString cutNuls = rows[4].toArray()[0].toString();
    QVERIFY(cutNuls.endsWith(mark));
    QVERIFY(cutNuls.size() > mark.size() + 2);
    QVERIFY(nuls.startsWith(cutNuls.left(cutNuls.size() - mark.size())));
}

// A temporary folder that takes no more data (a full disk; here, a file size limit of zero)
// leaves no empty workbook behind, and the message names the folder.
void TestExport::aFolderThatTakesNoMoreLeavesNoWorkbook()
{
    Program program(kStudents);
    QTemporaryDir temporary;
    const EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
    MessageBoxes::Recorder boxes;
    frmMain->edt1->setText("ив");
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);

    {
        rlimit previousLimit{};
        getrlimit(RLIMIT_FSIZE, &previousLimit);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &previousLimit);
            std::signal(SIGXFSZ, previousHandler);
        });
        rlimit none = previousLimit;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    }

    QCOMPARE(program.opened, QStringList());
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
    QVERIFY2(boxes.shown.first().text.contains(
                 QStringLiteral("временную папку «%1»").arg(QDir::toNativeSeparators(temporary.path()))),
             qPrintable(boxes.shown.first().text));
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(DM->qryZapros1->isActive());
}

// Names another program wrote, in whatever bytes: the workbook opens, and every value reads
// back as the grid shows it (bytes that are no UTF-8 as U+FFFD, NULs and control characters
// kept, a text that looks like one of the format's escapes as it stands).
void TestExport::printedValuesAreWhatTheGridShows_data()
{
    QTest::addColumn<QString>("stored"); // as sqlite3 writes it
    QTest::addColumn<QString>("shown");

    const QChar bad = QChar::ReplacementCharacter;
    const QChar nul(0);
    QTest::newRow("a byte that is no UTF-8") << "'Ив' || CAST(x'ff' AS TEXT) || 'ан'" << QString("Ив") + bad + "ан";
    QTest::newRow("a letter cut short") << "CAST(x'd098d0' AS TEXT) || 'ан'" << QString("И") + bad + "ан";
    QTest::newRow("an encoded surrogate") << "'Ив' || CAST(x'eda080' AS TEXT)" << "Ив" + QString(3, bad);
    QTest::newRow("a NUL") << "'Ив' || char(0) || 'ан'" << QString("Ив") + nul + "ан";
    QTest::newRow("control characters") << "'Ив' || char(1, 27, 31) || 'ан'" << QStringLiteral("Ив\x01\x1b\x1fан");
    QTest::newRow("carriage return, tab, line break") << "'Ив' || char(13, 9, 10) || 'ан'" << "Ив\r\t\nан";
    QTest::newRow("U+FFFE and U+FFFF") << "'Ив' || char(65534, 65535)" << QStringLiteral("Ив\uFFFE\uFFFF");
    QTest::newRow("an escape") << "'Ив _x0041_'" << "Ив _x0041_";
    QTest::newRow("an escaped escape") << "'Ив _x005F_x0041_'" << "Ив _x005F_x0041_";
    QTest::newRow("escapes in either case, back to back")
        << "'Ив_X0041__x00e9__x0041_x0042_'" << "Ив_X0041__x00e9__x0041_x0042_";
    QTest::newRow("underscores that escape nothing") << "'Ив_ан _x41_ _x00G1_ _x0041'" << "Ив_ан _x41_ _x00G1_ _x0041";
    QTest::newRow("a blob") << "x'd098d0b2ff00d0b0'" << QString("Ив") + bad + nul + "а";
    QTest::newRow("spaces around") << "'  Ив  '" << "  Ив  ";
}

void TestExport::printedValuesAreWhatTheGridShows()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    Program program(kStudents);
    QVERIFY(program.db.execute({QStringLiteral("INSERT INTO Main (ФИО, Дата_рождения, Группа, Руководитель) VALUES "
                                               "(%1, '01.02.2005', 'ТМ-21', 'Петров Пётр Петрович')")
                                    .arg(stored)}));
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
    const QAbstractItemModel* grid = frmMain->dbgrd2->model();
    QCOMPARE(grid->rowCount(), kStudents.size() + 1);
    QCOMPARE(grid->index(kStudents.size(), 0).data().toString(), shown);

    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);
    const QJsonObject book = readWorkbook(program.opened.first());
    QVERIFY2(!book.isEmpty(), "openpyxl could not read the workbook");
    const QJsonArray rows = book["rows"].toArray();
    QCOMPARE(rows.size(), grid->rowCount());
    for (int row = 0; row < grid->rowCount(); ++row) {
        QStringList printed;
        QStringList inTheGrid;
        for (int column = 0; column < grid->columnCount(); ++column) {
            printed.append(rows[row].toArray()[column].toString()); // an empty cell reads as null: ""
            inTheGrid.append(grid->index(row, column).data().toString());
        }
        QCOMPARE(printed, inTheGrid);
    }
}

// ПЕЧАТЬ cut short (the program killed, the computer switched off) leaves an unfinished
// workbook under the program's own name in the temporary folder. The next ПЕЧАТЬ removes
// such files, but never a finished workbook, one another copy of the program is still
// writing, or a file of any other name.
void TestExport::unfinishedWorkbooksAreRemovedByTheNextPrint()
{
    Program program(kStudents);
    QTemporaryDir temporary;
    const EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QCOMPARE(program.opened.size(), 1);
    QFile printed(program.opened.first());
    QVERIFY(printed.open(QIODevice::ReadOnly));
    const QByteArray workbook = printed.readAll();
    QVERIFY(workbook.size() > 1000);

    const QDir folder(temporary.path());
    const auto put = [&folder](const QString& name, const QByteArray& bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(put("Отчет-Killed.xlsx", {}));                              // killed while reading the rows
    QVERIFY(put("Отчет-HalfOf.xlsx", workbook.left(workbook.size() / 2))); // killed while writing the file
    QVERIFY(put("Отчет-Opened.xlsx", workbook));                          // an earlier print
    QVERIFY(put("Отчет-InWork.xlsx", {}));                                // another copy is printing into it
    QVERIFY(put("Отчет-итоги.xlsx", {}));
    QVERIFY(put("Отчет-Killed.xlsx.txt", {}));
    QVERIFY(put("Killed.xlsx", {}));
    QFile inWork(folder.filePath("Отчет-InWork.xlsx"));
    QVERIFY(inWork.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(inWork.handle(), LOCK_EX | LOCK_NB), 0);

    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 2);
    QStringList expected{"Killed.xlsx",       "Отчет-InWork.xlsx", "Отчет-Killed.xlsx.txt", "Отчет-Opened.xlsx",
                         "Отчет-итоги.xlsx",  QFileInfo(program.opened[0]).fileName(),
                         QFileInfo(program.opened[1]).fileName()};
    expected.sort();
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(readWorkbook(program.opened[1])["rows"].toArray().size(), kStudents.size());
}

// A list longer than the writer takes at once (it hands the workbook 512 rows at a time):
// every found student is printed once, in the grid's order, and nothing is said.
void TestExport::aLongListIsPrintedWhole()
{
    const QStringList groups{"ТМ-21", "ЭС-32", "ИС-11"};
    const QStringList supervisors{"Петров Пётр Петрович", "Сидорова Анна Ивановна"};
    QList<TestDatabase::Student> students;
    for (int i = 0; i < 1337; ++i)
        students.append({QStringLiteral("Студент %1 Иванович").arg(i, 4, 10, QLatin1Char('0')),
                         QDate(2004, 1, 1).addDays(i).toString("dd.MM.yyyy"), groups[i % groups.size()],
                         supervisors[i % supervisors.size()]});
    Program program(students);
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
    QCOMPARE(frmMain->dbgrd2->model()->rowCount(), students.size());

    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);
    const QStringList printed = workbookRows(program.opened.first());
    const QStringList shown = gridRows(frmMain->dbgrd2);
    QCOMPARE(printed.size(), shown.size());
    for (int row = 0; row < shown.size(); ++row)
        QVERIFY2(printed[row] == shown[row],
                 qPrintable(QStringLiteral("row %1: printed «%2», the grid shows «%3»").arg(row).arg(printed[row], shown[row])));
}

// Two hundred students printed on paper (to PDF through LibreOffice) take several pages; each
// page has the title and the header on top and "Напечатано: <date> <time>" and "Страница N из M"
// at the bottom, and every student is printed once.
void TestExport::everyPrintedPageHasTheHeaderAndItsNumber()
{
    QList<TestDatabase::Student> students;
    for (int i = 1; i <= 200; ++i)
        students.append({QStringLiteral("Студент %1 Иванович").arg(i, 3, 10, QLatin1Char('0')), "01.02.2005", "ТМ-21",
                         "Петров Пётр Петрович"});
    Program program(students);
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
    QTest::mouseClick(frmMain->btn2, Qt::LeftButton);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join("|")));
    QCOMPARE(program.opened.size(), 1);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDate firstDay = QDate::currentDate();
    const QStringList pages = printedPages(program.opened.first(), folder.path());
    const QDate lastDay = QDate::currentDate();
    QVERIFY2(pages.size() >= 3, qPrintable(QStringLiteral("%1 pages").arg(pages.size())));

    static const QRegularExpression header(QStringLiteral("^ФИО +Дата рождения +Группа +Руководитель группы$"));
    static const QRegularExpression printedAt(
        QStringLiteral("Напечатано: (\\d\\d\\.\\d\\d\\.\\d{4}) \\d\\d:\\d\\d:\\d\\d"));
    QStringList printed;
    for (qsizetype page = 0; page < pages.size(); ++page) {
        QStringList lines = pages[page].split(QLatin1Char('\n'));
        for (QString& line : lines)
            line = line.trimmed();
        lines.removeAll(QString());
        const QString where = QStringLiteral("page %1:\n%2").arg(page + 1).arg(pages[page]);
        QVERIFY2(lines.size() > 3, qPrintable(where));
        QVERIFY2(lines[0] == QStringLiteral("Результаты поиска:"), qPrintable(where));
        QVERIFY2(header.match(lines[1]).hasMatch(), qPrintable(where));
        const QString footer = lines.last();
        QVERIFY2(footer.endsWith(QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pages.size())),
                 qPrintable(where));
        const QRegularExpressionMatch date = printedAt.match(footer);
        QVERIFY2(date.hasMatch() && date.capturedStart() == 0, qPrintable(where));
        const QDate day = QDate::fromString(date.captured(1), QStringLiteral("dd.MM.yyyy"));
        QVERIFY2(day == firstDay || day == lastDay, qPrintable(where));
        for (const QString& line : lines.mid(2, lines.size() - 3))
            printed.append(line.section(QStringLiteral("  "), 0, 0));
    }
    QStringList names;
    for (const TestDatabase::Student& student : students)
        names.append(student.fio);
    QCOMPARE(printed, names);
}

VELMORA_GUI_TEST_MAIN(TestExport)

#include "tst_export.moc"
