/*
 * Holds the rows of one table, or of one statement, in memory and edits them through a Connection,
 * with a current row, begin and end flags and an edit buffer. open() reads every row in key order
 * into a RowStore and builds one Field per column; after that, moves, sorts and searches run on
 * the store alone. edit(), insert() and append() fill m_buffer, and post() writes it to the update
 * table inside Connection::attempt before it copies the buffer into the store. Data sets joined by
 * shareRowsWith() reuse each other's unchanged row storage and hear of each post and delete
 * through takeStored(), takeNew() and takeRemoved(). Each change is framed by a pair of signals
 * (about-to and done) so views can follow it.
 */
#include "db/DataSet.h"

#include "common/DateText.h"
#include "common/Utf8Reading.h"
#include "db/Connection.h"
#include "db/DbError.h"
#include "db/RowOrder.h"

#include <QScopeGuard>

#include <algorithm>

namespace {

// Default column widths follow the values of the first rows.
constexpr int kWidthSampleRows = 256;
// Widths count QString code units and are clamped: a column named with 7 characters whose longest
// sampled value has 55 gets 40, and a column of 1-character values gets 4.
constexpr int kMinDisplayWidth = 4;
constexpr int kMaxDisplayWidth = 40;

// A character as names are matched by their beginning: letter case folded, ё read as е.
char32_t matchFolded(char32_t c)
{
    // Folding comes first, so a capital Ё folds to ё and is then read as е.
    const char32_t folded = QChar::toCaseFolded(c);
    return folded == 0x451 ? 0x435 : folded;
}

// Whether UTF-8 text begins with the folded characters.
bool beginsWith(const char* utf8, std::size_t size, const std::vector<char32_t>& folded)
{
    // The loop never moves p itself; it relies on nextUtf8Char to step past each character. An
    // empty prefix matches any text, and text that ends before the prefix does not match.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    for (const char32_t wanted : folded) {
        if (p == end || matchFolded(nextUtf8Char(p, end)) != wanted)
            return false;
    }
    return true;
}

} // namespace

// Nothing is read until open().
DataSet::DataSet(Connection* connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
}

DataSet::~DataSet() = default;

void DataSet::setTableName(const QString& table)
{
    // Closing first keeps rows and fields from outliving the source they were read from.
    close();
    m_tableName = table;
}

void DataSet::setSql(const QString& sql)
{
    close();
    m_sql = sql;
    // Parameters are dropped with the old statement, so setParameters() has to follow setSql().
    m_parameters.clear();
}

void DataSet::setParameters(const QVariantList& values)
{
    m_parameters = values;
}

void DataSet::setUpdateTable(const QString& table)
{
    m_updateTable = table;
}

QString DataSet::updateTable() const
{
    // A table data set writes to its own table; a statement data set writes only where
    // setUpdateTable() points, and with neither set canModify() is false.
    return m_tableName.isEmpty() ? m_updateTable : m_tableName;
}

void DataSet::setBeforePost(std::function<void(DataSet&)> check)
{
    m_beforePost = std::move(check);
}

bool DataSet::canModify() const
{
    return isActive() && !updateTable().isEmpty();
}

QString DataSet::sourceSql() const
{
    // A table is read whole; otherwise the statement runs as given, with m_parameters.
    if (!m_tableName.isEmpty())
        return QStringLiteral("SELECT * FROM %1").arg(m_connection->quoteTable(m_tableName));
    return m_sql;
}

QString DataSet::componentError(const char* text) const
{
    const QString message = QString::fromUtf8(text);
    // The data set's object name, when it has one, leads the message so the operator can tell
    // which data set failed.
    return objectName().isEmpty() ? message : objectName() + QStringLiteral(": ") + message;
}

