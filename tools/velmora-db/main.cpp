/*
 * Command-line tool that sends its first argument to one of six commands (init, demo, import,
 * copy, restore, import-list), each parsed by its own run function. Each command throws
 * CommandLineError for a malformed line and lets DbError from the database layer pass up; main
 * catches both, prints the message to standard error and returns 1, adding a pointer to the help
 * for command-line mistakes. The demo and copy commands, when aimed at a file, fill it under a
 * temporary name beside the target and hand it to putInPlace; a server target is filled from a
 * StagingFile and copied over in one step. The long commands run inside QuietStreams with a
 * ProgressLine, so library output is silenced while progress still reaches the terminal. Success
 * summaries go to standard output, with Russian noun forms picked by counted().
 */
#include "AccessImport.h"
#include "ArchiveRestore.h"
#include "DemoData.h"
#include "TargetFile.h"

#include "common/NumericLocale.h"
#include "data/Schema.h"
#include "db/Connection.h"
#include "db/DatabaseCopy.h"
#include "db/DbError.h"
#include "db/Dialect.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeLoad.h"
#include "intake/IntakeReader.h"
#include "intake/IntakeReview.h"
#include "service/Archive.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The one Qt connection name every command here registers; closeConnection removes the connection
// by this name, so Schema::createDatabase must be given the same one.
const QString kConnectionName = QStringLiteral("velmora-db");
constexpr int kDefaultStudents = 300;
// Upper bound checked by parseStudents and shown in the help; it lies well inside int, which
// parseStudents relies on when it narrows the parsed value.
constexpr int kMaxStudents = 10'000'000;

// A mistake in the command line, reported with a pointer to the help.
struct CommandLineError {
    // Shown by main followed by the line that points to --help.
    QString message;
};

void print(std::FILE* stream, const QString& text)
{
    // Always UTF-8, whatever the locale, followed by a single newline.
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
}

QString usage()
{
    // The placeholders take the default and maximum student counts and the charset of a
    // default-constructed AccessImportOptions, so the help cannot drift from the values the code
    // uses.
    return QObject::tr("Использование:\n"
                       "  velmora-db init БАЗА\n"
                       "      создать пустую базу данных: новый файл или таблицы в базе на сервере\n"
                       "  velmora-db demo БАЗА [--students N]\n"
                       "      создать базу данных и заполнить её демонстрационными данными:\n"
                       "      N студентов (по умолчанию %1, не больше %2), от 10 до 20 групп и их руководители\n"
                       "  velmora-db import ФАЙЛ_ACCESS БАЗА [--force] [--charset КОДИРОВКА]\n"
                       "      перенести студентов, группы и руководителей из базы данных Microsoft Access\n"
                       "      (Access 97, 2000–2003, .accdb) в новую базу данных, например:\n"
                       "      velmora-db import Base-access.mdb Base.mdb\n"
                       "      --force      заменить существующий файл; прежний остаётся рядом под именем с датой\n"
                       "      --charset    кодировка текста баз Access 97 (по умолчанию %3)\n"
                       "  velmora-db copy ОТКУДА КУДА [--force]\n"
                       "      скопировать базу данных (все строки с их кодами) из файла на сервер, с сервера\n"
                       "      в файл или из файла в файл, например: velmora-db copy Base.mdb postgresql://...\n"
                       "      --force      заменить существующий файл; прежний остаётся рядом под именем с датой\n"
                       "  velmora-db restore АРХИВ [БАЗА]\n"
                       "      восстановить базу данных из архива, который сделала команда «АРХИВАЦИЯ», например:\n"
                       "      velmora-db restore Archiv/Архив15.12.2026.zip\n"
                       "      БАЗА по умолчанию — файл Base.mdb в текущей папке. Архив сначала проверяется; прежний\n"
                       "      файл остаётся рядом под именем с датой. Программа на всех рабочих местах должна быть\n"
                       "      закрыта. База на сервере заполняется, только если таблицы программы в ней пусты.\n"
                       "  velmora-db import-list ФАЙЛ [БАЗА] [--dry-run] [--add-references]\n"
                       "      добавить в базу новых студентов из списка .xlsx, .xls, .ods или .csv (первый лист; столбцы\n"
                       "      «ФИО» или «Фамилия», «Имя», «Отчество», «Дата рождения», «Группа», «Руководитель»).\n"
                       "      Студенты, которые уже есть в базе, пропускаются; строки с ошибками называются.\n"
                       "      Перед записью делается архив базы, как командой «АРХИВАЦИЯ». БАЗА по умолчанию —\n"
                       "      файл Base.mdb в текущей папке.\n"
                       "      --dry-run          только проверить список, ничего не записывая\n"
                       "      --add-references   добавить в справочники группы и руководителей, которых там нет\n"
                       "  velmora-db --help\n"
                       "      показать эту справку\n"
                       "\n"
                       "БАЗА — путь к файлу (например, Base.mdb) или адрес базы данных на сервере PostgreSQL:\n"
                       "  postgresql://ПОЛЬЗОВАТЕЛЬ@СЕРВЕР:5432/ИМЯ_БАЗЫ\n"
                       "Пароль к серверу берётся из переменной PGPASSWORD или файла ~/.pgpass.\n"
                       "На сервере таблицы программы создаются только в базе, где их ещё нет или они пусты.\n"
                       "Существующий файл перезаписывается только с параметром --force.")
        .arg(kDefaultStudents)
        .arg(kMaxStudents)
        .arg(AccessImportOptions().jet3Charset);
}

