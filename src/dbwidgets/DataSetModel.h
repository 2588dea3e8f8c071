#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "db/DataSource.h"
#include <QStringList>
#include <QVector>

class DataSet;

// Shows a data set to a QTableView without copying its rows: every cell is read
// from the data set when the view asks for it.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit DataSetModel(QObject* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    DataSet* dataSet() const;
    // A fixed list of columns by field name; empty shows every visible field.
    void setColumns(const QStringList& fieldNames);
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The data set's field shown in a column, or -1.
    int fieldAt(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void columnsRebuilt();

private:
    // The value of a cell as text, whole; empty for null.
    QString textAt(const QModelIndex& index) const;
    void connectDataSet();
    void rebuildColumns();
    void beginReset();
    void endReset();
    void refreshIndicator(int oldRow, int newRow);

    QPointer<DataSource> m_source;
    QStringList m_fixedColumns;
    QVector<int> m_columns;
    bool m_readOnly = false;
    bool m_resetting = false;
    int m_indicatorRow = -1;
};
