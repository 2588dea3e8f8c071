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
#include <QSignalBlocker>
#include <QTemporaryFile>

#include <memory>
#include <optional>

namespace {

constexpr int kProgressStep = 2000;
constexpr int kProgressDelayMs = 1000;

// A new, uniquely named, empty file in the temporary folder, named like an unsaved workbook.
QString newReportFile()
{
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("Отчет-XXXXXX.xlsx")));
    file.setAutoRemove(false);
    if (!file.open())
        throw OperatorError(QStringLiteral("Не удалось создать файл книги во временной папке «%1»: %2.")
                                .arg(QDir::toNativeSeparators(QDir::tempPath()), file.errorString()));
    return file.fileName();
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
    checkFitsOnASheet(slot);
    const QString path = newReportFile();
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
