#include "ArchiveRestore.h"
#include "TargetFile.h"

#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The name "АРХИВАЦИЯ" gives the database in the archive.
constexpr char kEntry[] = "Base.mdb";

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

struct ZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct SqliteClose {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};

// An error SQLite reported, turned into the operator's words by the caller.
struct SqliteFailure {
    int code;
    QString message;
};

void checkArchiveFile(const QString& archive)
{
    const QFileInfo info(archive);
    if (!info.exists())
        throw DbError(QObject::tr("Архив «%1» не найден.").arg(nativePath(archive)));
    if (!info.isFile())
        throw DbError(QObject::tr("«%1» — не файл архива.").arg(nativePath(archive)));
}

std::unique_ptr<zip_t, ZipDiscard> openArchive(const QString& archive)
{
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> opened(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code));
    if (opened)
        return opened;
    if (code == ZIP_ER_NOZIP)
        throw DbError(QObject::tr("Файл «%1» не является архивом zip.").arg(nativePath(archive)));
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    if (code == ZIP_ER_INCONS || code == ZIP_ER_CRC)
        throw DbError(QObject::tr("Архив «%1» повреждён (%2).").arg(nativePath(archive), reason));
    throw DbError(QObject::tr("Не удалось прочитать архив «%1»: %2.").arg(nativePath(archive), reason));
}

// What a database file of SQLite begins with.
constexpr char kSqliteHeader[] = "SQLite format 3";
constexpr qint64 kHeaderSize = 100;

// Writes the archive's database into a new file at path, on the disk before it returns; throws
// DbError. An archive with two entries of that name, an entry that does not begin as a database
// of SQLite or whose size disagrees with what its own header says, and one larger than the room
// left on the disk are refused before anything is written.
void unpackDatabase(const QString& archive, const QString& path)
{
    const std::unique_ptr<zip_t, ZipDiscard> zip = openArchive(archive);
    zip_int64_t index = -1;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(zip.get(), zip_uint64_t(i), 0);
        if (!name || qstrcmp(name, kEntry) != 0)
            continue;
        if (index >= 0)
            throw DbError(QObject::tr("В архиве «%1» два файла Base.mdb: неясно, какой из них восстанавливать. Такой "
                                      "архив сделала не программа.")
                              .arg(nativePath(archive)));
        index = i;
    }
    if (index < 0)
        throw DbError(QObject::tr("В архиве «%1» нет файла Base.mdb: это не архив базы данных программы.")
                          .arg(nativePath(archive)));
    const auto damaged = [&archive](const char* reason) {
        return DbError(QObject::tr("Архив «%1» повреждён: файл Base.mdb в нём не читается (%2).")
                           .arg(nativePath(archive), QString::fromUtf8(reason)));
    };
    const auto notADatabase = [&archive] {
        return DbError(QObject::tr("Файл Base.mdb в архиве «%1» не является базой данных.").arg(nativePath(archive)));
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw damaged(zip_strerror(zip.get()));
    const qint64 size = qint64(stat.size);
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(zip.get(), zip_uint64_t(index), 0));
    if (!entry)
        throw damaged(zip_strerror(zip.get()));

    // The header tells the file's size: its page size times its pages.
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    if (size < kHeaderSize || zip_fread(entry.get(), header.data(), kHeaderSize) != kHeaderSize ||
        !header.startsWith(QByteArray(kSqliteHeader, sizeof kSqliteHeader)))
        throw notADatabase();
    const auto byte = [&header](int at) { return quint32(quint8(header[at])); };
    const qint64 pageSize = (byte(16) << 8 | byte(17)) == 1 ? 65536 : (byte(16) << 8 | byte(17));
    const qint64 pages = qint64(byte(28) << 24 | byte(29) << 16 | byte(30) << 8 | byte(31));
    if (pageSize < 512 || (pages > 0 && pageSize * pages != size))
        throw DbError(QObject::tr("Файл Base.mdb в архиве «%1» повреждён: его размер не сходится с тем, что записано "
                                  "в нём самом.")
                          .arg(nativePath(archive)));
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0 && size > disk.bytesAvailable())
        throw DbError(QObject::tr("Для восстановления нужно %1 МБ свободного места в папке «%2», а свободно %3 МБ.")
                          .arg(size / (1024 * 1024) + 1)
                          .arg(nativePath(QFileInfo(path).absolutePath()))
                          .arg(disk.bytesAvailable() / (1024 * 1024)));

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DbError(
            QObject::tr("Не удалось создать временный файл «%1»: %2.").arg(nativePath(path), out.errorString()));
    const auto writeFailed = [&path](const QString& reason) {
        return DbError(QObject::tr("Не удалось записать временный файл «%1»: %2.").arg(nativePath(path), reason));
    };
    if (out.write(header) != header.size())
        throw writeFailed(out.errorString());
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 written = header.size();
    for (;;) {
        // libzip checks the entry's CRC when it reaches the end.
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (read < 0)
            throw damaged(zip_file_strerror(entry.get()));
        if (read == 0)
            break;
        written += read;
        if (written > size)
            throw damaged("больше, чем сказано в архиве");
        if (out.write(buffer.constData(), read) != read)
            throw writeFailed(out.errorString());
    }
    if (!out.flush())
        throw writeFailed(out.errorString());
    out.close();
}