QString nativePath(const QString& path)
{
    // Used for file paths only; anything that may be a server address goes through shownName
    // instead.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A file's full path, or a server database's URI without its password.
QString shownName(const QString& target)
{
    return Dialect::forTarget(target)->displayName(target);
}

// A file that a server-bound command fills first: a new database in a temporary folder.
class StagingFile {
public:
    StagingFile()
    {
        // No folder means nothing can be staged, so construction fails outright rather than
        // leaving a path that points nowhere.
        if (!m_dir.isValid())
            throw DbError(QObject::tr("Не удалось создать временную папку: %1.").arg(m_dir.errorString()));
    }
    // Only a name inside the temporary folder; the file exists once a command creates a database
    // there, and it goes when the folder is removed with the object.
    QString path() const { return m_dir.filePath(QStringLiteral("Base.mdb")); }

private:
    QTemporaryDir m_dir;
};

// The Russian noun form that goes with a count: 1 группа, 2 группы, 5 групп.
QString counted(qint64 count, const QString& one, const QString& few, const QString& many)
{
    // Worked: 21 gives lastTwo 21 and last 1, so "21 студент"; 112 gives lastTwo 12, so "112
    // студентов"; 23 gives "23 студента"; 0 falls through to the many form.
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
    // Exactly one path is accepted: none is an error, and with several the extras are named in the
    // message.
    if (paths.isEmpty())
        throw CommandLineError{QObject::tr("Не указан путь к файлу базы данных.")};
    if (paths.size() > 1)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(paths.mid(1).join(QStringLiteral(" ")))};
    return paths.first();
}

bool isOption(const QString& argument)
{
    // A lone "-" is longer than nothing but not than one character, so it counts as a path, not an
    // option; "--x" and "-x" are options.
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

CommandLineError unknownOption(const QString& argument)
{
    return CommandLineError{QObject::tr("Неизвестный параметр «%1».").arg(argument)};
}

// The arguments of a command that takes paths and no options.
QStringList pathsOnly(const QStringList& arguments)
{
    // Every option-like argument is refused here, including ones other commands accept, such as
    // --force.
    for (const QString& argument : arguments) {
        if (isOption(argument))
            throw unknownOption(argument);
    }
    return arguments;
}

int parseStudents(const QString& text)
{
    // Only plain digits pass, so "-1", "+5", " 5" and "1e3" are refused before toLongLong, which
    // would accept some of them; "00012" becomes 12.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool ok = false;
    const qlonglong value = digitsOnly ? text.toLongLong(&ok) : 0;
    // A digit string too long for qlonglong leaves ok false and is reported like any other bad
    // count.
    if (!ok || value < 1 || value > kMaxStudents)
        throw CommandLineError{QObject::tr("Число студентов должно быть целым числом от 1 до %1, а указано «%2».")
                                   .arg(kMaxStudents)
                                   .arg(text)};
    // The range check above keeps the value within int.
    return static_cast<int>(value);
}

// Forgets the tool's connection so that the file is closed before it is reported or removed.
void closeConnection(QSqlDatabase& db)
{
    // Order matters: the handle is closed and then dropped before removeDatabase, because Qt warns
    // and keeps the connection while a QSqlDatabase still refers to it.
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnectionName);
}

