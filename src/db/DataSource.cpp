/*
 * Puts the data set into edit state for a control, when autoEdit is on and it is browsing.
 */
#include "db/DataSource.h"

#include "db/DataSet.h"

DataSource::DataSource(DataSet* dataSet, QObject* parent)
    : QObject(parent)
    , m_dataSet(dataSet)
{
}

void DataSource::editForControl()
{
    if (m_autoEdit && m_dataSet->state() == DataSet::State::Browse)
        m_dataSet->edit();
}
