/*
 * A field holds no value of its own: reads and writes pass by its column index to the data set's
 * current row.
 */
#include "db/Field.h"

#include "db/DataSet.h"

Field::Field(DataSet* dataSet, int index, const QString& name, bool readOnly)
    : m_dataSet(dataSet)
    , m_index(index)
    , m_name(name)
    , m_readOnly(readOnly)
{
}

void Field::setVisible(bool visible)
{
    // Setting an unchanged visibility emits nothing, so grids re-lay out only on a real change.
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit m_dataSet->fieldVisibilityChanged();
}

QVariant Field::value() const
{
    return m_dataSet->currentValue(m_index);
}

bool Field::isNull() const
{
    return value().isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    return v.isNull() ? QString() : v.toString();
}

QByteArray Field::asUtf8() const
{
    return m_dataSet->currentUtf8(m_index);
}

void Field::setText(const QString& text)
{
    m_dataSet->setFieldValue(m_index, text);
}

void Field::setValue(const QVariant& value)
{
    m_dataSet->setFieldValue(m_index, value);
}
