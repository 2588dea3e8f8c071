#include "TargetFile.h"

#include "db/DbError.h"
#include "db/LockWait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

// What a run cut short left is removed once it has not been written for this long.
constexpr qint64 kStaleAfterSeconds = 24 * 60 * 60;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString backupPathFor(const QString& target)
{
    const QFileInfo info(target);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString path = info.absoluteDir().filePath(info.completeBaseName() + QLatin1Char('-') + stamp + suffix);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = info.absoluteDir().filePath(
            QStringLiteral("%1-%2-%3%4").arg(info.completeBaseName(), stamp).arg(n).arg(suffix));
    return path;
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The files SQLite keeps beside a database while it writes or after a writer died.
const QStringList kJournalSuffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

bool hasJournal(const QString& database)
{
    for (const QString& suffix : kJournalSuffixes) {
        if (QFileInfo::exists(database + suffix))
            return true;
    }
    return false;
}

// Lets SQLite settle a database whose writer died: its first read rolls a hot journal
// back (or checkpoints a write-ahead log), and the last connection closing removes them.
void settleJournal(const QString& database)
{
    if (!hasJournal(database))
        return;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(connection, lockWaitMs());
        sqlite3_exec(connection, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    sqlite3_close(connection);
}

// Moves the journal files of one database to the names that go with another.
void moveJournal(const QString& from, const QString& to)
{
    for (const QString& suffix : kJournalSuffixes) {
        if (QFileInfo::exists(from + suffix) && !QFile::rename(from + suffix, to + suffix))
            throw DbError(QObject::tr("Не удалось убрать файл «%1», оставшийся от прежней базы данных.")
                              .arg(nativePath(from + suffix)));
    }
}

// Journal files beside a path where no database is: they belong to no file any more and
// would be played into the next database put there.
void removeOrphanedJournal(const QString& database)
{
    for (const QString& suffix : kJournalSuffixes) {
        if (QFileInfo::exists(database + suffix) && !QFile::remove(database + suffix))
            throw DbError(QObject::tr("Не удалось удалить файл «%1», оставшийся от прежней базы данных.")
                              .arg(nativePath(database + suffix)));
    }
}

// Removes the files that runs cut short left in the folder under the temporary names of
// temporaryPathBeside(), with their journals, once they are a day old.
void removeStaleTemporaries(const QString& folder)
{
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.new-[0-9a-f]{8}(-journal|-wal|-shm)?$"));
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleAfterSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral(".*.new-*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (ours.match(entry.fileName()).hasMatch() && entry.lastModified().toUTC() < staleBefore)
            QFile::remove(entry.filePath());
    }
}

// The processes of this computer other than this one that have the file open, as
// "program (process N)"; those of other users stay hidden unless this one runs as root.
QStringList processesHolding(const QString& path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return {};
    const QString self = QString::number(::getpid());
    QStringList holders;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        if (process == self || process.toLongLong() <= 0)
            continue;
        const QString descriptors = QStringLiteral("/proc/%1/fd").arg(process);
        for (const QString& descriptor : QDir(descriptors).entryList(QDir::AllEntries | QDir::System)) {
            struct stat held {};
            const QByteArray name = QFile::encodeName(descriptors + QLatin1Char('/') + descriptor);
            if (::stat(name.constData(), &held) != 0 || held.st_dev != file.st_dev || held.st_ino != file.st_ino)
                continue;
            QFile command(QStringLiteral("/proc/%1/comm").arg(process));
            const QString program =
                command.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(command.readAll()).trimmed() : QString();
            holders.append(QObject::tr("«%1» (процесс %2)").arg(program, process));
            break;
        }
    }
    return holders;
}

// Whether another connection holds the database locked for longer than a busy timeout: an
// exclusive lock is taken and given back. A hot journal is rolled back on the way; a file
// that is no database is not locked by anyone.
bool isLocked(const QString& database)
{
    sqlite3* connection = nullptr;
    int result = sqlite3_open_v2(QFile::encodeName(database).constData(), &connection, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK) {
        sqlite3_busy_timeout(connection, lockWaitMs());
        result = sqlite3_exec(connection, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK)
            sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(connection);
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

} // namespace

void checkNotInUse(const QString& database)
{
    if (isLocked(database))
        throw DbError(QObject::tr("База данных «%1» сейчас занята: другая программа (или программа на другом "
                                  "рабочем месте) держит её заблокированной. Закройте программу на всех рабочих "
                                  "местах и повторите команду; база данных не изменена.")
                          .arg(nativePath(database)));
    const QStringList holders = processesHolding(database);
    if (!holders.isEmpty())
        throw DbError(QObject::tr("База данных «%1» сейчас занята: её держит открытой %2. Закройте программу и "
                                  "повторите команду; база данных не изменена.")
                          .arg(nativePath(database), holders.join(QStringLiteral(", "))));
}

void checkNewFileTarget(const QString& target, bool replaceExisting)
{
    const QFileInfo info(target);
    if (info.isDir())
        throw DbError(QObject::tr("«%1» — папка; укажите путь к файлу новой базы данных.").arg(nativePath(target)));
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        throw DbError(QObject::tr("Папка «%1» не существует.").arg(QDir::toNativeSeparators(folder.filePath())));
    if (!folder.isWritable())
        throw DbError(QObject::tr("Нет права записи в папку «%1».").arg(QDir::toNativeSeparators(folder.filePath())));
    if (info.exists() && !replaceExisting)
        throw DbError(QObject::tr("Файл «%1» уже существует. Чтобы заменить его, добавьте параметр --force: "
                                  "прежний файл останется рядом под именем с датой.")
                          .arg(nativePath(target)));
}

QString temporaryPathBeside(const QString& target)
{
    const QFileInfo info(target);
    removeStaleTemporaries(info.absolutePath());
    QString path;
    do {
        path = info.absoluteDir().filePath(QStringLiteral(".%1.new-%2")
                                               .arg(info.fileName())
                                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(path) || hasJournal(path));
    return path;
}

QString putInPlace(const QString& temporary, const QString& target, bool replaceExisting)
{
    QString backup;
    std::error_code error;
    if (QFileInfo::exists(target)) {
        if (!replaceExisting)
            throw DbError(QObject::tr("Файл «%1» уже существует.").arg(nativePath(target)));
        checkNotInUse(target);
        settleJournal(target);
        backup = backupPathFor(target);
        std::filesystem::create_hard_link(fsPath(target), fsPath(backup), error);
        if (error && !QFile::copy(target, backup))
            throw DbError(QObject::tr("Не удалось сохранить прежний файл «%1» как «%2».")
                              .arg(nativePath(target), nativePath(backup)));
        // What SQLite could not settle stays with the kept file, which needs it to be whole.
        moveJournal(target, backup);
        error.clear();
        std::filesystem::rename(fsPath(temporary), fsPath(target), error);
    } else {
        removeOrphanedJournal(target);
        // Unlike rename(2), this never replaces a file that appeared there meanwhile.
        if (!QFile::rename(temporary, target))
            error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        if (!backup.isEmpty())
            QFile::remove(backup);
        throw DbError(QObject::tr("Не удалось переименовать временный файл «%1» в «%2»: %3.")
                          .arg(nativePath(temporary), nativePath(target), QString::fromStdString(error.message())));
    }
    return backup;
}
