/*
 * Keeps a non-editable combo box that lists one field of a list data set in step with one field of
 * a bound record. Each setter first drops every connection from the previous source's data set and
 * then connects the new one. Changes to the list rebuild the entries. Changes to the record go
 * through followRecord, which moves the list data set to the record's value and then selects the
 * matching entry. The operator's pick travels back through choose into the record's field, and
 * signals are blocked whenever code refills or reselects the box.
 */
#include "dbwidgets/DbLookupComboBox.h"

#include "common/MessageBoxes.h"
#include "common/OperatorError.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "db/RowOrder.h"

#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>

DbLookupComboBox::DbLookupComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(false);
    // activated fires only on the operator's pick, not when code sets the index, so only a real
    // choice writes into the record.
    connect(this, &QComboBox::activated, this, &DbLookupComboBox::choose);
}

void DbLookupComboBox::setListSource(DataSource* source, const QString& listField)
{
    // The connections are made with this box as context, so this one call also removes the
    // stateChanged lambda below.
    if (m_listSource && m_listSource->dataSet())
        disconnect(m_listSource->dataSet(), nullptr, this, nullptr);
    m_listSource = source;
    m_listField = listField;
    if (DataSet* list = source ? source->dataSet() : nullptr) {
        connect(list, &DataSet::reset, this, &DbLookupComboBox::rebuildList);
        connect(list, &DataSet::rowRemoved, this, &DbLookupComboBox::rebuildList);
        // A new or renamed entry is offered once it is stored.
        connect(list, &DataSet::stateChanged, this, [this] {
            // A list row still being typed in is not offered until it leaves editing.
            if (m_listSource && !m_listSource->dataSet()->isEditing())
                rebuildList();
        });
    }
    rebuildList();
}

void DbLookupComboBox::setDataSource(DataSource* source, const QString& dataField)
{
    if (m_dataSource && m_dataSource->dataSet())
        disconnect(m_dataSource->dataSet(), nullptr, this, nullptr);
    m_dataSource = source;
    m_dataField = dataField;
    if (DataSet* ds = source ? source->dataSet() : nullptr) {
        connect(ds, &DataSet::reset, this, &DbLookupComboBox::followRecord);
        connect(ds, &DataSet::currentRowChanged, this, &DbLookupComboBox::followRecord);
        connect(ds, &DataSet::stateChanged, this, &DbLookupComboBox::followRecord);
        connect(ds, &DataSet::rowChanged, this, &DbLookupComboBox::followRecord);
    }
    followRecord();
}

void DbLookupComboBox::followRecord()
{
    const DataSet* ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    // Without an active record at a row, the list is not moved, and showField then clears the
    // selection to -1.
    const Field* field = ds && ds->isActive() && ds->currentRow() >= 0 ? ds->findField(m_dataField) : nullptr;
    if (field)
        moveListTo(field->value());
    showField();
}

void DbLookupComboBox::moveListTo(const QVariant& value)
{
    DataSet* list = m_listSource ? m_listSource->dataSet() : nullptr;
    // The guard stops a nested call when signals raised by locate lead back here.
    if (!list || !list->isActive() || !list->findField(m_listField) || m_movingList)
        return;
    m_movingList = true;
    try {
        list->locate(m_listField, value);
    } catch (const OperatorError& error) {
        // The record's own move has happened; the list's refusal is told once it is over.
        QTimer::singleShot(0, [message = error.message()] { MessageBoxes::showError(message); });
    }
    m_movingList = false;
}

void DbLookupComboBox::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel over a box the operator has not clicked into changes nothing.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void DbLookupComboBox::rebuildList()
{
    const QString chosen = currentText();
    QStringList entries;
    const DataSet* list = m_listSource ? m_listSource->dataSet() : nullptr;
    const Field* field = list && list->isActive() ? list->findField(m_listField) : nullptr;
    if (field) {
        for (int row = 0; row < list->recordCount(); ++row) {
            const QVariant value = list->value(row, field->index());
            // Null values are skipped, and equal values each add their own entry.
            if (!value.isNull())
                entries.append(value.toString());
        }
    }
    // In the order of a Russian list, whatever order the rows were added or sorted in.
    const QSignalBlocker blocker(this);
    clear();
    // RowOrder::ofTexts yields indexes into entries, and entries are added in the order of those
    // indexes.
    for (const int entry : RowOrder::ofTexts(entries))
        addItem(entries.at(entry));
    // When bound, the record decides the selection. When unbound, the earlier text is chosen
    // again, or nothing (-1) if it is gone.
    if (m_dataSource)
        showField();
    else
        setCurrentIndex(findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DbLookupComboBox::showField()
{
    const DataSet* ds = m_dataSource ? m_dataSource->dataSet() : nullptr;
    const Field* field = ds && ds->isActive() && ds->currentRow() >= 0 ? ds->findField(m_dataField) : nullptr;
    const QSignalBlocker blocker(this);
    // The match is exact and case-sensitive, so a value that differs only in letter case selects
    // nothing.
    setCurrentIndex(field ? findText(field->text(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1);
}

void DbLookupComboBox::choose(int index)
{
    // An unbound box writes nothing, because its choice is read through text().
    if (!m_dataSource || index < 0)
        return;
    DataSet* ds = m_dataSource->dataSet();
    // The record is opened for editing before the field is written.
    m_dataSource->editForControl();
    ds->fieldByName(m_dataField)->setText(itemText(index));
}
