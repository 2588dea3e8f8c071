#pragma once

#include <QList>
#include <QPointer>

#include "db/DataSource.h"
#include <QWidget>

class DataSet;
class QToolButton;

// The ten standard navigator buttons, in order: First, Prior, Next, Last, Insert,
// Delete, Edit, Post, Cancel, Refresh. Each is enabled only when its action makes
// sense; Delete asks "Delete record?" first. Insert and Edit put the keyboard focus into the
// grid of the same data source in the navigator's window.
class DbNavigator : public QWidget {
    Q_OBJECT

public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh, ButtonCount };

    explicit DbNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_source; }
    QToolButton* button(Button which) const { return m_buttons[which]; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clicked(Button which);
    void updateButtons();
    void focusGrid();

    QPointer<DataSource> m_source;
    QList<QToolButton*> m_buttons;
};
