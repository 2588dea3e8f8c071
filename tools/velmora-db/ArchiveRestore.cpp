#include "ArchiveRestore.h"
#include "TargetFile.h"

#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Writes the archive's database into a new file at path, on the disk before it returns, and
// returns the Unix permissions the entry carries, if any; throws DbError.
std::optional<mode_t> unpackDatabase(const QString& archive, const QString& path)
{
    const std::unique_ptr<zip_t, ZipDiscard> zip = openArchive(archive);
    const zip_int64_t index = zip_name_locate(zip.get(), kEntry, 0);
    if (index < 0)
        throw DbError(QObject::tr("В архиве «%1» нет файла Base.mdb: это не архив базы данных программы.")
                          .arg(nativePath(archive)));
    const auto damaged = [&archive](const char* reason) {
        return DbError(QObject::tr("Архив «%1» повреждён: файл Base.mdb в нём не читается (%2).")
                           .arg(nativePath(archive), QString::fromUtf8(reason)));
    };
    const std::unique_ptr<zip_file_t, ZipFileClose> entry(zip_fopen_index(zip.get(), zip_uint64_t(index), 0));
    if (!entry)
        throw damaged(zip_strerror(zip.get()));

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw DbError(
            QObject::tr("Не удалось создать временный файл «%1»: %2.").arg(nativePath(path), out.errorString()));
    const auto writeFailed = [&path](const QString& reason) {
        return DbError(QObject::tr("Не удалось записать временный файл «%1»: %2.").arg(nativePath(path), reason));
    };
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        // libzip checks the entry's CRC when it reaches the end.
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), zip_uint64_t(buffer.size()));
        if (read < 0)
            throw damaged(zip_file_strerror(entry.get()));
        if (read == 0)
            break;
        if (out.write(buffer.constData(), read) != read)
            throw writeFailed(out.errorString());
    }
    if (!out.flush())
        throw writeFailed(out.errorString());
    // The file is renamed over the database next: after a power cut it must not be the one lost.
    if (::fsync(out.handle()) != 0)
        throw writeFailed(QString::fromLocal8Bit(std::strerror(errno)));
    out.close();

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip.get(), zip_uint64_t(index), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFREG)
        return mode_t((attributes >> 16) & 0777);
    return std::nullopt;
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
// them up for sharing, else those the archive stored with the database.
std::optional<mode_t> restoredMode(const QString& target, std::optional<mode_t> archived)
{
    struct stat replaced {};
    if (::stat(QFile::encodeName(target).constData(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        return replaced.st_mode & 0777;
    return archived;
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
        result.tables = copyDatabase(unpacked, target, progress);
        return result;
    }

    checkNewFileTarget(target, true);
    // Refused before the work of unpacking; putInPlace() asks again right before replacing.
    if (QFileInfo::exists(target))
        checkNotInUse(target);
    const QString temporary = temporaryPathBeside(target);
    try {
        const std::optional<mode_t> archivedMode = unpackDatabase(archive, temporary);
        result.tables = checkDatabase(temporary, archive);
        const std::optional<mode_t> mode = restoredMode(target, archivedMode);
        if (mode && ::chmod(QFile::encodeName(temporary).constData(), *mode) != 0)
            throw DbError(QObject::tr("Не удалось задать права доступа временному файлу «%1»: %2.")
                              .arg(nativePath(temporary), QString::fromLocal8Bit(std::strerror(errno))));
        result.backupPath = putInPlace(temporary, target, true);
    } catch (...) {
        removeTemporary(temporary);
        throw;
    }
    return result;
}
