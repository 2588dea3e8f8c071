#pragma once

#include <QLineEdit>
#include <QPointer>

#include "db/DataSource.h"

class DataSet;

// An edit box bound to one field of the current record. Typing puts the data set
// into edit state; the text is written to the field when the box loses the focus or is
// hidden (its window closes), and whenever the data set collects pending values (before a
// post or a move). When another control writes the field meanwhile, the box shows that. A value
// longer than the box holds is shown by its beginning, read-only, with a note.
class DbEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit DbEdit(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    void setDataField(const QString& fieldName);
    const QString& dataField() const { return m_fieldName; }

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    DataSet* dataSet() const;
    void showField();
    void writeField();
    // Makes the box read-only, with a note, while it shows a value too long to hold whole.
    void holdForLength(bool tooLong, qsizetype characters);

    QPointer<DataSource> m_source;
    QString m_fieldName;
    bool m_dirty = false;
    // The field's text as the box last showed it (whole, also when the box shows its beginning).
    QString m_shown;
    bool m_heldForLength = false;
    bool m_readOnlyBefore = false;
    QString m_toolTipBefore;
};
