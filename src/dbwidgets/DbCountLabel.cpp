#include "dbwidgets/DbCountLabel.h"

#include "db/DataSet.h"
#include "db/DataSource.h"

#include <QLocale>

DbCountLabel::DbCountLabel(QWidget* parent)
    : QLabel(parent)
{
}

void DbCountLabel::setPrefix(const QString& prefix)
{
    m_prefix = prefix;
    showCount();
}

void DbCountLabel::setDataSource(DataSource* source, QWidget* grid)
{
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = source ? source->dataSet() : nullptr;
    m_grid = grid;
    // A screen reader reads the count with what it counts.
    setAccessibleDescription(grid ? grid->accessibleName() : QString());
    if (m_dataSet) {
        connect(m_dataSet, &DataSet::reset, this, &DbCountLabel::showCount);
        connect(m_dataSet, &DataSet::activeChanged, this, &DbCountLabel::showCount);
        connect(m_dataSet, &DataSet::stateChanged, this, &DbCountLabel::showCount);
        connect(m_dataSet, &DataSet::rowInserted, this, &DbCountLabel::showCount);
        connect(m_dataSet, &DataSet::rowRemoved, this, &DbCountLabel::showCount);
    }
    showCount();
}

void DbCountLabel::showCount()
{
    QString shown;
    if (m_dataSet && m_dataSet->isActive()) {
        // The row of a new record is on the screen before it is stored; it is not a record yet.
        const int pending = m_dataSet->state() == DataSet::State::Insert ? 1 : 0;
        // Counted the Russian way, as the program's other counts: 1 000 with a non-breaking space.
        shown = m_prefix + QLocale(QLocale::Russian).toString(m_dataSet->recordCount() - pending);
    }
    if (shown != text())
        setText(shown);
    if (m_grid)
        m_grid->setAccessibleDescription(shown);
}
