#pragma once

#include <QString>
#include <QVariant>

class DataSet;

// One column of a data set's result, read and written on the current row.
class Field {
public:
    Field(DataSet* dataSet, int index, const QString& name, bool readOnly);

    int index() const { return m_index; }
    const QString& fieldName() const { return m_name; }
    DataSet* dataSet() const { return m_dataSet; }

    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    bool readOnly() const { return m_readOnly; }

    // Width in characters that a grid gives the column by default.
    int displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int characters) { m_displayWidth = characters; }

    QVariant value() const;
    bool isNull() const;
    // The value as text; an empty text for a field without a value.
    QString asString() const;
    QString text() const { return asString(); }
    // The same text as UTF-8, straight from the held row.
    QByteArray asUtf8() const;
    // Writes the text into the current row; the data set must be editing or inserting.
    void setText(const QString& text);
    void setValue(const QVariant& value);

private:
    DataSet* m_dataSet;
    int m_index;
    QString m_name;
    bool m_readOnly;
    bool m_visible = true;
    int m_displayWidth = 10;
};