qint64 rowCount(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery query(db);
    // The table name is quoted by the driver, so the same query works on a file and on a server.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM %1")
                        .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))) ||
        !query.next())
        throw DbError(QObject::tr("Не удалось проверить созданную базу данных: %1").arg(query.lastError().text()));
    return query.value(0).toLongLong();
}

int runInit(const QStringList& arguments)
{
    // init takes no options: pathsOnly rejects them, then onlyPath requires exactly one target.
    const QStringList paths = pathsOnly(arguments);
    const QString path = onlyPath(paths);

    // The connection is closed before the summary, so a file is released by the time the operator
    // reads that it exists.
    QSqlDatabase db = Schema::createDatabase(path, kConnectionName);
    closeConnection(db);
    print(stdout, QObject::tr("Создана пустая база данных «%1».").arg(shownName(path)));
    return 0;
}

int runDemo(const QStringList& arguments)
{
    int students = kDefaultStudents;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // --students consumes the next argument by advancing i; given twice, the last one wins.
        if (argument == QLatin1String("--students")) {
            if (i + 1 == arguments.size())
                throw CommandLineError{QObject::tr("После --students укажите число студентов.")};
            students = parseStudents(arguments[++i]);
        } else if (isOption(argument)) {
            throw unknownOption(argument);
        } else {
            paths.append(argument);
        }
    }
    const QString target = onlyPath(paths);
    // A server is filled from a file made first, in one copy.
    const std::optional<StagingFile> staging =
        Dialect::isServerTarget(target) ? std::make_optional<StagingFile>() : std::nullopt;
    // A file is filled under a temporary name and renamed at the end: a failed or killed
    // demo leaves nothing at the target.
    const QFileInfo existing(target);
    if (!staging) {
        // The only thing allowed at a file target is a zero-byte regular file; a folder or any
        // file with content stops the command before anything is created.
        if (existing.exists() && (!existing.isFile() || existing.size() > 0))
            throw DbError(QObject::tr("Файл «%1» уже существует; он не будет перезаписан.").arg(nativePath(target)));
        // Passing true lets the folder checks run without refusing the empty file already accepted
        // above.
        checkNewFileTarget(target, true); // the folder; an empty file may stand there
    }
    // Both branches give a file path: the staging file for a server, a fresh temporary name beside
    // the target otherwise.
    const QString path = staging ? staging->path() : temporaryPathBeside(target);

    QSqlDatabase db = Schema::createDatabase(path, kConnectionName);
    QString summary;
    try {
        fillDemoData(db, students);
        // The summary is built inside the try because rowCount can throw too, and a database whose
        // counts cannot be read is discarded like one that failed to fill.
        summary = QObject::tr("Создана база данных «%1»: %2, %3, %4.")
                      .arg(shownName(target),
                           counted(rowCount(db, Schema::kMain), QObject::tr("студент"), QObject::tr("студента"),
                                   QObject::tr("студентов")),
                           counted(rowCount(db, Schema::kGruppa), QObject::tr("группа"), QObject::tr("группы"),
                                   QObject::tr("групп")),
                           counted(rowCount(db, Schema::kRukov), QObject::tr("руководитель"),
                                   QObject::tr("руководителя"), QObject::tr("руководителей")));
    } catch (...) {
        // A half-filled demo database is worse than none.
        closeConnection(db);
        Dialect::forTarget(path)->discardCreated(path);
        throw;
    }
    // Closed before the copy or rename, so the file is no longer held open by this tool.
    closeConnection(db);
    if (staging) {
        // If the copy to the server fails, the staging folder and its file are removed when
        // staging goes out of scope.
        copyDatabase(path, target);
    } else {
        try {
            // The empty file is removed so putInPlace, called with replaceExisting false, renames
            // into a free path; if a file appears there in between, it throws instead of replacing
            // it.
            if (existing.exists())
                QFile::remove(target); // the empty file that stood there
            putInPlace(path, target, false);
        } catch (...) {
            Dialect::forTarget(path)->discardCreated(path);
            throw;
        }
    }
    // The summary is printed only after the file is in its place.
    print(stdout, summary);
    return 0;
}

