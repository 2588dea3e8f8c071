#include "DatabaseLock.h"
#include "TestDatabase.h"

#include "app/Application.h"
#include "common/AppTitle.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "forms/TfrmMain.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using MessageBoxes::Kind;

namespace {

QByteArray fingerprint(const QString& path)
{
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return "not a regular file"; // reading a pipe would wait for a writer
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A database with only the tables named.
void createTables(const QString& path, const QStringList& tables)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "partial");
        db.setDatabaseName(path);
        db.open();
        for (const QString& table : tables)
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE \"%1\" (\"Код\" INTEGER PRIMARY KEY, x TEXT)").arg(table));
        db.close();
    }
    QSqlDatabase::removeDatabase("partial");
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void titleComesFromTheExecutableName_data();
    void titleComesFromTheExecutableName();
    void failuresEndStartup_data();
    void failuresEndStartup();
    void startsMaximisedAndExitsWithZero();
    void opensTheDatabaseOfTheCurrentDirectory();
};

void TestStartup::titleComesFromTheExecutableName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("built");
    const QString bin = qEnvironmentVariable("VELMORA_BIN_DIR");
    QTest::newRow("Velmora") << bin + "/Velmora"
                             << "Velmora" << true;
    QTest::newRow("Tarnivel") << bin + "/Tarnivel"
                              << "Tarnivel" << true;
    QTest::newRow("upper case with extension") << "/opt/TARNIVEL.EXE"
                                               << "Tarnivel" << false;
    QTest::newRow("cut at the first full stop, first letter kept") << "/opt/velmora.v2.bin"
                                                                   << "velmora" << false;
}

void TestStartup::titleComesFromTheExecutableName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(bool, built);
    if (built)
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path + " was not built"));
    QCOMPARE(appTitleFromExecutable(path), title);
}

void TestStartup::failuresEndStartup_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("connectionBox");

    QTest::newRow("missing file") << "missing"
                                  << "не найден в папке" << true;
    QTest::newRow("not an SQLite database") << "text"
                                            << "не является базой данных" << true;
    QTest::newRow("Access file") << "access"
                                 << "velmora-db import" << true;
    QTest::newRow("empty file") << "empty"
                                << "не является базой данных программы (файл пустой)" << true;
    QTest::newRow("a pipe named Base.mdb") << "pipe"
                                           << "не обычный файл" << true;
    QTest::newRow("held locked by another program") << "locked"
                                                    << "сейчас занята" << true;
    QTest::newRow("table missing") << "no-rukov"
                                   << "нет таблицы «Rukov»" << false;
}

void TestStartup::failuresEndStartup()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(bool, connectionBox);

    QTemporaryDir dir;
    const QString path = dir.filePath("Base.mdb");
    QFile file(path);
    if (kind == "text") {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Это не база данных, а просто текст.\n").repeated(200));
    } else if (kind == "access") {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4096, '\0'));
    } else if (kind == "empty") {
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "no-rukov") {
        createTables(path, {"Main", "Gruppa"});
    } else if (kind == "locked") {
        createTables(path, {"Main", "Gruppa", "Rukov"});
    } else if (kind == "pipe") {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    file.close();
    const QByteArray before = fingerprint(path);
    std::unique_ptr<DatabaseLock> lock;
    if (kind == "locked")
        lock = std::make_unique<DatabaseLock>(path);

    MessageBoxes::Recorder boxes;
    auto* app = static_cast<Application*>(qApp);
    QCOMPARE(app->run(path), 1);

    QCOMPARE(boxes.shown.size(), connectionBox ? 2 : 1);
    if (connectionBox) {
        QCOMPARE(boxes.shown.first().kind, Kind::Error);
        QCOMPARE(boxes.shown.first().title, QStringLiteral("Tarnivel"));
        QVERIFY2(boxes.shown.first().text.contains(expected), qPrintable(boxes.shown.first().text));
    }
    const MessageBoxes::Shown last = boxes.shown.last();
    QCOMPARE(last.kind, Kind::ApplicationError);
    QCOMPARE(last.title, QStringLiteral("Application Error"));
    QVERIFY2(last.text.contains(expected), qPrintable(last.text));
    if (kind == "missing")
        QVERIFY(last.text.contains(QDir::toNativeSeparators(dir.path())));

    QVERIFY(!frmMain && !DM);
    for (const QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());
    QCOMPARE(fingerprint(path), before);
}

void TestStartup::startsMaximisedAndExitsWithZero()
{
    TestDatabase db;
    MessageBoxes::Recorder boxes;
    bool checked = false;
    QTimer::singleShot(0, [&] {
        checked = frmMain && frmMain->isVisible() && frmMain->isMaximized() &&
                  frmMain->windowTitle() == QStringLiteral("СОЗДАНИЕ ПРИЗЫВНОГО СПИСКА СТУДЕНТОВ КОЛЛЕДЖА");
        frmMain->N9Click();
    });
    QCOMPARE(static_cast<Application*>(qApp)->run(db.path()), 0);
    QVERIFY(checked);
    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(!frmMain && !DM);
}

void TestStartup::opensTheDatabaseOfTheCurrentDirectory()
{
    TestDatabase db;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(db.folder()));
    int students = -1;
    QTimer::singleShot(0, [&] {
        students = DM->tblMain->recordCount();
        frmMain->close(); // closing the main window ends the program like "ВЫХОД"
    });
    const int code = static_cast<Application*>(qApp)->run();
    QDir::setCurrent(previous);
    QCOMPARE(code, 0);
    QCOMPARE(students, 3);
}

int main(int argc, char* argv[])
{
    // Started under the second name, so the title must follow the executable.
    QByteArray name = QByteArray(qgetenv("VELMORA_BIN_DIR")) + "/Tarnivel";
    char* fakeArgv[] = {name.data(), nullptr};
    int fakeArgc = 1;
    Application app(fakeArgc, fakeArgv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
