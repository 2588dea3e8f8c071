#pragma once

#include <QLabel>
#include <QPointer>

class DataSet;
class DataSource;

// A caption that tells how many records a data set holds, as "Найдено: 12": it follows every
// search, reset, refresh, and every record added or deleted. A record being added counts once
// it is stored; a closed data set shows nothing. A screen reader reads it with the name of the
// grid that shows the records, and reads it with that grid too (as the grid's description).
class DbCountLabel : public QLabel {
    Q_OBJECT

public:
    explicit DbCountLabel(QWidget* parent = nullptr);

    // The text before the number, "Найдено: " or "Всего: ".
    void setPrefix(const QString& prefix);

    // Counts the records of source, which grid shows.
    void setDataSource(DataSource* source, QWidget* grid);

private:
    void showCount();

    QString m_prefix;
    QPointer<DataSet> m_dataSet;
    QPointer<QWidget> m_grid;
};
