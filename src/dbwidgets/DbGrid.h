#pragma once

#include <QBasicTimer>
#include <QStringList>
#include <QTableView>

class DataSet;
class DataSetModel;
class DataSource;

// A data-aware grid: one row per record, the current record followed by the data
// set, a row indicator, resizable columns titled with the field names. Read-only
// grids select rows but never change data and take no typing; editable grids edit cells in
// place, insert with the Insert key, append with Down on the last row and delete with
// Ctrl+Delete after a confirmation. A typed character always goes into the current cell
// (the first editable cell of the row when the current one is read-only), whenever it comes:
// no grid searches by typing. A click on a column's title sorts the rows by it,
// ascending, a second click descending, a third puts them back in the order they were read
// in; the title of the column shows the sort with an arrow.
class DbGrid : public QTableView {
    Q_OBJECT

public:
    explicit DbGrid(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    DataSet* dataSet() const;
    // A fixed list of columns by field name; empty (the default) shows every visible field.
    void setColumns(const QStringList& fieldNames);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    // Font of the column titles, when it differs from the cells' font.
    void setTitleFont(const QFont& font);
    // Typing never moves the current row.
    void keyboardSearch(const QString& search) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void changeEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // Rows as high as the font needs. Set when the font changes, not when rows come: on a
    // model with a million rows the header would resize each of them.
    void fitRowHeight();
    void followCurrentRow();
    // The column a new row and typing on a read-only cell start in.
    int firstEditableColumn() const;
    // Opens the editor of the current row's cell (the first editable one when the current
    // cell is read-only) and puts the typed key into it, replacing the cell's text.
    bool typeIntoCurrentRow(QKeyEvent* event);
    // Writes the text of an open cell editor into its field and closes the editor.
    void handOverEditor();
    // Closes an open cell editor without writing (the row it edited was cancelled or left).
    void dropEditor();
    // Escape: the row being added or edited is dropped or put back as it was.
    void cancelRow();
    QWidget* openEditor() const;
    void sizeColumns();
    void moveDataSetTo(int row);
    void titleClicked(int column);
    // Makes room for the arrow in the title of the column the data set is sorted by.
    void makeRoomForSortMark();

    DataSetModel* m_model;
    bool m_readOnly = false;
    bool m_following = false;
    bool m_pressOnCurrent = false;
    bool m_newRow = false;
    // While a click is placed: the column clicked, which the current cell takes without scrolling.
    int m_clickColumn = -1;
    bool m_droppingEditor = false;
    // A click on the current cell opens its editor once a double click can no longer follow.
    QBasicTimer m_clickEdit;
};