// libmdb reports read errors in English on both standard streams and dumps bytes to
// standard output. While it works the streams go to /dev/null: the operator reads our
// message, and the progress line goes to the terminal through a stream kept aside.
class QuietStreams {
public:
    // The original descriptors are duplicated first so that the destructor can bring them back.
    QuietStreams()
        : m_stdout(dup(STDOUT_FILENO))
        , m_stderr(dup(STDERR_FILENO))
    {
        // Text still buffered is flushed to the real streams before they are pointed at /dev/null.
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without /dev/null the streams stay as they were; the saved copies are still restored
        // later.
        if (null < 0)
            return;
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStreams()
    {
        // Whatever was buffered while quiet is flushed into /dev/null before the real streams
        // return.
        std::fflush(stdout);
        std::fflush(stderr);
        restore(m_stdout, STDOUT_FILENO);
        restore(m_stderr, STDERR_FILENO);
    }
    QuietStreams(const QuietStreams&) = delete;
    QuietStreams& operator=(const QuietStreams&) = delete;

    // Standard error as it was before; -1 if it could not be kept.
    int savedStderr() const { return m_stderr; }

private:
    static void restore(int saved, int stream)
    {
        // A duplicate that failed at construction is -1 and is skipped; otherwise it is put back
        // and its extra descriptor closed.
        if (saved < 0)
            return;
        dup2(saved, stream);
        close(saved);
    }

    int m_stdout;
    int m_stderr;
};

// Rows done of the total on the terminal, at most a few times a second; nothing for a quick import.
class ProgressLine {
public:
    explicit ProgressLine(int terminal)
        : m_terminal(terminal >= 0 && isatty(terminal) == 1 ? terminal : -1)
    {
        m_sinceStart.start();
        m_sinceShown.start();
    }
    ~ProgressLine()
    {
        // The line is erased so the summary that follows starts on a clean line.
        if (m_shown)
            write("\r\033[K");
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const QString& table, qint64 done, qint64 total)
    {
        constexpr qint64 kQuietMs = 300;
        constexpr qint64 kIntervalMs = 200;
        // Worked: calls in the first 300 ms show nothing, so a quick import never draws a line;
        // after that a line is drawn at most once per 200 ms.
        if (m_terminal < 0 || m_sinceStart.elapsed() < kQuietMs || (m_shown && m_sinceShown.elapsed() < kIntervalMs))
            return;
        // The carriage return goes back to the start of the line and ESC [K clears it, so each
        // update overwrites the last.
        write("\r\033[K" + QObject::tr("%1: %2 из %3 строк").arg(table).arg(done).arg(total).toUtf8());
        m_shown = true;
        m_sinceShown.restart();
    }

private:
    void write(const QByteArray& text) const
    {
        // A line that does not get through is no reason to stop the import.
        [[maybe_unused]] const ssize_t written = ::write(m_terminal, text.constData(), std::size_t(text.size()));
    }