// The values of a statement's first column as text; throws SqliteFailure.
QStringList firstColumn(sqlite3* connection, const QString& sql, const QString& parameter = {})
{
    const auto failure = [connection](int code) {
        return SqliteFailure{code, QString::fromUtf8(sqlite3_errmsg(connection))};
    };
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (prepared != SQLITE_OK)
        throw failure(prepared);
    if (!parameter.isNull()) {
        const QByteArray text = parameter.toUtf8();
        const int bound = sqlite3_bind_text(raw, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        if (bound != SQLITE_OK)
            throw failure(bound);
    }
    QStringList values;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(raw)) == SQLITE_ROW)
        values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0))));
    if (stepped != SQLITE_DONE)
        throw failure(stepped);
    return values;
}

struct ProgramTable {
    QString name;
    QStringList columns; // those the program reads
};

QList<ProgramTable> programTables()
{
    return {
        {Schema::kMain, {Schema::kKey, Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}},
        {Schema::kGruppa, {Schema::kKey, Schema::kGroup}},
        {Schema::kRukov, {Schema::kKey, Schema::kSupervisor}},
    };
}

// Throws DbError unless the unpacked file is a whole SQLite database with the program's
// tables; returns how many rows each holds.
QList<CopiedTable> checkDatabase(const QString& path, const QString& archive)
{
    const QString what = QObject::tr("Файл Base.mdb в архиве «%1»").arg(nativePath(archive));
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, SqliteClose> connection(raw);
    try {
        if (opened != SQLITE_OK)
            throw SqliteFailure{opened, QString::fromUtf8(sqlite3_errmsg(raw))};
        const QStringList problems = firstColumn(raw, QStringLiteral("PRAGMA integrity_check"));
        if (problems != QStringList{QStringLiteral("ok")})
            throw DbError(QObject::tr("%1 повреждён: %2.").arg(what, problems.mid(0, 3).join(QStringLiteral("; "))));
        QList<CopiedTable> tables;
        for (const ProgramTable& table : programTables()) {
            const QStringList kind = firstColumn(
                raw, QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE"), table.name);
            if (!kind.isEmpty() && kind != QStringList{QStringLiteral("table")})
                throw DbError(QObject::tr("%1 не является базой данных программы: «%2» в нём — не таблица.")
                                  .arg(what, table.name));
            const QStringList present =
                firstColumn(raw, QStringLiteral("SELECT name FROM pragma_table_info(?)"), table.name);
            if (present.isEmpty())
                throw DbError(QObject::tr("%1 не является базой данных программы: в нём нет таблицы «%2».")
                                  .arg(what, table.name));
            for (const QString& column : table.columns) {
                if (!present.contains(column, Qt::CaseInsensitive))
                    throw DbError(QObject::tr("%1 не является базой данных программы: в таблице «%2» нет столбца "
                                              "«%3».")
                                      .arg(what, table.name, column));
            }
            const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table.name);
            tables.append({table.name, firstColumn(raw, count).value(0).toLongLong()});
        }
        return tables;
    } catch (const SqliteFailure& failure) {
        if ((failure.code & 0xff) == SQLITE_NOTADB)
            throw DbError(QObject::tr("%1 не является базой данных (%2).").arg(what, failure.message));
        throw DbError(QObject::tr("%1 повреждён: %2.").arg(what, failure.message));
    }
}

