#pragma once

#include "db/Field.h"
#include "db/RowStore.h"

#include <QPointer>

#include <QObject>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class Connection;

// A table or query over one connection, with a current row, a state and the
// settle rule of a data-aware form: moving away from a row that is being added or
// edited posts it when a field was changed and drops it otherwise, silently.
//
// It holds what it read: the rows of its result, with their values, as they were at its
// opening or last refresh, plus what it wrote itself since. Moving, painting and printing
// never go back to the database, so they neither block on a lock nor meet a row that was
// changed elsewhere; such a change shows after refresh().
class DataSet : public QObject {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit DataSet(Connection* connection, QObject* parent = nullptr);
    ~DataSet() override;

    // A table: all its rows and columns, written back to it.
    void setTableName(const QString& table);
    const QString& tableName() const { return m_tableName; }
    // A query: replaces the text (closing the data set) and drops the parameters.
    void setSql(const QString& sql);
    const QString& sql() const { return m_sql; }
    // The values of the query's positional parameters, bound, never spliced into the text.
    void setParameters(const QVariantList& values);
    const QVariantList& parameters() const { return m_parameters; }
    // The table that rows of a query are written to, by key.
    void setUpdateTable(const QString& table);
    QString updateTable() const;
    // A check that every post runs on the pending row once the bound controls have handed over
    // what was typed, before anything is written: it may change the row's values, and it stops
    // the post, the row staying pending, by throwing.
    void setBeforePost(std::function<void(DataSet&)> check);

    void open();
    void close();
    void setActive(bool active);
    bool isActive() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    bool canModify() const;

    void first();
    void prior();
    void next();
    void last();
    void moveTo(int row);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    int recordCount() const { return m_rows.size(); }
    // The current row's position, or -1 when there are no rows (or the data set is closed).
    int currentRow() const { return m_current; }

    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void remove();
    void refresh();
    // Settles a pending row, then makes the first row whose field equals value current.
    bool locate(const QString& fieldName, const QVariant& value);
    // The rows, in their order, whose field's text begins with prefix: letter case ignored,
    // Cyrillic included, and Ё read as Е. Reads the held rows only.
    std::vector<int> rowsBeginningWith(int field, const QString& prefix) const;

    // Settles a pending row, then puts the held rows in the order of a field's values (see
    // RowOrder), without going to the database. The current row stays current. The order lasts
    // until the data set is opened, refreshed or closed; rows added or changed meanwhile stay
    // where they were put.
    void sortBy(int field, Qt::SortOrder order);
    // Settles a pending row, then puts the held rows back in the order they were read in.
    void clearSort();
    // The field the rows are sorted by, or -1 when they are in the order they were read in.
    int sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int fieldCount() const { return int(m_fields.size()); }
    Field* fields(int index) const;
    Field* fieldByName(const QString& name) const;
    Field* findField(const QString& name) const;
    bool modified() const { return m_modified; }
    // Whether the pending row's field holds a value written since the row became pending: any
    // written value of a new row, one that differs from the value read for an edited row.
    bool fieldChanged(int field) const;

    // Asks bound controls to hand over text typed but not yet written.
    void updateRecord();
    // The settle rule without a move: a pending row is posted when a field was changed and
    // dropped otherwise; nothing happens when no row is pending.
    void settle();
    // The value at any row, as a grid shows it; the edit buffer for the current row.
    QVariant value(int row, int field) const;
    // The value in the current row.
    QVariant currentValue(int field) const;
    // The value in the current row as UTF-8 text; empty for null.
    QByteArray currentUtf8(int field) const;
    void setFieldValue(int field, const QVariant& value);

    // Data sets reading rows of the same table: rows read here that one of them holds with the
    // same values are shared with it instead of being held twice. What one of them writes shows
    // in the others at once: a changed row takes the values written, a deleted row goes, and
    // a new row comes at the end of a data set of the whole table (a search result keeps the
    // rows it found). Changes made elsewhere still show at a refresh only.
    void shareRowsWith(const QList<DataSet*>& others);

signals:
    void activeChanged(bool active);
    void stateChanged();
    void currentRowChanged(int row);
    void aboutToReset();
    void reset();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void fieldVisibilityChanged();
    void collectPending();
    // The rows are about to change places, and have changed them: newRowOf[old] is where a
    // row went. The sort order has changed with them.
    void aboutToReorder();
    void reordered(const std::vector<int>& newRowOf);
    // The fields' display widths were measured again (on the first rows of a result that had none).
    void displayWidthsChanged();

private:
    using Row = RowStore::Row;

    QString sourceSql() const;
    QString componentError(const char* text) const;
    void checkActive() const;
    void checkEditing() const;
    void checkCanModify() const;
    void setState(State state);
    void setCurrent(int row);
    QStringList readResult(RowStore& rows) const;
    void buildFields(const QStringList& columns);
    void computeDisplayWidths();
    void startNewRow(int position);
    void postInsert();
    void postEdit();
    void reorder(const std::vector<int>& order, int field, Qt::SortOrder sortOrder);
    // Column widths measured on an empty result are measured again once rows come.
    void measureFirstRows();
    // What another data set sharing rows wrote: the fields of a change (writer's indexes), a new
    // row, a deleted one.
    void takeStored(const DataSet& writer, qint64 key, const QList<int>& writerFields);
    void takeNew(const DataSet& writer, qint64 key);
    void takeRemoved(qint64 key);

    Connection* m_connection;
    QString m_tableName;
    QString m_sql;
    QVariantList m_parameters;
    QString m_updateTable;
    std::function<void(DataSet&)> m_beforePost;

    State m_state = State::Inactive;
    std::vector<std::unique_ptr<Field>> m_fields;
    RowStore m_rows;
    QList<QPointer<DataSet>> m_rowSources;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    int m_insertRow = -1;

    Row m_buffer;
    Row m_original;
    QVector<bool> m_changed;
    bool m_modified = false;

    bool m_widthsFromRows = false;

    int m_sortField = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