    int m_terminal;
    bool m_shown = false;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sinceShown;
};

QString countedRows(const ImportedTable& table)
{
    // Any table that is neither kMain nor kGruppa gets the supervisor nouns.
    if (table.name == Schema::kMain)
        return counted(table.rows, QObject::tr("студент"), QObject::tr("студента"), QObject::tr("студентов"));
    if (table.name == Schema::kGruppa)
        return counted(table.rows, QObject::tr("группа"), QObject::tr("группы"), QObject::tr("групп"));
    return counted(table.rows, QObject::tr("руководитель"), QObject::tr("руководителя"), QObject::tr("руководителей"));
}

QString quotedList(const QStringList& names)
{
    // Each name is put in «» quotes and the names are joined with commas; an empty list gives an
    // empty string.
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(QStringLiteral("«%1»").arg(name));
    return quoted.join(QStringLiteral(", "));
}

int runImport(const QStringList& arguments)
{
    AccessImportOptions options;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--force")) {
            options.replaceExisting = true;
        } else if (argument == QLatin1String("--charset")) {
            if (i + 1 == arguments.size())
                throw CommandLineError{QObject::tr("После --charset укажите кодировку, например CP1251.")};
            // The charset text is taken as given; given twice, the last one wins.
            options.jet3Charset = arguments[++i];
        } else if (isOption(argument)) {
            throw unknownOption(argument);
        } else {
            paths.append(argument);
        }
    }
    // Exactly two paths: the Access file first, then the new database.
    if (paths.isEmpty())
        throw CommandLineError{QObject::tr("Не указан файл базы данных Access.")};
    if (paths.size() == 1)
        throw CommandLineError{QObject::tr("Не указан путь к новой базе данных.")};
    if (paths.size() > 2)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(paths.mid(2).join(QStringLiteral(" ")))};

    const bool toServer = Dialect::isServerTarget(paths[1]);
    // Replacing applies to files only, so --force with a server target is a command-line mistake.
    if (toServer && options.replaceExisting)
        throw CommandLineError{QObject::tr("Параметр --force относится только к файлу; база на сервере не заменяется, "
                                           "в неё переносятся данные, только если таблицы программы пусты.")};
    const std::optional<StagingFile> staging = toServer ? std::make_optional<StagingFile>() : std::nullopt;

    AccessImportResult result;
    {
        const QuietStreams quiet;
        // Declared after quiet so it is destroyed first: its last write goes to the saved standard
        // error while quiet still keeps that descriptor open.
        ProgressLine progress(quiet.savedStderr());
        const auto show = [&progress](const QString& table, qint64 done, qint64 total) {
            progress.show(table, done, total);
        };
        // For a file target, importAccessDatabase writes straight to paths[1] and handles --force
        // through options; for a server it fills the staging file.
        result = importAccessDatabase(paths[0], staging ? staging->path() : paths[1], options, show);
        if (staging)
            copyDatabase(staging->path(), paths[1], show);
    }
    QStringList lines{QObject::tr("Создана база данных «%1» из базы Microsoft Access «%2»:")
                          .arg(shownName(paths[1]), nativePath(paths[0]))};
    for (const ImportedTable& table : result.tables)
        lines.append(QStringLiteral("  %1: %2").arg(table.name, countedRows(table)));
    for (const ImportedTable& table : result.tables) {
        // Rows with no value at all are counted per table and only warned about; they were already
        // imported.
        if (table.emptyRows > 0)
            lines.append(QObject::tr("Внимание: в таблице %1 %2 без единого значения. В файле Access они есть, поэтому "
                                     "перенесены как есть; такие строки бывают и в повреждённом файле — найдите их "
                                     "в программе (это пустые строки списка) и удалите, если они не нужны.")
                             .arg(table.name,
                                  counted(table.emptyRows, QObject::tr("строка"), QObject::tr("строки"),
                                          QObject::tr("строк"))));
    }
    if (!result.skippedMainColumns.isEmpty())
        lines.append(QObject::tr("Столбцы таблицы Main, которых нет в базе программы, не перенесены: %1.")
                         .arg(quotedList(result.skippedMainColumns)));
    // Non-empty only when an existing file was replaced.
    if (!result.backupPath.isEmpty())
        lines.append(QObject::tr("Прежний файл сохранён как «%1».").arg(nativePath(result.backupPath)));
    print(stdout, lines.join(QLatin1Char('\n')));
    return 0;
}