// The permissions the restored file gets: those of the file it replaces, as the office set
// them up for sharing (without set-id bits); a new file keeps those the user's umask gives it.
std::optional<mode_t> restoredMode(const QString& target)
{
    struct stat replaced {};
    if (::stat(QFile::encodeName(target).constData(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        return replaced.st_mode & 0777;
    return std::nullopt;
}

void removeTemporary(const QString& temporary)
{
    QFile::remove(temporary);
    QFile::remove(temporary + QStringLiteral("-journal"));
}

} // namespace

RestoredDatabase restoreFromArchive(const QString& archive, const QString& target, const CopyProgress& progress)
{
    checkArchiveFile(archive);
    RestoredDatabase result;
    if (Dialect::isServerTarget(target)) {
        const QTemporaryDir staging;
        if (!staging.isValid())
            throw DbError(QObject::tr("Не удалось создать временную папку: %1.").arg(staging.errorString()));
        const QString unpacked = staging.filePath(QString::fromLatin1(kEntry));
        unpackDatabase(archive, unpacked);
        checkDatabase(unpacked, archive);
        try {
            result.tables = copyDatabase(unpacked, target, progress);
        } catch (const DbError& error) {
            // The operator knows the archive, not the temporary folder it was unpacked into.
            QString message = error.message();
            const QString inArchive = QObject::tr("Base.mdb из архива «%1»").arg(nativePath(archive));
            message.replace(nativePath(unpacked), inArchive).replace(unpacked, inArchive);
            throw DbError(message);
        }
        return result;
    }

    checkNewFileTarget(target, true);
    // Refused before the work of unpacking; putInPlace() asks again right before replacing.
    if (QFileInfo::exists(target))
        checkNotInUse(target);
    // The archive's file is only read: its rows go into a new database made as the program makes
    // one, so that nothing else the file holds (triggers, views, constraints, its journal's mode)
    // comes along.
    const QString unpacked = temporaryPathBeside(target);
    const auto removeUnpacked = qScopeGuard([&unpacked] { removeTemporary(unpacked); });
    unpackDatabase(archive, unpacked);
    checkDatabase(unpacked, archive);
    const QString fresh = temporaryPathBeside(target);
    try {
        result.tables = copyDatabase(unpacked, fresh, progress);
        removeTemporary(unpacked);
        const std::optional<mode_t> mode = restoredMode(target);
        if (mode && ::chmod(QFile::encodeName(fresh).constData(), *mode) != 0)
            throw DbError(QObject::tr("Не удалось задать права доступа новому файлу базы данных: %1.")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
        // The file is renamed over the database next: after a power cut it must not be the one lost.
        QFile written(fresh);
        if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0)
            throw DbError(
                QObject::tr("Не удалось записать новый файл базы данных на диск: %1.").arg(written.errorString()));
        written.close();
        result.backupPath = putInPlace(fresh, target, true);
    } catch (...) {
        removeTemporary(fresh);
        throw;
    }
    return result;
}
