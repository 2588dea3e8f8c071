// velmora-db copy keeps every value as it is stored, whichever program wrote it: its kind
// (integer, real, text, blob) and its bytes. Run on a file, the test copies a file into a new
// file; run on the test server, it copies the file to the server and back into a new file.
// A value the server cannot hold as it is (a text that is no UTF-8 or holds a NUL, a blob or a
// number where the server's column holds texts) stops the copy with a message that names the
// record, and the server keeps nothing of it.

#include "DatabaseDump.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolRun.h"

#include "data/Schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A database file with the program's tables and two students, changed by statements as the
// sqlite3 program runs them. The fixture's own failures come back as text.
QString createFile(const QString& path, const QStringList& statements)
{
    const QString name = QStringLiteral("fixture-%1").arg(path);
    QString failure;
    {
        QSqlDatabase db = Schema::createDatabase(path, name);
        QSqlQuery query(db);
        const QStringList all = QStringList{
            "INSERT INTO Main (Код, ФИО, Дата_рождения, Группа, Руководитель) VALUES "
            "(1, 'Андреев Иван Петрович', '01.02.2005', 'ТМ-21', 'Петров Пётр Петрович'), "
            "(2, 'Борисова Анна Олеговна', NULL, '', 'Сидорова Анна Ивановна')",
            "INSERT INTO Gruppa (Группа) VALUES ('ТМ-21'), ('ЭС-32')",
            "INSERT INTO Rukov (Руководитель) VALUES ('Петров Пётр Петрович')",
        } + statements;
        for (const QString& statement : all) {
            if (failure.isEmpty() && !query.exec(statement))
                failure = statement + QStringLiteral(": ") + query.lastError().text();
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return failure;
}

// Every row of the three tables as the file holds it: each value's kind and its bytes (a real
// with all its digits), then the keys the tables hand out next.
QStringList storedValues(const QString& path)
{
    QStringList lines;
    DatabaseDump::withConnection(path, [&lines](QSqlDatabase& db) {
        for (const QString& table : {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")}) {
            QSqlQuery columns(db);
            columns.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
            QStringList selected;
            QStringList names;
            while (columns.next()) {
                const QString column = QStringLiteral("\"%1\"").arg(columns.value(0).toString());
                names.append(columns.value(0).toString());
                selected << QStringLiteral("typeof(%1)").arg(column) << QStringLiteral("hex(%1)").arg(column)
                         << column;
            }
            QSqlQuery rows(db);
            if (!rows.exec(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY 3").arg(selected.join(", "), table))) {
                lines.append(table + QStringLiteral(" unreadable: ") + rows.lastError().text());
                continue;
            }
            while (rows.next()) {
                QStringList values;
                for (int i = 0; i < names.size(); ++i) {
                    const QString kind = rows.value(3 * i).toString();
                    const QString bytes = kind == QLatin1String("real")
                                              ? QString::number(rows.value(3 * i + 2).toDouble(), 'g', 17)
                                              : rows.value(3 * i + 1).toString();
                    values.append(QStringLiteral("%1 %2 %3").arg(names[i], kind, bytes));
                }
                lines.append(table + QStringLiteral(": ") + values.join(QStringLiteral(" | ")));
            }
        }
        QSqlQuery sequences(db);
        sequences.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));
        while (sequences.next())
            lines.append(QStringLiteral("sequence %1 = %2").arg(sequences.value(0).toString(),
                                                                 sequences.value(1).toString()));
    });
    return lines;
}

// The rows of the program's tables on the server; a table that is not there has none.
int rowsOnServer(const QString& uri)
{
    int rows = 0;
    DatabaseDump::withConnection(uri, [&rows](QSqlDatabase& db) {
        for (const QString& table : {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")}) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)) && query.next())
                rows += query.value(0).toInt();
        }
    });
    return rows;
}

} // namespace

class TestCopy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void valuesAreCopiedAsStored_data();
    void valuesAreCopiedAsStored();

private:
    ToolRun tool(const QStringList& arguments) const
    {
        return runTool(qEnvironmentVariable("VELMORA_DB_TOOL"), arguments, m_dir.path());
    }

    QTemporaryDir m_dir;
};

void TestCopy::valuesAreCopiedAsStored_data()
{
    QTest::addColumn<QStringList>("statements");
    // What the message names when the server cannot hold a value; empty when it can.
    QTest::addColumn<QStringList>("refusedOnServer");

    QTest::newRow("reals in a column of no declared type")
        << QStringList{"ALTER TABLE Gruppa ADD COLUMN Площадь",
                       "INSERT INTO Gruppa (Код, Группа, Площадь) VALUES (10, 'А', 3.14159), (11, 'Б', 0.1), "
                       "(12, 'В', 1e300), (13, 'Г', 5e-324), (14, 'Д', -2.5), (15, 'Е', NULL)"}
        << QStringList{};
    QTest::newRow("integers beyond 2^53 in a BIGINT column")
        << QStringList{"ALTER TABLE Gruppa ADD COLUMN Кабинет BIGINT",
                       "INSERT INTO Gruppa (Код, Группа, Кабинет) VALUES (10, 'А', 9007199254740993), "
                       "(11, 'Б', -9223372036854775807 - 1), (12, 'В', 9223372036854775807), (13, 'Г', 0)"}
        << QStringList{};
    QTest::newRow("reals in a DOUBLE PRECISION column")
        << QStringList{"ALTER TABLE Gruppa ADD COLUMN Доля DOUBLE PRECISION",
                       "INSERT INTO Gruppa (Код, Группа, Доля) VALUES (10, 'А', 3.14159), (11, 'Б', 0.1)"}
        << QStringList{};
    QTest::newRow("blobs in a column of no declared type")
        << QStringList{"ALTER TABLE Rukov ADD COLUMN Подпись",
                       "INSERT INTO Rukov (Код, Руководитель, Подпись) VALUES (10, 'А', x'd0af'), "
                       "(11, 'Б', x'00ff5c0a09'), (12, 'В', x'')"}
        << QStringList{};
    QTest::newRow("a key beyond 2^53")
        << QStringList{"INSERT INTO Main (Код, ФИО) VALUES (9007199254740993, 'Ключев Ян')"} << QStringList{};
    QTest::newRow("a blob as a name")
        << QStringList{"INSERT INTO Main (Код, ФИО) VALUES (7, x'd0af')"}
        << QStringList{"кодом 7", "Main", "«ФИО»", "двоичные данные"};
    QTest::newRow("a name that is no UTF-8")
        << QStringList{"INSERT INTO Main (Код, ФИО) VALUES (8, 'Ив' || CAST(x'ff' AS TEXT) || 'ан')"}
        << QStringList{"кодом 8", "Main", "«ФИО»", "UTF-8"};
    QTest::newRow("a name with a NUL")
        << QStringList{"INSERT INTO Main (Код, ФИО) VALUES (9, 'Ив' || char(0) || 'ан')"}
        << QStringList{"кодом 9", "Main", "«ФИО»", "NUL"};
    QTest::newRow("numbers and texts in one column")
        << QStringList{"ALTER TABLE Gruppa ADD COLUMN Номер",
                       "INSERT INTO Gruppa (Код, Группа, Номер) VALUES (10, 'А', 'пять'), (11, 'Б', 5), "
                       "(12, 'В', 'шесть')"}
        << QStringList{"кодом 11", "Gruppa", "«Номер»", "целое число"};
}

void TestCopy::valuesAreCopiedAsStored()
{
    QFETCH(QStringList, statements);
    QFETCH(QStringList, refusedOnServer);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString source = m_dir.filePath(tag + QStringLiteral(".mdb"));
    const QString copy = m_dir.filePath(tag + QStringLiteral("-copy.mdb"));
    const QString failure = createFile(source, statements);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    if (!TestServer::configured()) {
        const ToolRun run = tool({"copy", source, copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(storedValues(copy), storedValues(source));
        return;
    }
    const TestServer::Schema server;
    ToolRun run = tool({"copy", source, server.uri()});
    if (!refusedOnServer.isEmpty()) {
        QCOMPARE(run.exitCode, 1);
        for (const QString& part : refusedOnServer)
            QVERIFY2(run.err.contains(part), qPrintable(run.err));
        QCOMPARE(rowsOnServer(server.uri()), 0);
        return;
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = tool({"copy", server.uri(), copy});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(storedValues(copy), storedValues(source));
}

VELMORA_GUILESS_TEST_MAIN(TestCopy)

#include "tst_copy.moc"
