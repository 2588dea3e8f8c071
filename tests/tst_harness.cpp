#include "DialogDriver.h"
#include "TestProgram.h"

#include "common/MessageBoxes.h"
#include "db/DbError.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// What the test programs do when something goes wrong that the test did not script: each
// case fails its test at once and says why, instead of waiting for the time-out of the
// whole program with a box or a dialog open, and the next test runs on a clean program.
// The failures are deliberate, so they run in a child process: this program again, started
// with VELMORA_DELIBERATE_FAILURES set, through the same main as every window test.

// The child's tests. Each one fails on purpose; "afterwards" passes when nothing was left open.
class DeliberateFailures : public QObject {
    Q_OBJECT

private slots:
    void errorBoxWithoutARecorder() { MessageBoxes::showError(QStringLiteral("Запись не сохранена")); }

    void confirmWithoutARecorderTakesOk()
    {
        const bool answer = MessageBoxes::confirm(QStringLiteral("Delete record?"));
        qInfo("confirm answered %s", answer ? "OK" : "Cancel");
    }

    void programBoxWithoutARecorder()
    {
        TestProgram program;
        frmMain->N7Click(); // the developer's credit, an information box
    }

    void failingCheckInADialog()
    {
        TestProgram program;
        QVERIFY(program.show());
        if (!inDialog([] { frmMain->N1Click(); }, [] { QCOMPARE(frmInsert->dbedt1->text(), QStringLiteral("wrong")); }))
            return;
        qInfo("inDialog went on after a failed check");
    }

    void exceptionInADialog()
    {
        TestProgram program;
        QVERIFY(program.show());
        if (!inDialog([] { frmMain->N1Click(); }, [] { throw DbError(QStringLiteral("Таблица «Main» не найдена")); }))
            return;
        qInfo("inDialog went on after an exception");
    }

    void commandShowsNoDialog()
    {
        TestProgram program;
        QVERIFY(program.show());
        if (!inDialog([] {}, [] { qInfo("acted without a dialog"); }))
            return;
        qInfo("inDialog went on without a dialog");
    }

    void programNotEnded()
    {
        TestDatabase db;
        const bool passed = whileProgramRuns([&] { static_cast<Application*>(qApp)->run(db.path()); },
                                             [] {}); // the operator never leaves
        qInfo("whileProgramRuns returned %s", passed ? "true" : "false");
    }

    void statementRefused()
    {
        TestDatabase db;
        QVERIFY(db.execute({QStringLiteral("UPDATE \"Nowhere\" SET x = 1")}));
        qInfo("the test went on after a refused statement");
    }

    void columnUnreadable()
    {
        TestDatabase db;
        const QStringList values = db.column(QStringLiteral("Nowhere"), QStringLiteral("x"));
        qInfo("column() gave %s", qPrintable(values.join(QStringLiteral(", "))));
    }

    void afterwards()
    {
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        TestProgram program;
        QVERIFY(program.show());
        QWidget* shown = nullptr;
        QVERIFY(inDialog([] { frmMain->N1Click(); }, [&shown] { shown = QApplication::activeModalWidget(); }));
        QCOMPARE(shown, frmInsert);
    }
};

class TestHarness : public QObject {
    Q_OBJECT

private slots:
    void deliberateFailuresFailAtOnce_data();
    void deliberateFailuresFailAtOnce();
};

void TestHarness::deliberateFailuresFailAtOnce_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QStringList>("said"); // lines of the child's output, in order

    QTest::newRow("an error box") << "errorBoxWithoutARecorder"
                                  << QStringList{"an unscripted error box «Velmora» was shown: Запись не сохранена."};
    QTest::newRow("a confirmation takes its default, OK")
        << "confirmWithoutARecorderTakesOk"
        << QStringList{"an unscripted confirm box «Confirm» was shown: Delete record?", "confirm answered OK"};
    QTest::newRow("a box of the program") << "programBoxWithoutARecorder"
                                          << QStringList{"an unscripted information box «Information» was shown: "
                                                         "Velmora"};
    QTest::newRow("a failed check inside a dialog")
        << "failingCheckInADialog" << QStringList{"Compared values are not the same", "\"wrong\""};
    QTest::newRow("an exception inside a dialog")
        << "exceptionInADialog" << QStringList{"an exception left the test's actions: Таблица «Main» не найдена"};
    QTest::newRow("a command without a dialog")
        << "commandShowsNoDialog" << QStringList{"the command showed no modal dialog"};
    QTest::newRow("a program that does not end")
        << "programNotEnded"
        << QStringList{"the program did not end after the test's actions", "whileProgramRuns returned false"};
    // The fixture's helpers report to the test instead of throwing, which would end the program.
    QTest::newRow("a statement the database refuses")
        << "statementRefused"
        << QStringList{"statements not run: UPDATE \"Nowhere\" SET x = 1: no such table: Nowhere", "'db.execute(",
                       "' returned FALSE"};
    QTest::newRow("a column that cannot be read")
        << "columnUnreadable"
        << QStringList{"a column could not be read: SELECT \"x\" FROM \"Nowhere\"", "no such table: Nowhere",
                       "column() gave <unreadable column x of Nowhere>"};
}

void TestHarness::deliberateFailuresFailAtOnce()
{
    QFETCH(QString, function);
    QFETCH(QStringList, said);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_DELIBERATE_FAILURES"), QStringLiteral("1"));
    environment.remove(QStringLiteral("VELMORA_TEST_SERVER"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {function, QStringLiteral("afterwards")});
    const bool finished = child.waitForFinished(60000);
    if (!finished)
        child.kill();
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(finished, qPrintable("the child did not finish:\n" + output));
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QStringLiteral("the child took %1 ms").arg(clock.elapsed())));

    // One test failed, once, saying what was wrong (in its own lines, in order); the next one passed.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QString failed = QStringLiteral("FAIL!  : DeliberateFailures::%1()").arg(function);
    QVERIFY2(output.count(QStringLiteral("FAIL!")) == 1 && output.contains(failed), qPrintable(output));
    qsizetype from = output.indexOf(QStringLiteral(": DeliberateFailures::%1()").arg(function));
    for (const QString& line : said) {
        from = output.indexOf(line, from);
        QVERIFY2(from >= 0, qPrintable(QStringLiteral("«%1» missing from:\n%2").arg(line, output)));
    }
    QVERIFY2(!output.contains(QStringLiteral("went on")) && !output.contains(QStringLiteral("acted without")),
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("PASS   : DeliberateFailures::afterwards()")), qPrintable(output));
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("VELMORA_DELIBERATE_FAILURES"))
        return runGuiTest<DeliberateFailures>(argc, argv);
    return runGuiTest<TestHarness>(argc, argv);
}

#include "tst_harness.moc"
