/*
 * Shows the data set of a DataSource as a flat table, reading each cell from the data set when
 * asked. m_columns maps view columns to field indexes, built from the fixed names or from the
 * visible fields, and is rebuilt only inside a reset. Data set signals become model signals:
 * resets, single-row inserts and removals, a reorder that remaps persistent indexes, and row
 * changes. m_resetting keeps begin and end of a reset paired, and m_indicatorRow remembers which
 * vertical header row shows the current-row mark so both the old and the new row repaint. Edits
 * move the data set to the row and put it into edit state through the source.
 */
#include "dbwidgets/DataSetModel.h"

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/LongText.h"

DataSetModel::DataSetModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void DataSetModel::setDataSource(DataSource* source)
{
    // The reset begins while dataSet() still reports the old rows, since it changes with m_source.
    beginReset();
    if (m_source && m_source->dataSet())
        disconnect(m_source->dataSet(), nullptr, this, nullptr);
    m_source = source;
    connectDataSet();
    rebuildColumns();
    endReset();
}

DataSet* DataSetModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void DataSetModel::setColumns(const QStringList& fieldNames)
{
    beginReset();
    m_fixedColumns = fieldNames;
    rebuildColumns();
    endReset();
}

void DataSetModel::connectDataSet()
{
    DataSet* ds = dataSet();
    if (!ds)
        return;
    // The reset closes only after the columns are rebuilt, as the new result may have other
    // fields.
    connect(ds, &DataSet::aboutToReset, this, &DataSetModel::beginReset);
    connect(ds, &DataSet::reset, this, [this] {
        rebuildColumns();
        endReset();
    });
    // A new order moves rows, never columns: the columns' titles and widths stay.
    connect(ds, &DataSet::aboutToReorder, this,
            [this] { emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint); });
    // newRowOf gives each old row its new place: with {2, 0, 1}, a persistent index on row 0 moves
    // to row 2; rows the vector does not cover become invalid.
    connect(ds, &DataSet::reordered, this, [this](const std::vector<int>& newRowOf) {
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& old : from) {
            const bool known = old.row() >= 0 && std::size_t(old.row()) < newRowOf.size();
            to.append(known ? index(newRowOf[std::size_t(old.row())], old.column()) : QModelIndex());
        }
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        // The titles repaint because the sort mark may have moved to another column.
        if (!m_columns.isEmpty())
            emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
        refreshIndicator(m_indicatorRow, dataSet()->currentRow());
    });
    connect(ds, &DataSet::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(ds, &DataSet::rowInserted, this, [this] { endInsertRows(); });
    connect(ds, &DataSet::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(ds, &DataSet::rowRemoved, this, [this] { endRemoveRows(); });
    connect(ds, &DataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        refreshIndicator(m_indicatorRow, row);
    });
    connect(ds, &DataSet::stateChanged, this, [this] { refreshIndicator(m_indicatorRow, dataSet()->currentRow()); });
    connect(ds, &DataSet::currentRowChanged, this, [this](int row) { refreshIndicator(m_indicatorRow, row); });
    // A fixed column list does not depend on visibility, so it stays as it is.
    connect(ds, &DataSet::fieldVisibilityChanged, this, [this] {
        if (!m_fixedColumns.isEmpty())
            return;
        beginReset();
        rebuildColumns();
        endReset();
    });
}

void DataSetModel::beginReset()
{
    // A reset already open (setDataSource's own, then the data set's aboutToReset) is not opened
    // again, so beginResetModel and endResetModel stay paired.
    if (m_resetting)
        return;
    m_resetting = true;
    beginResetModel();
}

void DataSetModel::endReset()
{
    if (!m_resetting)
        return;
    m_resetting = false;
    // No header signal is needed here: the reset repaints every row anyway.
    m_indicatorRow = dataSet() ? dataSet()->currentRow() : -1;
    endResetModel();
    emit columnsRebuilt();
}