int runCopy(const QStringList& arguments)
{
    bool replaceExisting = false;
    QStringList targets;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--force"))
            replaceExisting = true;
        else if (isOption(argument))
            throw unknownOption(argument);
        else
            targets.append(argument);
    }
    // Exactly two arguments: the source, then the destination.
    if (targets.isEmpty())
        throw CommandLineError{QObject::tr("Не указано, какую базу данных копировать.")};
    if (targets.size() == 1)
        throw CommandLineError{QObject::tr("Не указано, куда копировать базу данных.")};
    if (targets.size() > 2)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(targets.mid(2).join(QStringLiteral(" ")))};
    const QString& source = targets[0];
    const QString& destination = targets[1];
    const bool toServer = Dialect::isServerTarget(destination);
    if (toServer && replaceExisting)
        throw CommandLineError{QObject::tr("Параметр --force относится только к файлу; база на сервере не заменяется, "
                                           "в неё копируется, только если таблицы программы пусты.")};
    // A file source must exist; a server source is only reached by copyDatabase.
    if (!Dialect::isServerTarget(source) && !QFileInfo(source).isFile())
        throw DbError(QObject::tr("Файл базы данных «%1» не найден.").arg(nativePath(source)));
    if (!toServer && !Dialect::isServerTarget(source) &&
        QFileInfo(source).canonicalFilePath() == QFileInfo(destination).canonicalFilePath())
        throw DbError(QObject::tr("База данных не может быть скопирована сама в себя (%1).").arg(nativePath(source)));

    QList<CopiedTable> copied;
    QString backup;
    {
        const QuietStreams quiet;
        ProgressLine progress(quiet.savedStderr());
        const auto show = [&progress](const QString& table, qint64 done, qint64 total) {
            progress.show(table, done, total);
        };
        if (toServer) {
            copied = copyDatabase(source, destination, show);
        } else {
            // Target checks run before a temporary name is taken, so a refused destination leaves
            // nothing behind.
            checkNewFileTarget(destination, replaceExisting);
            const QString temporary = temporaryPathBeside(destination);
            try {
                copied = copyDatabase(source, temporary, show);
                // backup stays empty when the destination did not exist before.
                backup = putInPlace(temporary, destination, replaceExisting);
            } catch (...) {
                // The temporary file is removed on any failure of the copy or of putting it in
                // place.
                QFile::remove(temporary);
                throw;
            }
        }
    }
    QStringList lines{
        QObject::tr("База данных «%1» скопирована в «%2»:").arg(shownName(source), shownName(destination))};
    for (const CopiedTable& table : copied)
        lines.append(QStringLiteral("  %1: %2").arg(table.name, countedRows({table.name, table.rows})));
    if (!backup.isEmpty())
        lines.append(QObject::tr("Прежний файл сохранён как «%1».").arg(nativePath(backup)));
    print(stdout, lines.join(QLatin1Char('\n')));
    return 0;
}

int runRestore(const QStringList& arguments)
{
    const QStringList paths = pathsOnly(arguments);
    if (paths.isEmpty())
        throw CommandLineError{QObject::tr("Не указан архив, из которого восстановить базу данных, например: "
                                           "velmora-db restore Archiv/Архив15.12.2026.zip")};
    if (paths.size() > 2)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(paths.mid(2).join(QStringLiteral(" ")))};
    const QString& archive = paths[0];
    // Without a second argument the target is Base.mdb in the current folder.
    const QString target = paths.value(1, QStringLiteral("Base.mdb"));

    RestoredDatabase restored;
    {
        const QuietStreams quiet;
        ProgressLine progress(quiet.savedStderr());
        // The restore runs with libraries silenced and progress shown, like import and copy.
        restored = restoreFromArchive(archive, target, [&progress](const QString& table, qint64 done, qint64 total) {
            progress.show(table, done, total);
        });
    }
    QStringList lines{
        QObject::tr("База данных «%1» восстановлена из архива «%2»:").arg(shownName(target), nativePath(archive))};
    for (const CopiedTable& table : restored.tables)
        lines.append(QStringLiteral("  %1: %2").arg(table.name, countedRows({table.name, table.rows})));
    if (!restored.backupPath.isEmpty())
        lines.append(QObject::tr("Прежний файл сохранён как «%1».").arg(nativePath(restored.backupPath)));
    print(stdout, lines.join(QLatin1Char('\n')));
    return 0;
}

