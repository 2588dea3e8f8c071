#include "db/DataSet.h"

#include "db/Connection.h"
#include "db/DbError.h"

#include <QSet>
#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

namespace {

constexpr int kChunkRows = 256;
constexpr int kMaxChunks = 64;
constexpr int kMinDisplayWidth = 4;
constexpr int kMaxDisplayWidth = 40;

} // namespace

DataSet::DataSet(Connection* connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
}

DataSet::~DataSet() = default;

void DataSet::setTableName(const QString& table)
{
    close();
    m_tableName = table;
}

void DataSet::setSql(const QString& sql)
{
    close();
    m_sql = sql;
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
    return m_tableName.isEmpty() ? m_updateTable : m_tableName;
}

bool DataSet::canModify() const
{
    return isActive() && !updateTable().isEmpty();
}

QString DataSet::sourceSql() const
{
    if (!m_tableName.isEmpty())
        return QStringLiteral("SELECT * FROM %1").arg(m_connection->quoteTable(m_tableName));
    return m_sql;
}

QString DataSet::componentError(const char* text) const
{
    const QString message = QString::fromUtf8(text);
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
    if (isActive())
        return;
    if (m_tableName.isEmpty() && m_sql.isEmpty())
        throw DbError(componentError("No SQL statement available"));
    m_connection->open();
    if (!m_tableName.isEmpty() && !m_connection->hasTable(m_tableName))
        throw DbError(
            QStringLiteral("В базе данных «%1» нет таблицы «%2».").arg(m_connection->displayName(), m_tableName));

    emit aboutToReset();
    try {
        buildFields();
        loadKeys();
    } catch (...) {
        m_fields.clear();
        m_keys.clear();
        emit reset();
        throw;
    }
    m_state = State::Browse;
    m_current = m_keys.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_keys.empty();
    computeDisplayWidths();
    emit reset();
    emit activeChanged(true);
    emit stateChanged();
    emit currentRowChanged(m_current);
}

void DataSet::buildFields()
{
    QSqlQuery query =
        m_connection->exec(QStringLiteral("SELECT * FROM (%1) AS q LIMIT 0").arg(sourceSql()), m_parameters);
    const QSqlRecord record = query.record();
    if (record.isEmpty())
        throw DbError(componentError("Query returned no columns"));
    m_rangeQuery.reset();
    m_fields.clear();
    for (int i = 0; i < record.count(); ++i)
        m_fields.push_back(std::make_unique<Field>(this, i, record.fieldName(i), i == 0));
}

void DataSet::loadKeys()
{
    const QString key = m_connection->quoteField(m_fields.front()->fieldName());
    QSqlQuery query = m_connection->exec(
        QStringLiteral("SELECT q.%1 FROM (%2) AS q ORDER BY q.%1").arg(key, sourceSql()), m_parameters);
    m_keys.clear();
    m_written.clear();
    forgetCachedRows();
    while (query.next())
        m_keys.push_back(query.value(0).toLongLong());
}

void DataSet::computeDisplayWidths()
{
    QVector<int> widths(fieldCount(), kMinDisplayWidth);
    const int sample = std::min(recordCount(), kChunkRows);
    for (int f = 0; f < fieldCount(); ++f)
        widths[f] = std::max<int>(widths[f], int(m_fields[f]->fieldName().size()));
    for (int row = 0; row < sample; ++row) {
        const Row* values = cachedRow(row);
        if (!values)
            break;
        for (int f = 0; f < fieldCount(); ++f)
            widths[f] = std::max<int>(widths[f], int(values->value(f).toString().size()));
    }
    for (int f = 0; f < fieldCount(); ++f)
        m_fields[f]->setDisplayWidth(std::min(widths[f], kMaxDisplayWidth));
}

