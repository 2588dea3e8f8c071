#include "export/PrintZapros.h"

#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "common/OperatorError.h"
#include "db/DataSet.h"
#include "export/RecordWriter.h"
#include "export/ReportWorkbook.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTemporaryFile>

#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <optional>

namespace {

constexpr int kProgressStep = 2000;
constexpr int kProgressDelayMs = 1000;

// Whether a file ends as a whole zip archive ends, with the record that closes its directory
// (and the comment that record announces). It is written last: a workbook cut short lacks it.
bool isWholeArchive(QFile& file)
{
    constexpr qint64 kEndRecord = 22;
    constexpr qint64 kMaxComment = 0xFFFF;
    const qint64 size = file.size();
    if (size < kEndRecord || !file.seek(std::max<qint64>(0, size - kEndRecord - kMaxComment)))
        return false;
    const QByteArray tail = file.readAll();
    // Searched from the end, where a workbook has it: the comment may hold the same bytes.
    for (qsizetype at = tail.size() - kEndRecord; at >= 0; --at) {
        if (!QByteArrayView(tail).sliced(at).startsWith("PK\x05\x06"))
            continue;
        const auto comment = qsizetype(quint8(tail[at + 20]) | quint8(tail[at + 21]) << 8);
        if (at + kEndRecord + comment == tail.size())
            return true;
    }
    return false;
}

// Removes what a print cut short (the program killed, the computer switched off) left in the
// folder: workbooks under the program's own name that no print is writing and that were never
// finished. Finished workbooks stay (the operator may still have one open), and so do files
// of any other name or owner.
void removeUnfinishedWorkbooks(const QDir& folder)
{
    static const QRegularExpression ours(QStringLiteral("^Отчет-[A-Za-z0-9]{6}\\.xlsx$"));
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("Отчет-*.xlsx")}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (!ours.match(entry.fileName()).hasMatch() || entry.ownerId() != ::getuid())
            continue;
        QFile file(entry.filePath());
        // A print that is writing the file (in another copy of the program) holds it locked.
        if (!file.open(QIODevice::ReadOnly) || ::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (!isWholeArchive(file))
            QFile::remove(entry.filePath());
    }
}

// A new, uniquely named, empty file in the temporary folder, named like an unsaved workbook,
// locked for as long as it is open: a print in another copy of the program leaves it alone.
// Were the lock refused, such a print could only remove the empty file, and libxlsxwriter
// makes it anew when it writes the workbook.
std::unique_ptr<QTemporaryFile> newReportFile()
{
    auto file = std::make_unique<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("Отчет-XXXXXX.xlsx")));
    file->setAutoRemove(false);
    if (!file->open())
        throw OperatorError(QStringLiteral("Не удалось создать файл книги во временной папке «%1»: %2.")
                                .arg(QDir::toNativeSeparators(QDir::tempPath()), file->errorString()));
    ::flock(file->handle(), LOCK_EX);
    return file;
}

void checkFitsOnASheet(const DataSet* slot)
{
    if (slot->isActive() && slot->recordCount() > ReportWorkbook::kMaxRecords)
        throw OperatorError(QStringLiteral("Найдено записей: %1, а лист книги вмещает не больше %2. "
                                           "Уточните условие поиска и напечатайте список частями.")
                                .arg(QLocale(QLocale::Russian).toString(slot->recordCount()),
                                     QLocale(QLocale::Russian).toString(ReportWorkbook::kMaxRecords)));
}

// Copies the slot's records into the workbook, from the first to the last.
void walk(DataSet* slot, ReportWorkbook& workbook)
{
    slot->first();
    const int count = slot->recordCount();
    QProgressDialog progress(QStringLiteral("Запись найденных студентов в книгу…"), QString(), 0, count,
                             QApplication::activeWindow());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(kProgressDelayMs);
    RecordWriter writer(workbook, ReportWorkbook::kFirstDataRow);
    {
        // The grid follows once at the end instead of repainting for every record.
        const QSignalBlocker quiet(slot);
        for (int pass = 0; pass < count; ++pass) {
            writer.add({slot->fields(1)->asUtf8(), slot->fields(2)->asUtf8(), slot->fields(3)->asUtf8(),
                        slot->fields(4)->asUtf8()});
            slot->next();
            if (pass % kProgressStep == 0)
                progress.setValue(pass);
        }
    }
    emit slot->currentRowChanged(slot->currentRow());
    writer.finish();
}

void openWorkbook(const QString& path)
{
    const QString failure = QStringLiteral("Не удалось открыть книгу: не найдена программа для электронных таблиц. "
                                           "Список сохранён в файле «%1».")
                                .arg(QDir::toNativeSeparators(path));
    if (!DocumentOpener::open(path, failure))
        throw OperatorError(failure);
}

} // namespace

void PrintZapros(DataSet* slot)
{
    // A row being edited is stored (or dropped) before any workbook exists, as the walk's first
    // move would; an answer or a refusal that keeps it pending then leaves nothing half made.
    slot->settle();
    checkFitsOnASheet(slot);
    removeUnfinishedWorkbooks(QDir::temp());
    const std::unique_ptr<QTemporaryFile> file = newReportFile();
    const QString path = file->fileName();
    std::unique_ptr<ReportWorkbook> created;
    try {
        created = std::make_unique<ReportWorkbook>(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    ReportWorkbook& workbook = *created;
    // Whatever was written before a failure is still opened for the operator.
    std::optional<OperatorError> failure;
    try {
        walk(slot, workbook);
    } catch (const OperatorError& error) {
        failure = error;
    }
    try {
        workbook.close();
    } catch (const OperatorError&) {
        // An unfinished workbook (often an empty file when the disk is full) opens as damaged.
        QFile::remove(path);
        throw;
    }
    if (!failure) {
        openWorkbook(path);
        return;
    }
    try {
        openWorkbook(path);
    } catch (const OperatorError& error) {
        MessageBoxes::showError(error.message());
    }
    throw *failure;
}