QString entryCounts(const IntakeReview& review)
{
    return QObject::tr("Новых: %1, уже есть: %2, с ошибками: %3.")
        .arg(review.newCount)
        .arg(review.presentCount)
        .arg(review.errorCount);
}

// The archive goes where the program keeps it: beside a database file, in the current folder
// for a server's database.
QString archiveFolder(const QString& target)
{
    // Worked: for "data/Base.mdb" the archive goes to the absolute path of "data"; for a server
    // address it goes to the folder the tool was started in.
    return Dialect::isServerTarget(target) ? QDir::currentPath() : QFileInfo(target).absolutePath();
}

int runImportList(const QStringList& arguments)
{
    bool dryRun = false;
    bool addReferences = false;
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--dry-run"))
            dryRun = true;
        else if (argument == QLatin1String("--add-references"))
            addReferences = true;
        else if (isOption(argument))
            throw unknownOption(argument);
        else
            paths.append(argument);
    }
    if (paths.isEmpty())
        throw CommandLineError{QObject::tr("Не указан файл со списком студентов, например: "
                                           "velmora-db import-list Поступившие.xlsx")};
    if (paths.size() > 2)
        throw CommandLineError{QObject::tr("Лишние аргументы: %1.").arg(paths.mid(2).join(QStringLiteral(" ")))};
    const QString& file = paths[0];
    const QString target = paths.value(1, QStringLiteral("Base.mdb"));

    IntakeSheet sheet;
    IntakeColumns columns;
    // Reading the sheet and finding its columns both happen before anything touches the database.
    try {
        sheet = IntakeReader::read(file);
        columns = IntakeColumns::detect(sheet);
        columns.checkName(sheet);
    } catch (const OperatorError& error) {
        // Turned into DbError so main prints it without the help hint, since the list, not the
        // command line, is at fault.
        throw DbError(error.message());
    }
    QStringList found;
    // A column index below zero means the column was not found and is left out of the description;
    // each found one is named by its spreadsheet letters and header text.
    const auto describe = [&](const QString& field, int column) {
        if (column >= 0)
            found.append(QStringLiteral("%1 — %2 «%3»")
                             .arg(field, IntakeColumns::letters(column), sheet.text(columns.headerRow, column).simplified()));
    };
    // The name may span several columns, each described on its own.
    for (const int column : columns.name)
        describe(QObject::tr("ФИО"), column);
    describe(QObject::tr("дата рождения"), columns.birthDate);
    describe(QObject::tr("группа"), columns.group);
    describe(QObject::tr("руководитель"), columns.supervisor);
    QStringList lines{QObject::tr("Список «%1»: заголовки в строке %2; %3.")
                          .arg(nativePath(file))
                          .arg(sheet.line(columns.headerRow))
                          .arg(found.join(QStringLiteral(", ")))};

    IntakeReview review;
    QString archive;
    if (dryRun) {
        // A dry run only reads what is already in the database; no archive is made and nothing is
        // written.
        review = IntakeReview::of(sheet, columns, IntakeLoad::readBaseline(target), addReferences);
    } else {
        {
            // The archive is made first, in its own scope, so the connection object is gone before
            // IntakeLoad::load runs; if archiving throws, nothing is loaded.
            Connection connection(target);
            connection.open();
            archive = Archive::make(connection, archiveFolder(target), QDate::currentDate());
        }
        review = IntakeLoad::load(target, sheet, columns, addReferences);
    }
    // Rows with errors are listed before the counts so that the counts end the report.
    for (const IntakeEntry& entry : review.entries) {
        if (entry.status == IntakeEntry::Status::Error)
            lines.append(QObject::tr("Строка %1: ошибка — %2.").arg(entry.line).arg(entry.reason));
    }
    lines.append(entryCounts(review));
    if (!review.newGroups.isEmpty())
        lines.append(QObject::tr("Новые группы для справочника: %1.").arg(quotedList(review.newGroups)));
    if (!review.newSupervisors.isEmpty())
        lines.append(QObject::tr("Новые руководители для справочника: %1.").arg(quotedList(review.newSupervisors)));
    if (dryRun) {
        lines.append(QObject::tr("Проверка без записи (--dry-run): в базу данных «%1» ничего не записано.")
                         .arg(shownName(target)));
    } else {
        lines.append(QObject::tr("В базу данных «%1» добавлено: %2.")
                         .arg(shownName(target), counted(review.newCount, QObject::tr("студент"),
                                                         QObject::tr("студента"), QObject::tr("студентов"))));
        lines.append(QObject::tr("Архив базы данных до загрузки: «%1».").arg(nativePath(archive)));
    }
    print(stdout, lines.join(QLatin1Char('\n')));
    return 0;
}