void DataSet::close()
{
    if (!isActive())
        return;
    emit aboutToReset();
    m_state = State::Inactive;
    m_rangeQuery.reset();
    m_fields.clear();
    m_keys.clear();
    m_written.clear();
    forgetCachedRows();
    m_buffer.clear();
    m_original.clear();
    m_changed.clear();
    m_modified = false;
    m_insertRow = -1;
    m_current = -1;
    m_bof = m_eof = true;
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
    if (m_current == row)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

void DataSet::first()
{
    checkActive();
    settle();
    m_bof = true;
    m_eof = m_keys.empty();
    setCurrent(m_keys.empty() ? -1 : 0);
}

void DataSet::last()
{
    checkActive();
    settle();
    m_bof = m_keys.empty();
    m_eof = true;
    setCurrent(recordCount() - 1);
}

void DataSet::next()
{
    checkActive();
    settle();
    m_bof = false;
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
    if (row == m_current)
        return;
    const std::size_t rowsBefore = m_keys.size();
    const int pendingRow = m_state == State::Insert ? m_insertRow : -1;
    settle();
    // Dropping a new row above the target shifts the target up by one.
    if (m_keys.size() < rowsBefore && pendingRow >= 0 && row > pendingRow)
        --row;
    row = std::clamp(row, 0, recordCount() - 1);
    m_bof = m_eof = false;
    setCurrent(row);
}

// ---- editing ----

void DataSet::startNewRow(int position)
{
    emit rowAboutToBeInserted(position);
    m_keys.insert(m_keys.begin() + position, 0);
    m_insertRow = position;
    forgetCachedRows();
    m_buffer = Row(fieldCount());
    m_changed = QVector<bool>(fieldCount(), false);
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
    if (m_keys.empty()) {
        insert();
        return;
    }
    checkCanModify();
    const Row* row = readRow(m_current);
    m_buffer = *row;
    m_original = *row;
    m_changed = QVector<bool>(fieldCount(), false);
    setState(State::Edit);
}

void DataSet::setState(State state)
{
    m_state = state;
    m_modified = false;
    emit stateChanged();
}

void DataSet::setFieldValue(int field, const QVariant& value)
{
    checkEditing();
    Field* target = fields(field);
    if (target->readOnly())
        throw DbError(QStringLiteral("Field '%1' cannot be modified").arg(target->fieldName()));
    m_buffer[field] = value;
    m_changed[field] = true;
    m_modified = true;
    emit rowChanged(m_current);
}

void DataSet::updateRecord()
{
    checkEditing();
    emit collectPending();
}

void DataSet::post()
{
    checkActive();
    updateRecord();
    checkCanModify();
    if (m_state == State::Insert)
        postInsert();
    else
        postEdit();
    emit rowChanged(m_current);
}

void DataSet::postInsert()
{
    QStringList columns;
    QVariantList values;
    for (int f = 1; f < fieldCount(); ++f) {
        if (m_changed[f]) {
            columns.append(m_fields[f]->fieldName());
            values.append(m_buffer[f]);
        }
    }
    QSqlDatabase db = m_connection->database();
    const qint64 key =
        m_connection->dialect().insertRow(db, updateTable(), m_fields.front()->fieldName(), columns, values);
    Row written = m_buffer;
    written[0] = key;
    m_keys[m_insertRow] = key;
    m_written.insert(key, written);
    m_insertRow = -1;
    forgetCachedRows();
    setState(State::Browse);
}

void DataSet::postEdit()
{
    QStringList assignments;
    QStringList conditions;
    QVariantList newValues;
    QVariantList oldValues;
    for (int f = 1; f < fieldCount(); ++f) {
        if (!m_changed[f] || m_buffer[f] == m_original[f])
            continue;
        const QString column = m_connection->quoteField(m_fields[f]->fieldName());
        assignments.append(column + QStringLiteral(" = ?"));
        conditions.append(m_connection->dialect().nullSafeEquals(column));
        newValues.append(m_buffer[f]);
        oldValues.append(m_original[f]);
    }
    const qint64 key = m_keys[m_current];
    if (!assignments.isEmpty()) {
        // The old values in the WHERE clause keep a change made meanwhile on another
        // workplace from being overwritten without anyone noticing.
        conditions.prepend(m_connection->quoteField(m_fields.front()->fieldName()) + QStringLiteral(" = ?"));
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                .arg(m_connection->quoteTable(updateTable()), assignments.join(QStringLiteral(", ")),
                                     conditions.join(QStringLiteral(" AND ")));
        QSqlQuery query = m_connection->exec(sql, newValues + QVariantList{key} + oldValues);
        if (query.numRowsAffected() == 0)
            throw DbError(QStringLiteral(
                "Запись не сохранена: её уже изменили или удалили на другом рабочем месте. Ваши изменения "
                "остались на экране. Отмените правку и обновите данные, чтобы увидеть запись такой, "
                "какая она сейчас в базе."));
    }
    m_written.insert(key, m_buffer);
    setState(State::Browse);
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    if (m_state == State::Insert) {
        // The row stops being pending before anyone hears of its removal, so a
        // listener that moves the data set meanwhile cannot settle it a second time.
        const int row = m_insertRow;
        m_state = State::Browse;
        m_modified = false;
        m_insertRow = -1;
        emit rowAboutToBeRemoved(row);
        m_keys.erase(m_keys.begin() + row);
        forgetCachedRows();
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
        cancel();
        return;
    }
    if (m_keys.empty())
        throw DbError(componentError("Cannot perform this operation on an empty dataset"));
    checkCanModify();
    const qint64 key = m_keys[m_current];
    // A row already deleted on another workplace is gone either way.
    m_connection->exec(
        QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
            .arg(m_connection->quoteTable(updateTable()), m_connection->quoteField(m_fields.front()->fieldName())),
        {key});
    const int row = m_current;
    if (m_state == State::Edit)
        setState(State::Browse);
    emit rowAboutToBeRemoved(row);
    m_keys.erase(m_keys.begin() + row);
    m_written.remove(key);
    forgetCachedRows();
    m_current = std::min(row, recordCount() - 1);
    m_bof = m_eof = m_keys.empty();
    emit rowRemoved(row);
    emit currentRowChanged(m_current);
}

void DataSet::refresh()
{
    checkActive();
    settle();
    const int oldRow = m_current;
    const qint64 oldKey = oldRow >= 0 ? m_keys[oldRow] : 0;
    emit aboutToReset();
    try {
        loadKeys();
    } catch (...) {
        m_keys.clear();
        m_current = -1;
        emit reset();
        emit currentRowChanged(-1);
        throw;
    }
    int row = -1;
    if (!m_keys.empty()) {
        const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), oldKey);
        row = (oldRow >= 0 && found != m_keys.end() && *found == oldKey) ? int(found - m_keys.begin())
                                                                         : std::clamp(oldRow, 0, recordCount() - 1);
    }
    m_current = row;
    emit reset();
    emit currentRowChanged(m_current);
}

