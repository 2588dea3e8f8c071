#pragma once

#include <QObject>

class DataSet;

// Links data-aware controls to a data set. With autoEdit on, typing into a bound
// control puts the data set into edit state by itself.
class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(DataSet* dataSet, QObject* parent = nullptr);

    DataSet* dataSet() const { return m_dataSet; }
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    // Called by a control that is about to change a field: enters edit state when
    // the data set is browsing and autoEdit is on.
    void editForControl();

private:
    DataSet* m_dataSet;
    bool m_autoEdit = true;
};