void DataSetModel::rebuildColumns()
{
    // A closed or missing data set leaves no columns, so columnCount is 0.
    m_columns.clear();
    DataSet* ds = dataSet();
    if (!ds || !ds->isActive())
        return;
    if (!m_fixedColumns.isEmpty()) {
        for (const QString& name : m_fixedColumns) {
            const Field* field = ds->findField(name);
            // An unknown name keeps its column with field -1: its title is the name, its cells
            // empty and not editable.
            m_columns.append(field ? field->index() : -1);
        }
        return;
    }
    for (int f = 0; f < ds->fieldCount(); ++f) {
        if (ds->fields(f)->visible())
            m_columns.append(f);
    }
}

void DataSetModel::refreshIndicator(int oldRow, int newRow)
{
    m_indicatorRow = newRow;
    const int rows = rowCount();
    // Each row is checked on its own: -1, meaning no current row, or a row past the end is
    // skipped.
    if (oldRow >= 0 && oldRow < rows)
        emit headerDataChanged(Qt::Vertical, oldRow, oldRow);
    if (newRow >= 0 && newRow < rows)
        emit headerDataChanged(Qt::Vertical, newRow, newRow);
}

int DataSetModel::fieldAt(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    const DataSet* ds = dataSet();
    // A table has no children, so any valid parent has no rows.
    return parent.isValid() || !ds || !ds->isActive() ? 0 : ds->recordCount();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString DataSetModel::textAt(const QModelIndex& index) const
{
    const int field = fieldAt(index.column());
    if (field < 0)
        return {};
    const QVariant value = dataSet()->value(index.row(), field);
    // Null becomes a null QString, not the text of a null variant.
    return value.isNull() ? QString() : value.toString();
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) ||
        fieldAt(index.column()) < 0)
        return {};
    const QString text = textAt(index);
    // A text longer than a cell shows is shown by its beginning, with a note; one too long for a
    // cell editor is never given to one.
    if (text.size() <= LongText::kShownCharacters)
        return role == Qt::ToolTipRole ? QVariant() : QVariant(text);
    // Between the two limits the display shows the beginning while EditRole still gives the whole
    // text; above kEditableCharacters every role gives the beginning or the note.
    const bool editable = text.size() <= LongText::kEditableCharacters;
    if (role == Qt::ToolTipRole)
        return LongText::note(text.size(), editable);
    if (role == Qt::EditRole && editable)
        return text;
    return LongText::beginning(text);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        const int field = fieldAt(section);
        // With a fixed list the title is the listed name even when no field has it.
        QString title = !m_fixedColumns.isEmpty() ? m_fixedColumns.value(section)
                        : field >= 0             ? dataSet()->fields(field)->fieldName()
                                                 : QString();
        // The column the rows are sorted by: ▲ from А to Я and from early dates to late, ▼ the other way.
        const DataSet* ds = dataSet();
        if (field >= 0 && ds && ds->sortField() == field)
            title += ds->sortOrder() == Qt::AscendingOrder ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC");
        return title.isNull() ? QVariant() : QVariant(title);
    }
    // The row indicator: the current row, and whether it is being edited or added.
    const DataSet* ds = dataSet();
    // Only the current row has a mark; every other row gets an empty title.
    if (!ds || section != ds->currentRow())
        return QString();
    switch (ds->state()) {
    case DataSet::State::Edit:
        return QStringLiteral("I");
    case DataSet::State::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int field = fieldAt(index.column());
    // Overlong text makes the cell read-only, so no editor ever gets a cut copy.
    if (!m_readOnly && field >= 0 && !dataSet()->fields(field)->readOnly() &&
        textAt(index).size() <= LongText::kEditableCharacters)
        result |= Qt::ItemIsEditable;
    return result;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Going through flags keeps setData to the same rules that decide whether an editor opens.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    DataSet* ds = dataSet();
    const int field = fieldAt(index.column());
    // The write must land in the edited row's record, so the data set moves there first.
    if (ds->currentRow() != index.row())
        ds->moveTo(index.row());
    // Text written back unchanged (an editor opened and closed) changes nothing.
    const QString text = value.toString();
    // Returning before editForControl leaves an untouched record out of edit state.
    if (ds->fields(field)->asString() == text)
        return false;
    // The data set is put into edit state before the field is written.
    m_source->editForControl();
    ds->fields(field)->setText(text);
    return true;
}