bool DataSet::locate(const QString& fieldName, const QVariant& value)
{
    checkActive();
    settle();
    const Field* field = fieldByName(fieldName);
    const QString key = m_connection->quoteField(m_fields.front()->fieldName());
    const QString condition =
        m_connection->dialect().nullSafeEquals(QStringLiteral("q.") + m_connection->quoteField(field->fieldName()));
    QSqlQuery query =
        m_connection->exec(QStringLiteral("SELECT q.%1 FROM (%2) AS q WHERE %3").arg(key, sourceSql(), condition),
                           m_parameters + QVariantList{value});
    QSet<qint64> matches;
    while (query.next())
        matches.insert(query.value(0).toLongLong());
    if (matches.isEmpty())
        return false;
    for (std::size_t row = 0; row < m_keys.size(); ++row) {
        if (matches.contains(m_keys[row])) {
            m_bof = m_eof = false;
            setCurrent(int(row));
            return true;
        }
    }
    return false;
}

// ---- fields and values ----

Field* DataSet::fields(int index) const
{
    if (index < 0 || index >= fieldCount())
        throw DbError(componentError("List index out of bounds (%1)").arg(index));
    return m_fields[index].get();
}

Field* DataSet::findField(const QString& name) const
{
    for (const auto& field : m_fields) {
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
    if (row < 0 || row >= recordCount() || field < 0 || field >= fieldCount())
        return {};
    if (isEditing() && row == m_current)
        return m_buffer.value(field);
    if (row == m_insertRow)
        return {};
    const Row* values = cachedRow(row);
    return values ? values->value(field) : QVariant();
}

void DataSet::forgetCachedRows() const
{
    m_chunks.clear();
    m_chunkAge.clear();
}

const DataSet::Row* DataSet::readRow(int row) const
{
    if (row < 0 || row >= recordCount() || row == m_insertRow)
        return nullptr;
    if (!m_written.isEmpty()) {
        const auto written = m_written.constFind(m_keys[row]);
        if (written != m_written.constEnd())
            return &written.value();
    }
    const int chunk = row / kChunkRows;
    auto found = m_chunks.constFind(chunk);
    if (found == m_chunks.constEnd()) {
        loadChunk(chunk);
        found = m_chunks.constFind(chunk);
    }
    return &found.value()[row - chunk * kChunkRows];
}

const DataSet::Row* DataSet::cachedRow(int row) const
{
    try {
        return readRow(row);
    } catch (const DbError& error) {
        emit const_cast<DataSet*>(this)->readFailed(error.message());
        return nullptr;
    }
}

QVariant DataSet::currentValue(int field) const
{
    fields(field);
    if (isEditing())
        return m_buffer.value(field);
    const Row* values = readRow(m_current);
    return values ? values->value(field) : QVariant();
}

QSqlQuery DataSet::chunkQuery(const std::vector<qint64>& keys) const
{
    const QString key = m_connection->quoteField(m_fields.front()->fieldName());
    if (!std::is_sorted(keys.begin(), keys.end())) {
        // Keys out of order (a new row posted in the middle): ask for exactly these.
        QVariantList parameters = m_parameters;
        for (const qint64 value : keys)
            parameters.append(value);
        const QString placeholders = QStringList(qsizetype(keys.size()), QStringLiteral("?")).join(QLatin1Char(','));
        return m_connection->exec(
            QStringLiteral("SELECT * FROM (%1) AS q WHERE q.%2 IN (%3)").arg(sourceSql(), key, placeholders),
            parameters);
    }
    // Keys in order, the usual case: one prepared range query serves every chunk.
    if (!m_rangeQuery) {
        m_rangeQuery.emplace(m_connection->database());
        m_rangeQuery->setForwardOnly(true);
        if (!m_rangeQuery->prepare(QStringLiteral("SELECT * FROM (%1) AS q WHERE q.%2 BETWEEN ? AND ? ORDER BY q.%2")
                                       .arg(sourceSql(), key)))
            throw DbError(m_rangeQuery->lastError().databaseText());
    }
    QSqlQuery& query = *m_rangeQuery;
    int index = 0;
    for (const QVariant& value : m_parameters)
        query.bindValue(index++, value);
    query.bindValue(index++, keys.front());
    query.bindValue(index, keys.back());
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
    return query;
}

void DataSet::loadChunk(int chunk) const
{
    const int begin = chunk * kChunkRows;
    const int end = std::min(begin + kChunkRows, recordCount());
    std::vector<qint64> keys;
    std::vector<int> positions; // the chunk's rows that are stored, in row order
    keys.reserve(std::size_t(end - begin));
    positions.reserve(std::size_t(end - begin));
    for (int row = begin; row < end; ++row) {
        if (row != m_insertRow) {
            keys.push_back(m_keys[row]);
            positions.push_back(row - begin);
        }
    }
    // A row the query no longer returns (deleted on another workplace) shows empty.
    const int columns = fieldCount();
    QVector<Row> rows(end - begin, Row(columns));
    if (!keys.empty()) {
        const bool ordered = std::is_sorted(keys.begin(), keys.end());
        QSqlQuery query = chunkQuery(keys);
        QHash<qint64, int> byKey;
        if (!ordered) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                byKey.insert(keys[i], positions[i]);
        }
        std::size_t next = 0;
        while (query.next()) {
            const qint64 key = query.value(0).toLongLong();
            int position = -1;
            if (ordered) {
                // Both run in key order: walk the chunk's keys alongside the result.
                while (next < keys.size() && keys[next] < key)
                    ++next;
                if (next < keys.size() && keys[next] == key)
                    position = positions[next++];
            } else {
                position = byKey.value(key, -1);
            }
            if (position < 0)
                continue;
            Row& values = rows[position];
            for (int f = 0; f < columns; ++f)
                values[f] = query.value(f);
        }
    }
    if (m_chunks.size() >= kMaxChunks) {
        m_chunks.remove(m_chunkAge.front());
        m_chunkAge.pop_front();
    }
    m_chunks.insert(chunk, rows);
    m_chunkAge.append(chunk);
}
