#include "DemoData.h"

#include "data/Schema.h"
#include "db/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

const QString kConnectionName = QStringLiteral("velmora-db");
constexpr int kDefaultStudents = 300;
constexpr int kMaxStudents = 10'000'000;

// A mistake in the command line, reported with a pointer to the help.
struct CommandLineError {
    QString message;
};

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

QString usage()
{
    return QObject::tr("Использование:\n"
                       "  velmora-db init ПУТЬ\n"
                       "      создать пустую базу данных в новом файле ПУТЬ\n"
                       "  velmora-db demo ПУТЬ [--students N]\n"
                       "      создать базу данных в новом файле ПУТЬ и заполнить её демонстрационными данными:\n"
                       "      N студентов (по умолчанию %1, не больше %2), от 10 до 20 групп и их руководители\n"
                       "  velmora-db --help\n"
                       "      показать эту справку\n"
                       "\n"
                       "Существующий файл никогда не перезаписывается.")
        .arg(kDefaultStudents)
        .arg(kMaxStudents);
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// The Russian noun form that goes with a count: 1 группа, 2 группы, 5 групп.
QString counted(qint64 count, const QString& one, const QString& few, const QString& many)
{
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    const QString& noun = (lastTwo >= 11 && lastTwo <= 14) ? many
                          : last == 1                      ? one
                          : (last >= 2 && last <= 4)       ? few
                                                           : many;
    return QStringLiteral("%1 %2").arg(count).arg(noun);
}

QString onlyPath(const QStringList& paths)
{
    if (paths.isEmpty())
        throw CommandLineError{QObject::tr("Не указан путь к файлу базы данных.")};
    if (paths.size() > 1)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(paths.mid(1).join(QStringLiteral(" ")))};
    return paths.first();
}

bool isOption(const QString& argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

int parseStudents(const QString& text)
{
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qlonglong value = digitsOnly ? text.toLongLong(&ok) : 0;
    if (!ok || value < 1 || value > kMaxStudents)
        throw CommandLineError{QObject::tr("Число студентов должно быть целым числом от 1 до %1, а указано «%2».")
                                   .arg(kMaxStudents)
                                   .arg(text)};
    return static_cast<int>(value);
}

// Forgets the tool's connection so that the file is closed before it is reported or removed.
void closeConnection(QSqlDatabase& db)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnectionName);
}

qint64 rowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1")
                        .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))) ||
        !query.next())
        throw DbError(QObject::tr("Не удалось проверить созданную базу данных: %1").arg(query.lastError().text()));
    return query.value(0).toLongLong();
}

int runInit(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        if (isOption(argument))
            throw CommandLineError{QObject::tr("Неизвестный параметр «%1».").arg(argument)};
        paths.append(argument);
    }
    const QString path = onlyPath(paths);

    QSqlDatabase db = Schema::createDatabase(path, kConnectionName);
    closeConnection(db);
    print(stdout, QObject::tr("Создана пустая база данных «%1».").arg(nativePath(path)));
    return 0;
}

int runDemo(const QStringList& arguments)
{
    int students = kDefaultStudents;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--students")) {
            if (i + 1 == arguments.size())
                throw CommandLineError{QObject::tr("После --students укажите число студентов.")};
            students = parseStudents(arguments[++i]);
        } else if (isOption(argument)) {
            throw CommandLineError{QObject::tr("Неизвестный параметр «%1».").arg(argument)};
        } else {
            paths.append(argument);
        }
    }
    const QString path = onlyPath(paths);

    QSqlDatabase db = Schema::createDatabase(path, kConnectionName);
    QString summary;
    try {
        fillDemoData(db, students);
        summary = QObject::tr("Создана база данных «%1»: %2, %3, %4.")
                      .arg(nativePath(path),
                           counted(rowCount(db, Schema::kMain), QObject::tr("студент"), QObject::tr("студента"),
                                   QObject::tr("студентов")),
                           counted(rowCount(db, Schema::kGruppa), QObject::tr("группа"), QObject::tr("группы"),
                                   QObject::tr("групп")),
                           counted(rowCount(db, Schema::kRukov), QObject::tr("руководитель"),
                                   QObject::tr("руководителя"), QObject::tr("руководителей")));
    } catch (...) {
        // A half-filled demo database is worse than none.
        closeConnection(db);
        QFile::remove(path);
        throw;
    }
    closeConnection(db);
    print(stdout, summary);
    return 0;
}

int run(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        print(stderr, usage());
        return 1;
    }
    const QString& command = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        print(stdout, usage());
        return 0;
    }
    if (command == QLatin1String("init"))
        return runInit(rest);
    if (command == QLatin1String("demo"))
        return runDemo(rest);
    print(stderr, QObject::tr("Неизвестная команда «%1».\n\n%2").arg(command, usage()));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const CommandLineError& error) {
        print(stderr, QObject::tr("%1\nСправка: velmora-db --help").arg(error.message));
    } catch (const DbError& error) {
        print(stderr, error.message());
    }
    return 1;
}