void DataSet::checkActive() const
{
    if (!isActive())
        throw DbError(componentError("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkEditing() const
{
    if (!isEditing())
        throw DbError(componentError("Dataset not in edit or insert mode"));
}

void DataSet::checkCanModify() const
{
    if (!canModify())
        throw DbError(componentError("Cannot modify a read-only dataset"));
}

// ---- opening and closing ----

void DataSet::open()
{
    // Opening an open data set does nothing.
    if (isActive())
        return;
    if (m_tableName.isEmpty() && m_sql.isEmpty())
        throw DbError(componentError("No SQL statement available"));
    // The table check, the key check and the read all run inside attempt(), so after a cut
    // connection they are all run again together.
    m_connection->open();
    RowStore rows;
    QStringList columns;
    m_connection->attempt([&] {
        if (!m_tableName.isEmpty() && !m_connection->hasTable(m_tableName))
            throw DbError(
                QStringLiteral("В базе данных «%1» нет таблицы «%2».").arg(m_connection->displayName(), m_tableName));
        // Rows are changed and deleted by their key: a key that repeats would change several at once.
        if (!m_tableName.isEmpty() && !m_connection->dialect().hasUniqueKey(m_connection->database(), m_tableName))
            throw DbError(QStringLiteral("«%1» не является базой данных программы: в таблице «%2» первый столбец не "
                                         "является ключом — целым числом, своим у каждой записи. Такие данные "
                                         "переносят в новую базу командой velmora-db copy (из базы SQLite или "
                                         "PostgreSQL) или velmora-db import (из базы Microsoft Access).")
                              .arg(m_connection->displayName(), m_tableName));
        // A run repeated after a cut starts again from an empty store instead of adding to what
        // the first run read.
        rows.clear();
        columns = readResult(rows);
    });
    // State changes only after the read has succeeded, so a throw leaves the data set closed and
    // unchanged.
    emit aboutToReset();
    buildFields(columns);
    m_rows = std::move(rows);
    m_sortField = -1;
    m_state = State::Browse;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    computeDisplayWidths();
    emit reset();
    emit activeChanged(true);
    emit stateChanged();
    emit currentRowChanged(m_current);
}

// A data set is never its own source. The list is replaced, not extended, and a source that has
// been destroyed is skipped later through its QPointer.
void DataSet::shareRowsWith(const QList<DataSet*>& others)
{
    m_rowSources.clear();
    for (DataSet* other : others) {
        if (other != this)
            m_rowSources.append(other);
    }
}

QStringList DataSet::readResult(RowStore& rows) const
{
    // Rows already held (the ones a refresh replaces, or another data set's) are shared when
    // they come back unchanged; best from a store in key order, which the rows come in.
    std::vector<const RowStore*> held;
    // Candidates are the data set's own rows, then each active, non-empty source in turn. If the
    // own rows were sorted by a column but a source's are still in key order, the source's store
    // is the one shared; with no candidates nothing is shared.
    if (!m_rows.isEmpty())
        held.push_back(&m_rows);
    for (const QPointer<DataSet>& other : m_rowSources) {
        if (other && other->isActive() && !other->m_rows.isEmpty())
            held.push_back(&other->m_rows);
    }
    const auto inKeyOrder = std::find_if(held.begin(), held.end(), [](const RowStore* s) { return s->keysAscend(); });
    rows.shareRowsOf(inKeyOrder != held.end() ? *inKeyOrder : held.empty() ? nullptr : held.front());
    // Sharing ends when the read ends, whether it returns or throws.
    const auto stopSharing = qScopeGuard([&rows] { rows.shareRowsOf(nullptr); });
    // Rows come in key order (the first column), whatever order the database would give them in.
    QStringList columns =
        m_connection->dialect().readRowsInKeyOrder(m_connection->database(), sourceSql(), m_parameters, rows);
    // A statement that yields no columns cannot make a data set, because the first column is its
    // key.
    if (columns.isEmpty())
        throw DbError(componentError("Query returned no columns"));
    return columns;
}

void DataSet::buildFields(const QStringList& columns)
{
    m_fields.clear();
    // The last argument is true only for the first column, the one that holds each row's key.
    for (int i = 0; i < columns.size(); ++i)
        m_fields.push_back(std::make_unique<Field>(this, i, columns[i], i == 0));
}

void DataSet::computeDisplayWidths()
{
    // Records whether any rows took part, so measureFirstRows() knows whether the widths still
    // rest on column names alone.
    m_widthsFromRows = !m_rows.isEmpty();
    QVector<int> widths(fieldCount(), kMinDisplayWidth);
    // Only the first 256 rows are sampled, so wide values further down never widen a column.
    const int sample = std::min(recordCount(), kWidthSampleRows);
    for (int f = 0; f < fieldCount(); ++f)
        widths[f] = std::max<int>(widths[f], int(m_fields[f]->fieldName().size()));
    for (int row = 0; row < sample; ++row) {
        for (int f = 0; f < fieldCount(); ++f)
            widths[f] = std::max<int>(widths[f], int(m_rows.value(row, f).toString().size()));
    }
    for (int f = 0; f < fieldCount(); ++f)
        m_fields[f]->setDisplayWidth(std::min(widths[f], kMaxDisplayWidth));
}

void DataSet::measureFirstRows()
{
    // Widths are measured from rows only once, when a data set that opened empty gains a row; a
    // lone new row still being inserted has no values yet and is skipped.
    if (m_widthsFromRows || m_rows.isEmpty() || (recordCount() == 1 && m_state == State::Insert))
        return;
    computeDisplayWidths();
    emit displayWidthsChanged();
}

// Closing drops fields, rows and the pending edit without writing anything; an insert or edit in
// progress is lost.
void DataSet::close()
{
    if (!isActive())
        return;
    emit aboutToReset();
    m_state = State::Inactive;
    m_fields.clear();
    m_rows.clear();
    m_buffer.clear();
    m_original.clear();
    m_changed.clear();
    m_modified = false;
    m_insertRow = -1;
    m_current = -1;
    m_bof = m_eof = true;
    m_sortField = -1;
    emit reset();
    emit activeChanged(false);
    emit stateChanged();
    emit currentRowChanged(-1);
}

void DataSet::setActive(bool active)
{
    if (active)
        open();
    else
        close();
}

// ---- moving ----

void DataSet::settle()
{
    // The editors' typed text is collected first, so m_modified also counts what is still sitting
    // in an editor. A modified row is posted and an unmodified one cancelled, so an empty new row
    // disappears. If post throws, the move that called settle() stops and the edit stays pending.
    if (!isEditing())
        return;
    updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void DataSet::setCurrent(int row)
{
    // Listeners hear of the current row only when it really changes.
    if (m_current == row)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

void DataSet::first()
{
    checkActive();
    settle();
    // On an empty data set both flags are set and there is no current row.
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void DataSet::last()
{
    checkActive();
    settle();
    m_bof = m_rows.isEmpty();
    m_eof = true;
    // On an empty data set this sets the current row to -1.
    setCurrent(recordCount() - 1);
}

void DataSet::next()
{
    checkActive();
    settle();
    m_bof = false;
    // At the last row the current row stays put and only the end flag is set.
    if (m_current + 1 < recordCount()) {
        m_eof = false;
        setCurrent(m_current + 1);
    } else {
        m_eof = true;
    }
}

void DataSet::prior()
{
    checkActive();
    settle();
    m_eof = false;
    // At the first row the current row stays put and only the begin flag is set.
    if (m_current > 0) {
        m_bof = false;
        setCurrent(m_current - 1);
    } else {
        m_bof = true;
    }
}

void DataSet::moveTo(int row)
{
    checkActive();
    // Moving onto the current row keeps a pending edit pending.
    if (row == m_current)
        return;
    const int rowsBefore = recordCount();
    // The pending row has to be read before settle(), because a cancel resets m_insertRow.
    const int pendingRow = m_state == State::Insert ? m_insertRow : -1;
    settle();
    // Dropping a new row above the target shifts the target up by one.
    if (recordCount() < rowsBefore && pendingRow >= 0 && row > pendingRow)
        --row;
    row = std::clamp(row, 0, recordCount() - 1);
    m_bof = m_eof = false;
    setCurrent(row);
}

// ---- editing ----

void DataSet::startNewRow(int position)
{
    // The placeholder row gets the current position, and the buffer starts with a null in every
    // field and no field marked as changed.
    emit rowAboutToBeInserted(position);
    m_rows.insertPlaceholder(position);
    m_insertRow = position;
    m_buffer = Row(fieldCount());
    m_changed = QVector<bool>(fieldCount(), false);
    // m_current is set directly so that the current-row signal follows rowInserted, after views
    // know the row exists.
    m_current = position;
    setState(State::Insert);
    emit rowInserted(position);
    emit currentRowChanged(position);
}

void DataSet::insert()
{
    checkActive();
    settle();
    checkCanModify();
    // A new row goes in at the current row, or at row 0 when there is no current row.
    startNewRow(std::max(m_current, 0));
}

void DataSet::append()
{
    checkActive();
    settle();
    checkCanModify();
    startNewRow(recordCount());
}

void DataSet::edit()
{
    if (isEditing())
        return;
    checkActive();
    if (m_rows.isEmpty()) {
        // An empty data set has no row to edit, so a new row is started instead.
        insert();
        return;
    }
    checkCanModify();
    // m_original keeps the values read, which post() compares against and uses in its WHERE
    // clause.
    m_buffer = m_rows.row(m_current, fieldCount());
    m_original = m_buffer;
    m_changed = QVector<bool>(fieldCount(), false);
    setState(State::Edit);
}

void DataSet::setState(State state)
{
    // Every state change clears m_modified.
    m_state = state;
    m_modified = false;
    emit stateChanged();
}

bool DataSet::fieldChanged(int field) const
{
    // Called only as a bounds check; it throws for an index outside the fields.
    fields(field);
    if (!isEditing() || !m_changed.value(field))
        return false;
    // During an insert a field counts once it has been set; during an edit it must also differ
    // from the value read.
    return m_state == State::Insert || m_buffer.value(field) != m_original.value(field);
}

void DataSet::setFieldValue(int field, const QVariant& value)
{
    checkEditing();
    Field* target = fields(field);
    if (target->readOnly())
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(target->fieldName()));
    // Nothing reaches the database or the store here; only the buffer changes.
    m_buffer[field] = value;
    m_changed[field] = true;
    m_modified = true;
    emit rowChanged(m_current);
}

void DataSet::updateRecord()
{
    checkEditing();
    // Editors listening for collectPending push typed text into the buffer through setFieldValue
    // before the buffer is read.
    emit collectPending();
}

void DataSet::post()
{
    checkActive();
    updateRecord();
    checkCanModify();
    // The check may throw, which stops the post and leaves the edit pending.
    if (m_beforePost)
        m_beforePost(*this);
    QList<int> written;
    // Field 0, the key, is never written. The list is built before posting because both
    // postInsert() and postEdit() set the state to Browse, after which the Insert test would fail.
    for (int f = 1; f < fieldCount(); ++f) {
        if (m_changed[f] && (m_state == State::Insert || m_buffer[f] != m_original[f]))
            written.append(f);
    }
    const bool inserting = m_state == State::Insert;
    if (inserting)
        postInsert();
    else
        postEdit();
    emit rowChanged(m_current);
    measureFirstRows();
    // Read after the post, so a new row already carries the key the database gave it.
    const qint64 key = m_rows.key(m_current);
    for (const QPointer<DataSet>& other : m_rowSources) {
        if (!other || !other->isActive())
            continue;
        if (inserting)
            other->takeNew(*this, key);
        else if (!written.isEmpty())
            other->takeStored(*this, key, written);
    }
}

void DataSet::postInsert()
{
    QStringList columns;
    QVariantList values;
    // Only fields the operator set are named in the insert.
    for (int f = 1; f < fieldCount(); ++f) {
        if (m_changed[f]) {
            columns.append(m_fields[f]->fieldName());
            values.append(m_buffer[f]);
        }
    }
    // On a server the new row's key is taken before the insert: run again after a cut connection,
    // the insert first looks for its row by that key, so it is stored once whatever the cut lost.
    // Elsewhere an insert is not run a second time: a second would add the row twice.
    const Dialect& dialect = m_connection->dialect();
    const QString keyColumn = m_fields.front()->fieldName();
    const bool serverKeys = Dialect::isServerTarget(m_connection->target());
    qint64 reserved = 0;
    qint64 key = 0;
    m_connection->attempt(
        [&] {
            QSqlDatabase db = m_connection->database();
            // A reserved key survives a repeated run: if the first run reserved 57 and the
            // connection was cut after the insert, the second run finds row 57 and does not insert
            // it again, and key is still 57.
            if (serverKeys && reserved == 0)
                reserved = dialect.reserveKey(db, updateTable(), keyColumn);
            // Off a server, or if reserveKey gives 0, insertRow supplies the key. Such work runs
            // once, so a cut reports the action as not done.
            if (reserved == 0) {
                key = dialect.insertRow(db, updateTable(), keyColumn, columns, values);
                return;
            }
            const QString stored =
                QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?")
                    .arg(m_connection->quoteTable(updateTable()), m_connection->quoteField(keyColumn));
            if (!m_connection->exec(stored, {reserved}).next())
                dialect.insertRow(db, updateTable(), keyColumn, QStringList{keyColumn} + columns,
                                  QVariantList{reserved} + values);
            key = reserved;
        },
        serverKeys ? Connection::Repeat::Yes : Connection::Repeat::No);
    m_buffer[0] = key;
    // The placeholder row becomes a stored row under its new key.
    m_rows.set(m_insertRow, key, m_buffer);
    m_insertRow = -1;
    setState(State::Browse);
}

void DataSet::postEdit()
{
    QStringList assignments;
    QStringList conditions;
    QStringList written;
    QVariantList newValues;
    QVariantList oldValues;
    // Only fields that really changed are set and checked, so a field another workplace changed in
    // the meantime is left as it is if it was not edited here.
    for (int f = 1; f < fieldCount(); ++f) {
        if (!m_changed[f] || m_buffer[f] == m_original[f])
            continue;
        const QString column = m_connection->quoteField(m_fields[f]->fieldName());
        assignments.append(column + QStringLiteral(" = ?"));
        written.append(m_connection->dialect().nullSafeEquals(column));
        newValues.append(m_buffer[f]);
        // A text that is not valid UTF-8 (written by another program) would not survive being made
        // a string and back: the row is found by the bytes it holds.
        const RowStore::Cell stored = m_rows.cell(m_current, f);
        if (stored.kind == RowStore::Cell::Text &&
            !QByteArray::fromRawData(stored.bytes, qsizetype(stored.size)).isValidUtf8()) {
            conditions.append(m_connection->dialect().sameBytes(column));
            oldValues.append(QByteArray(stored.bytes, qsizetype(stored.size)));
            continue;
        }
        conditions.append(m_connection->dialect().nullSafeEquals(column));
        oldValues.append(m_original[f]);
    }
    const qint64 key = m_rows.key(m_current);
    if (!assignments.isEmpty()) {
        // The old values in the WHERE clause keep a change made meanwhile on another
        // workplace from being overwritten without anyone noticing.
        conditions.prepend(m_connection->quoteField(m_fields.front()->fieldName()) + QStringLiteral(" = ?"));
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(m_connection->quoteTable(updateTable()), assignments.join(QStringLiteral(", ")),
                                     conditions.join(QStringLiteral(" AND ")));
        // Run a second time after a cut connection (or after a statement stopped while it waited),
        // the change may find the row already holding what it writes: the first run took effect.
        const QString check =
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? AND %3")
                .arg(m_connection->quoteTable(updateTable()), m_connection->quoteField(m_fields.front()->fieldName()),
                     written.join(QStringLiteral(" AND ")));
        m_connection->attempt([&] {
            QSqlQuery query = m_connection->exec(sql, newValues + QVariantList{key} + oldValues);
            // No row changed and no row already holding the new values means another workplace
            // changed or deleted it. If the row already holds what is written, the work counts as
            // done.
            if (query.numRowsAffected() == 0 && !m_connection->exec(check, QVariantList{key} + newValues).next())
                throw DbError(QStringLiteral(
                    "Запись не сохранена: её уже изменили или удалили на другом рабочем месте. Ваши изменения "
                    "остались на экране. Отмените правку и обновите данные, чтобы увидеть запись такой, "
                    "какая она сейчас в базе."));
        });
    }
    // With no field really changed no statement runs, but the edit still ends and the buffer is
    // stored.
    m_rows.set(m_current, key, m_buffer);
    setState(State::Browse);
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    // Cancelling a new row removes its placeholder; cancelling an edit just drops the buffer,
    // since the store still holds the values read.
    if (m_state == State::Insert) {
        // The row stops being pending before anyone hears of its removal, so a
        // listener that moves the data set meanwhile cannot settle it a second time.
        const int row = m_insertRow;
        m_state = State::Browse;
        m_modified = false;
        m_insertRow = -1;
        emit rowAboutToBeRemoved(row);
        m_rows.remove(row);
        // The row that followed takes its place; if the removed row was the last, the one before
        // does. On an empty data set this gives -1.
        m_current = std::min(row, recordCount() - 1);
        emit stateChanged();
        emit rowRemoved(row);
        emit currentRowChanged(m_current);
    } else {
        setState(State::Browse);
        emit rowChanged(m_current);
    }
}

void DataSet::remove()
{
    checkActive();
    if (m_state == State::Insert) {
        // A new row not yet stored needs no delete statement, so it is only dropped.
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        throw DbError(componentError("Cannot perform this operation on an empty dataset"));
    checkCanModify();
    const qint64 key = m_rows.key(m_current);
    // A row already deleted on another workplace is gone either way.
    m_connection->attempt([&] {
        m_connection->exec(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                .arg(m_connection->quoteTable(updateTable()), m_connection->quoteField(m_fields.front()->fieldName())),
            {key});
    });
    const int row = m_current;
    // A pending edit of the deleted row is dropped, not posted.
    if (m_state == State::Edit)
        setState(State::Browse);
    emit rowAboutToBeRemoved(row);
    m_rows.remove(row);
    m_current = std::min(row, recordCount() - 1);
    m_bof = m_eof = m_rows.isEmpty();
    emit rowRemoved(row);
    emit currentRowChanged(m_current);
    // Each active source drops the same key from its rows.
    for (const QPointer<DataSet>& other : m_rowSources) {
        if (other && other->isActive())
            other->takeRemoved(key);
    }
}

// ---- what the data sets sharing rows wrote ----

void DataSet::takeStored(const DataSet& writer, qint64 key, const QList<int>& writerFields)
{
    // Only a data set with the same update table takes the values.
    if (writer.updateTable() != updateTable())
        return;
    const int row = m_rows.findKey(key);
    if (row < 0)
        return;
    Row values = m_rows.row(row, fieldCount());
    const bool pendingHere = m_state == State::Edit && row == m_current;
    for (const int writerField : writerFields) {
        // Fields are matched by name, ignoring case, so a writer with fewer or reordered columns
        // still updates the matching ones; the writer's buffer holds what it wrote.
        const Field* field = findField(writer.fields(writerField)->fieldName());
        if (!field)
            continue;
        const int f = field->index();
        const QVariant& value = writer.m_buffer.value(writerField);
        values[f] = value;
        // A row being edited here takes what was written into the fields it has not changed; a
        // field changed on both sides keeps the value read, so that its save meets the change.
        if (pendingHere && !m_changed.value(f)) {
            // Example: this data set edits field 3 while the writer changes fields 2 and 3. Field
            // 2 is taken into the buffer and the original, while field 3 keeps the value read, so
            // this data set's post finds the conflict.
            m_buffer[f] = value;
            m_original[f] = value;
        }
    }
    m_rows.set(row, key, values);
    emit rowChanged(row);
}

void DataSet::takeNew(const DataSet& writer, qint64 key)
{
    // A search result holds the rows it found; only a data set of the whole table gains the row.
    if (m_tableName.isEmpty() || m_tableName != writer.updateTable() || m_rows.findKey(key) >= 0)
        return;
    Row values(fieldCount());
    for (int f = 0; f < fieldCount(); ++f) {
        if (const Field* field = writer.findField(m_fields[f]->fieldName()))
            values[f] = writer.m_buffer.value(field->index());
    }
    const int row = recordCount();
    emit rowAboutToBeInserted(row);
    m_rows.append(key, values);
    // The current row moves only if the data set had none.
    if (m_current < 0) {
        m_current = row;
        m_bof = m_eof = false;
    }
    emit rowInserted(row);
    emit currentRowChanged(m_current);
    measureFirstRows();
}

void DataSet::takeRemoved(qint64 key)
{
    const int row = m_rows.findKey(key);
    if (row < 0)
        return;
    // The operator deleted the student elsewhere in the program: a change pending here on him goes with him.
    if (m_state == State::Edit && row == m_current)
        setState(State::Browse);
    emit rowAboutToBeRemoved(row);
    m_rows.remove(row);
    // Example: current row 5 and row 3 removed gives 4. With 5 rows, current 4, and row 4 removed,
    // the count becomes 4 and current becomes 3.
    if (m_insertRow > row)
        --m_insertRow;
    if (m_current > row || m_current >= recordCount())
        --m_current;
    m_bof = m_eof = m_rows.isEmpty();
    emit rowRemoved(row);
    emit currentRowChanged(m_current);
}

void DataSet::refresh()
{
    checkActive();
    settle();
    // The rows on screen stay as they are until the new ones have been read in full.
    RowStore rows;
    m_connection->attempt([&] {
        rows.clear();
        // Fields are not rebuilt: the new rows go under the columns built at open(), and the
        // returned names are not used.
        readResult(rows);
    });
    const int oldRow = m_current;
    const qint64 oldKey = oldRow >= 0 ? m_rows.key(oldRow) : 0;
    emit aboutToReset();
    m_rows = std::move(rows);
    // The rows arrive in key order, so any column sort is forgotten.
    m_sortField = -1;
    // The current row follows its key. If the key is gone, the same position is kept, clamped to
    // the new count.
    int row = oldRow >= 0 ? m_rows.findSortedKey(oldKey) : -1;
    if (row < 0 && !m_rows.isEmpty())
        row = std::clamp(oldRow, 0, recordCount() - 1);
    m_current = row;
    m_bof = m_eof = m_rows.isEmpty();
    emit reset();
    emit currentRowChanged(m_current);
    measureFirstRows();
}

bool DataSet::locate(const QString& fieldName, const QVariant& value)
{
    checkActive();
    settle();
    // An unknown field name throws; a value not found leaves the data set where it was, after
    // settle().
    const int row = m_rows.find(fieldByName(fieldName)->index(), value);
    if (row < 0)
        return false;
    m_bof = m_eof = false;
    setCurrent(row);
    return true;
}

std::vector<int> DataSet::rowsBeginningWith(int field, const QString& prefix) const
{
    checkActive();
    fields(field);
    std::vector<char32_t> folded;
    // The prefix is folded the same way as the texts, so a search in capitals finds rows written
    // in small letters, and ё finds е.
    for (const char32_t c : prefix.toUcs4())
        folded.push_back(matchFolded(c));
    std::vector<int> rows;
    for (int row = 0; row < recordCount(); ++row) {
        // Texts are matched in place, without making a string of every row's value.
        const RowStore::Cell cell = m_rows.cell(row, field);
        // The row being edited is read from the buffer through value(), so the search sees what
        // was typed.
        if (cell.kind == RowStore::Cell::Text && !(isEditing() && row == m_current)) {
            if (beginsWith(cell.bytes, cell.size, folded))
                rows.push_back(row);
            continue;
        }
        const QVariant value = this->value(row, field);
        // Null values never match, even for an empty prefix.
        if (value.isNull())
            continue;
        const QByteArray text = value.toString().toUtf8();
        if (beginsWith(text.constData(), std::size_t(text.size()), folded))
            rows.push_back(row);
    }
    return rows;
}

// ---- order ----

void DataSet::sortBy(int field, Qt::SortOrder order)
{
    checkActive();
    fields(field);
    settle();
    // Columns holding dates in the stored text format are compared as dates.
    reorder(RowOrder::byColumn(m_rows, field, order, RowOrder::DateReader(storedDateFormat())), field, order);
}

void DataSet::clearSort()
{
    checkActive();
    settle();
    // Sorting back by key restores the order in which the rows were read.
    reorder(RowOrder::byKey(m_rows), -1, Qt::AscendingOrder);
}

void DataSet::reorder(const std::vector<int>& order, int field, Qt::SortOrder sortOrder)
{
    // order lists old row indexes by new position; newRowOf is its inverse. For {2,0,1}, newRowOf
    // is {1,2,0}, so current row 0 becomes 1.
    std::vector<int> newRowOf(order.size());
    for (std::size_t position = 0; position < order.size(); ++position)
        newRowOf[std::size_t(order[position])] = int(position);
    // The current row and any pending edit follow their row to its new position.
    emit aboutToReorder();
    m_rows.reorder(order);
    if (m_current >= 0)
        m_current = newRowOf[std::size_t(m_current)];
    m_bof = m_eof = m_rows.isEmpty();
    m_sortField = field;
    m_sortOrder = sortOrder;
    emit reordered(newRowOf);
    emit currentRowChanged(m_current);
}

// ---- fields and values ----

Field* DataSet::fields(int index) const
{
    // Callers also use this only to check an index, ignoring the Field returned.
    if (index < 0 || index >= fieldCount())
        throw DbError(componentError("List index out of bounds (%1)").arg(index));
    return m_fields[index].get();
}

Field* DataSet::findField(const QString& name) const
{
    for (const auto& field : m_fields) {
        // The first field whose name matches, ignoring case, is the one found.
        if (field->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field.get();
    }
    return nullptr;
}

Field* DataSet::fieldByName(const QString& name) const
{
    if (Field* field = findField(name))
        return field;
    throw DbError(componentError("Field '%1' not found").arg(name));
}

QVariant DataSet::value(int row, int field) const
{
    // A row or field out of range gives a null QVariant, not a throw.
    if (row < 0 || row >= recordCount() || field < 0 || field >= fieldCount())
        return {};
    // The row being edited or inserted shows its buffer.
    if (isEditing() && row == m_current)
        return m_buffer.value(field);
    return m_rows.value(row, field);
}

QVariant DataSet::currentValue(int field) const
{
    fields(field);
    return value(m_current, field);
}

QByteArray DataSet::currentUtf8(int field) const
{
    fields(field);
    // While editing, the buffer's text is encoded to UTF-8 and a null gives an empty array;
    // otherwise the text comes from the row store.
    if (isEditing()) {
        const QVariant edited = m_buffer.value(field);
        return edited.isNull() ? QByteArray() : edited.toString().toUtf8();
    }
    return m_rows.utf8(m_current, field);
}
