#include "service/Archive.h"

#include "common/OperatorError.h"
#include "db/Connection.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

constexpr int kProgressDelayMs = 700;
// An unfinished archive that libzip was writing (its name is the archive's and six characters)
// is removed at once only while no archiving runs in the folder; else once it is this old.
constexpr qint64 kStaleAfterSeconds = 24 * 60 * 60;

// The consistent copy of the database waits under this hidden name until it is zipped.
const QString kCopyPrefix = QStringLiteral(".velmora-archive-");

// A copy of the database being archived is marked by a lock on its first byte for as long as
// its archiving runs, on this computer or another one sharing the folder. SQLite's own locks
// lie elsewhere in the file.
struct flock firstByte(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    return lock;
}

// Holds the mark on a copy while it lives.
class CopyInUse {
public:
    explicit CopyInUse(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC))
    {
        struct flock lock = firstByte(F_WRLCK);
        if (m_fd >= 0)
            ::fcntl(m_fd, F_OFD_SETLK, &lock);
    }
    ~CopyInUse()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CopyInUse(const CopyInUse&) = delete;
    CopyInUse& operator=(const CopyInUse&) = delete;

private:
    int m_fd;
};

// Whether an archiving still works on the copy; a copy that cannot be looked at counts as in use.
bool copyInUse(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct flock lock = firstByte(F_WRLCK);
    const bool looked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0;
    ::close(fd);
    return !looked || lock.l_type != F_UNLCK;
}

// Removes the program's own leftovers from the archive folder: copies of the database under
// their temporary name (with a journal) whose archiving no longer runs, as soon as they are
// found, since they hold the students' personal data; and unfinished archives that libzip was
// writing beside an archive. Files of any other name are never touched.
void removeLeftovers(const QString& folder)
{
    static const QRegularExpression copies(QStringLiteral("^\\.velmora-archive-[A-Za-z0-9]{6}\\.mdb(-journal)?$"));
    static const QRegularExpression unfinished(
        QStringLiteral("^Архив\\d\\d\\.\\d\\d\\.\\d{4}( перед загрузкой \\d\\d-\\d\\d-\\d\\d( "
                       "\\(\\d+\\))?)?\\.zip\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    bool archiving = false;
    const QFileInfoList found =
        dir.entryInfoList({kCopyPrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : found) {
        const QString name = entry.fileName();
        if (!copies.match(name).hasMatch() || name.endsWith(QLatin1String("-journal")))
            continue;
        if (copyInUse(entry.filePath())) {
            archiving = true;
            continue;
        }
        QFile::remove(entry.filePath());
        QFile::remove(entry.filePath() + QStringLiteral("-journal"));
    }
    // A journal whose copy is gone is left of a copy removed meanwhile.
    for (const QFileInfo& entry : dir.entryInfoList({kCopyPrefix + QStringLiteral("*-journal")},
                                                    QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QString copy = entry.filePath().chopped(int(QStringLiteral("-journal").size()));
        if (copies.match(entry.fileName()).hasMatch() && !QFileInfo::exists(copy))
            QFile::remove(entry.filePath());
    }
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleAfterSeconds);
    for (const QFileInfo& entry : dir.entryInfoList({QStringLiteral("Архив*.zip.*")}, QDir::Files | QDir::NoSymLinks)) {
        if (unfinished.match(entry.fileName()).hasMatch() && (!archiving || entry.lastModified().toUTC() < staleBefore))
            QFile::remove(entry.filePath());
    }
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString zipError(zip_t* archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

// The permissions the entry "Base.mdb" carries: those of the database file, so a restored
// copy is shared as the original was; a server's data gets those of an ordinary file.
mode_t entryMode(const Connection& connection)
{
    struct stat info {};
    if (!Dialect::isServerTarget(connection.target()) &&
        ::stat(QFile::encodeName(connection.target()).constData(), &info) == 0)
        return info.st_mode & 07777;
    return 0644;
}

// Adds the file as the entry "Base.mdb", replacing an entry of that name. libzip writes
// the archive to a temporary file and renames it, so a failure leaves the old archive whole.
void storeInZip(const QString& archivePath, const QString& file, mode_t mode)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString reason = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw OperatorError(QStringLiteral("Не удалось открыть архив «%1»: %2.").arg(native(archivePath), reason));
    }
    const auto fail = [&](const QString& reason) {
        zip_discard(archive);
        throw OperatorError(QStringLiteral("Не удалось записать архив «%1»: %2.").arg(native(archivePath), reason));
    };
    zip_source_t* source =
        zip_source_file(archive, QFile::encodeName(file).constData(), 0, -1); // -1: to the end of the file
    if (!source)
        fail(zipError(archive));
    const zip_int64_t index = zip_file_add(archive, "Base.mdb", source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail(zipError(archive));
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0)
        fail(zipError(archive));
    if (zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFREG | mode) << 16) != 0)
        fail(zipError(archive));
    if (zip_close(archive) != 0)
        fail(zipError(archive));
}

} // namespace

