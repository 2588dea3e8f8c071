#include "TargetFile.h"

#include "db/DbError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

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

} // namespace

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
    QString path;
    do {
        path = info.absoluteDir().filePath(QStringLiteral(".%1.new-%2")
                                               .arg(info.fileName())
                                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    } while (QFileInfo::exists(path));
    return path;
}

// Renames the finished file to target. An existing target is first kept as a backup (a
// second name for the same file where the file system allows, a copy otherwise) and then
// replaced in one step. Returns the backup's path, empty when there was nothing to keep.
QString putInPlace(const QString& temporary, const QString& target, bool replaceExisting)
{
    QString backup;
    std::error_code error;
    if (QFileInfo::exists(target)) {
        if (!replaceExisting)
            throw DbError(QObject::tr("Файл «%1» уже существует.").arg(nativePath(target)));
        backup = backupPathFor(target);
        std::filesystem::create_hard_link(fsPath(target), fsPath(backup), error);
        if (error && !QFile::copy(target, backup))
            throw DbError(QObject::tr("Не удалось сохранить прежний файл «%1» как «%2».")
                              .arg(nativePath(target), nativePath(backup)));
        error.clear();
        std::filesystem::rename(fsPath(temporary), fsPath(target), error);
    } else if (!QFile::rename(temporary, target)) {
        // Unlike rename(2), this never replaces a file that appeared there meanwhile.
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
