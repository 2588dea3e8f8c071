#pragma once

#include <QComboBox>
#include <QPointer>

#include "db/DataSource.h"

class DataSet;

// A drop-down list of one field of a list data set, its entries in the order of a Russian
// list (RowOrder: letter case ignored, Ё right after Е). Bound to a field of a record it
// shows the record's value (nothing when the value is not in the list) and writes
// the operator's choice at once; unbound, text() is the chosen entry.
//
// Looking up the value it shows for a record moves the list data set to that value, so a
// row left pending on the list (by the reference books) is settled then, as any move does.
class DbLookupComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);

    void setListSource(DataSource* source, const QString& listField);
    void setDataSource(DataSource* source, const QString& dataField);
    DataSource* listSource() const { return m_listSource; }
    DataSource* dataSource() const { return m_dataSource; }
    // The displayed text: the chosen entry, or empty while nothing is chosen.
    QString text() const { return currentText(); }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuildList();
    void showField();
    void followRecord();
    void moveListTo(const QVariant& value);
    void choose(int index);

    QPointer<DataSource> m_listSource;
    QString m_listField;
    QPointer<DataSource> m_dataSource;
    QString m_dataField;
    bool m_movingList = false;
};
