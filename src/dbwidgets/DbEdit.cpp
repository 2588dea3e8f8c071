#include "dbwidgets/DbEdit.h"

#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/LongText.h"

#include <QFocusEvent>
#include <QHideEvent>
#include <QKeyEvent>

DbEdit::DbEdit(QWidget* parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { m_dirty = true; });
}

DataSet* DbEdit::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

void DbEdit::setDataSource(DataSource* source)
{
    if (DataSet* old = dataSet())
        disconnect(old, nullptr, this, nullptr);
    m_source = source;
    if (DataSet* ds = dataSet()) {
        connect(ds, &DataSet::reset, this, &DbEdit::showField);
        connect(ds, &DataSet::currentRowChanged, this, &DbEdit::showField);
        connect(ds, &DataSet::stateChanged, this, &DbEdit::showField);
        connect(ds, &DataSet::rowChanged, this, [this](int row) {
            if (dataSet() && row == dataSet()->currentRow())
                showField();
        });
        connect(ds, &DataSet::collectPending, this, &DbEdit::writeField);
    }
    showField();
}

void DbEdit::setDataField(const QString& fieldName)
{
    m_fieldName = fieldName;
    showField();
}

void DbEdit::showField()
{
    const DataSet* ds = dataSet();
    const Field* field = ds && ds->isActive() ? ds->findField(m_fieldName) : nullptr;
    const QString text = field && ds->currentRow() >= 0 ? field->text() : QString();
    // Text the operator is typing is kept until it is written or the record is left, unless
    // something else wrote the field meanwhile: then the box shows what the field now holds.
    if (m_dirty && ds && ds->isEditing() && text == m_shown)
        return;
    m_dirty = false;
    m_shown = text;
    // A value longer than the box holds would be cut by it, and saved cut once typed into: the box
    // shows its beginning, takes no typing and says why.
    const bool tooLong = text.size() > maxLength();
    holdForLength(tooLong, text.size());
    const QString shown = tooLong ? LongText::beginning(text) : text;
    if (shown != this->text()) {
        setText(shown);
        setCursorPosition(0); // show the beginning of a long value
    }
}

void DbEdit::holdForLength(bool tooLong, qsizetype characters)
{
    if (tooLong) {
        if (!m_heldForLength) {
            m_heldForLength = true;
            m_readOnlyBefore = isReadOnly();
            m_toolTipBefore = toolTip();
            setReadOnly(true);
        }
        setToolTip(LongText::note(characters, false));
    } else if (m_heldForLength) {
        m_heldForLength = false;
        setReadOnly(m_readOnlyBefore);
        setToolTip(m_toolTipBefore);
    }
}

void DbEdit::writeField()
{
    if (!m_dirty || isReadOnly())
        return;
    DataSet* ds = dataSet();
    if (!ds || !ds->isActive())
        return;
    m_dirty = false;
    if (!ds->isEditing())
        m_source->editForControl();
    try {
        ds->fieldByName(m_fieldName)->setText(text());
    } catch (...) {
        m_dirty = true; // the box keeps the operator's text
        throw;
    }
}

void DbEdit::keyPressEvent(QKeyEvent* event)
{
    // The first key that changes the text puts the record into edit state, as a bound control does.
    if (!isReadOnly() && !event->text().isEmpty() && m_source)
        m_source->editForControl();
    QLineEdit::keyPressEvent(event);
}

void DbEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        writeField();
}

void DbEdit::hideEvent(QHideEvent* event)
{
    // A dialog that closes keeps what was typed into its box: it goes into the pending record.
    writeField();
    QLineEdit::hideEvent(event);
}
