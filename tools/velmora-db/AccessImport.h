#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

// Bringing a Microsoft Access database (Jet 3, Jet 4, ACCDB as far as libmdb reads it)
// over into a new Velmora database file.

struct AccessImportOptions {
    // Jet 3 files do not say how their text is encoded; an iconv name.
    QString jet3Charset = QStringLiteral("CP1251");
    // Replace an existing target, keeping it beside as a dated backup.
    bool replaceExisting = false;
};

struct ImportedTable {
    QString name;
    qint64 rows = 0;
    // Rows, among those, with no value but their AutoNumber.
    qint64 emptyRows = 0;
};

struct AccessImportResult {
    // Main, Gruppa and Rukov, in that order.
    QList<ImportedTable> tables;
    // Columns of the Access table Main that Velmora has no place for.
    QStringList skippedMainColumns;
    // Where the replaced target went; empty when nothing was replaced.
    QString backupPath;
};

// Called now and then while a table is read: rows done of the total.
using ImportProgress = std::function<void(const QString& table, qint64 done, qint64 total)>;

// Reads source and writes target atomically (a temporary file beside it, renamed at the
// end), never changing source. Throws DbError with a message for the operator, leaving
// nothing behind. libmdb reads source in a child process, which reports the progress: a
// damaged file that crashes libmdb is reported as damaged instead of ending the caller.
AccessImportResult importAccessDatabase(const QString& source, const QString& target,
                                        const AccessImportOptions& options = {}, const ImportProgress& progress = {});

// An Access Date/Time value: whole days from 1899-12-30 and, whatever the sign of the
// days, the fraction as the time of day.
struct AccessDateTime {
    QDate date;
    QTime time;
};
AccessDateTime accessDateTime(double stored);

// A Jet 4 text value as stored (UTF-16LE, or "compressed" after FF FE) in UTF-8. A surrogate
// without its other half becomes U+FFFD.
QByteArray jet4TextToUtf8(QByteArrayView stored);