QString Archive::archivePath(const QString& folder, QDate day)
{
    return QDir(folder).filePath(QStringLiteral("Archiv/Архив%1.zip").arg(day.toString(QStringLiteral("dd.MM.yyyy"))));
}

namespace {

QString makeAt(const Connection& connection, const QString& path)
{
    const QString archiveFolder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(archiveFolder))
        throw OperatorError(QStringLiteral("Не удалось создать папку архивов «%1».").arg(native(archiveFolder)));

    removeLeftovers(archiveFolder);
    // The copy is taken into a new empty file beside the archive and removed afterwards, its
    // journal too, whatever happens.
    QTemporaryFile copy(QDir(archiveFolder).filePath(kCopyPrefix + QStringLiteral("XXXXXX.mdb")));
    if (!copy.open())
        throw OperatorError(QStringLiteral("Не удалось создать временный файл в папке «%1»: %2.")
                                .arg(native(archiveFolder), copy.errorString()));
    copy.close();
    const CopyInUse marked(copy.fileName());
    const auto removed = qScopeGuard([&copy] { QFile::remove(copy.fileName() + QStringLiteral("-journal")); });
    connection.dialect().snapshot(connection.target(), copy.fileName());
    // libzip gives the entry the permissions of the file it reads unless told otherwise, and
    // takes a mode equal to the replaced entry's as no change: the copy carries the mode too.
    const mode_t mode = entryMode(connection);
    if (::chmod(QFile::encodeName(copy.fileName()).constData(), mode) != 0)
        throw OperatorError(QStringLiteral("Не удалось записать архив «%1»: %2.")
                                .arg(native(path), QString::fromLocal8Bit(std::strerror(errno))));
    storeInZip(path, copy.fileName(), mode);
    return QFileInfo(path).absoluteFilePath();
}

template <class Make> QString showingProgress(const Make& make)
{
    QString result;
    std::optional<OperatorError> failure;
    QThread* worker = QThread::create([&] {
        try {
            result = make();
        } catch (const OperatorError& error) {
            failure = error;
        }
    });
    QProgressDialog progress(QStringLiteral("Архивация базы данных…"), QString(), 0, 0, QApplication::activeWindow());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(kProgressDelayMs);
    progress.setValue(0);
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    if (failure)
        throw *failure;
    return result;
}

} // namespace

QString Archive::make(const Connection& connection, const QString& folder, QDate day)
{
    return makeAt(connection, archivePath(folder, day));
}

QString Archive::makeBeforeLoad(const Connection& connection, const QString& folder, const QDateTime& when)
{
    const QString name =
        QStringLiteral("Архив%1 перед загрузкой %2")
            .arg(when.toString(QStringLiteral("dd.MM.yyyy")), when.toString(QStringLiteral("hh-mm-ss")));
    const QDir archives(QDir(folder).filePath(QStringLiteral("Archiv")));
    // Two loads within a second (on two workplaces sharing the folder) keep an archive each.
    QString path = archives.filePath(name + QStringLiteral(".zip"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = archives.filePath(QStringLiteral("%1 (%2).zip").arg(name).arg(n));
    return makeAt(connection, path);
}

QString Archive::makeBeforeLoadShowingProgress(const Connection& connection, const QString& folder,
                                               const QDateTime& when)
{
    return showingProgress([&] { return makeBeforeLoad(connection, folder, when); });
}

QString Archive::makeShowingProgress(const Connection& connection, const QString& folder, QDate day)
{
    return showingProgress([&] { return make(connection, folder, day); });
}