// Whether a server's address holds a password: after a ":" in the part before the last "@"
// of the address proper (read by hand, as an address QUrl cannot parse may still hold one),
// or as the option "password".
bool carriesPassword(const QString& address)
{
    const QString beforeQuery = address.section(QLatin1Char('?'), 0, 0);
    const QString authority = beforeQuery.mid(beforeQuery.indexOf(QLatin1String("://")) + 3);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    // The last "@" is used so that an "@" inside a password still leaves the user and password
    // before it.
    const qsizetype colon = at < 0 ? -1 : authority.left(at).indexOf(QLatin1Char(':'));
    // An empty password such as "u:@host" puts the colon right before the "@" and does not count.
    if (colon >= 0 && colon + 1 < at)
        return true;
    const QUrl url(address, QUrl::TolerantMode);
    // Failing the address form, a non-empty password query option counts too.
    return !QUrlQuery(url).queryItemValue(QStringLiteral("password")).isEmpty();
}

// A password written in a server's address is seen by every user of the computer in the
// list of processes while the tool runs.
void warnOfPasswordsInAddresses(const QStringList& arguments)
{
    // Checks every argument, whatever the command, and warns at most once however many addresses
    // carry a password.
    for (const QString& argument : arguments) {
        // Only arguments recognised as server addresses are examined, so a file path with a colon
        // and an "@" is not flagged.
        if (Dialect::isServerTarget(argument) && carriesPassword(argument)) {
            print(stderr, QObject::tr("Внимание: пароль записан прямо в адресе базы данных и виден другим "
                                      "пользователям компьютера в списке процессов; храните его в ~/.pgpass или "
                                      "в переменной PGPASSWORD."));
            return;
        }
    }
}

int run(const QStringList& arguments)
{
    warnOfPasswordsInAddresses(arguments);
    // No arguments at all is a mistake: the help goes to standard error and the exit code is 1.
    if (arguments.isEmpty()) {
        print(stderr, usage());
        return 1;
    }
    const QString& command = arguments.first();
    const QStringList rest = arguments.mid(1);
    // Asking for help prints to standard output and succeeds.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        print(stdout, usage());
        return 0;
    }
    if (command == QLatin1String("init"))
        return runInit(rest);
    if (command == QLatin1String("demo"))
        return runDemo(rest);
    if (command == QLatin1String("import"))
        return runImport(rest);
    if (command == QLatin1String("copy"))
        return runCopy(rest);
    if (command == QLatin1String("restore"))
        return runRestore(rest);
    if (command == QLatin1String("import-list"))
        return runImportList(rest);
    // An unknown command is reported together with the full help, with exit code 1.
    print(stderr, QObject::tr("Неизвестная команда «%1».\n\n%2").arg(command, usage()));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    keepCNumericFormatting();
    // Only CommandLineError and DbError are caught and turned into a message and exit code 1; any
    // other exception leaves main.
    try {
        return run(app.arguments().mid(1));
    } catch (const CommandLineError& error) {
        print(stderr, QObject::tr("%1\nСправка: velmora-db --help").arg(error.message));
    } catch (const DbError& error) {
        print(stderr, error.message());
    }
    return 1;
}
