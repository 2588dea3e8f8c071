/*
 * Builds a row of tool buttons that drive the data set of a bound data source. Each button's
 * object name, spoken name and painted icon come from tables indexed by the Button enum, and every
 * click is routed through clicked to the matching DataSet call. setDataSource connects the data
 * set's state signals to updateButtons, which recomputes each button's enabled state from
 * activity, current row, record count, modifiability and editing. resizeEvent lays the buttons out
 * by hand over the whole width. Insert and Edit then hand keyboard focus to a grid on the same
 * source.
 */
#include "dbwidgets/DbNavigator.h"

#include "common/MessageBoxes.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/DbGrid.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// Both tables are read by Button value up to ButtonCount, so their order and length must match the
// enum.
const char* const kButtonNames[] = {"First",  "Prior", "Next", "Last",   "Insert",
                                    "Delete", "Edit",  "Post", "Cancel", "Refresh"};
const char* const kSpokenNames[] = {"Первая запись",     "Предыдущая запись", "Следующая запись",
                                    "Последняя запись",  "Добавить запись",   "Удалить запись",
                                    "Изменить запись",   "Сохранить запись",  "Отменить изменения",
                                    "Обновить"};

// Draws a button's glyph into a 16 x 16 box.
void drawGlyph(QPainter& p, DbNavigator::Button which)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The arrows are shared: First and Last shift them one unit toward their bar.
    const QPolygonF left{{11, 3}, {11, 13}, {4, 8}};
    const QPolygonF right{{5, 3}, {5, 13}, {12, 8}};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    switch (which) {
    case DbNavigator::First:
        // The bar covers x 3 to 5. The left arrow, moved right by 1, spans x 5 to 12, so its tip
        // meets the bar.
        p.drawRect(QRectF(3, 3, 2, 10));
        p.drawPolygon(left.translated(1, 0));
        break;
    case DbNavigator::Prior:
        p.drawPolygon(left);
        break;
    case DbNavigator::Next:
        p.drawPolygon(right);
        break;
    case DbNavigator::Last:
        // Moved left by 1, the right arrow spans x 4 to 11, ending where the bar at x 11 to 13
        // begins.
        p.drawPolygon(right.translated(-1, 0));
        p.drawRect(QRectF(11, 3, 2, 10));
        break;
    case DbNavigator::Insert:
        p.drawRect(QRectF(7, 3, 2, 10));
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case DbNavigator::Delete:
        p.drawRect(QRectF(3, 7, 10, 2));
        break;
    case DbNavigator::Edit:
        p.drawPolygon(QPolygonF{{3, 11}, {13, 11}, {8, 4}});
        break;
    case DbNavigator::Post:
        // Post strokes a green line with no fill. Cancel only draws lines, so the brush left over
        // from before does not matter.
        p.setPen(QPen(QColor(0, 128, 0), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{3, 8}, {6.5, 12}, {13, 4}});
        break;
    case DbNavigator::Cancel:
        p.setPen(QPen(QColor(160, 0, 0), 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case DbNavigator::Refresh: {
        p.setPen(QPen(QColor(0, 0, 128), 1.8));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree. The arc starts at the top (90°) and sweeps 270°
        // anticlockwise to 3 o'clock, leaving the top-right quarter open. The arrowhead below sits
        // at the top of the circle, pointing right.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 128));
        p.drawPolygon(QPolygonF{{8, 0.5}, {8, 5.5}, {11.5, 3}});
        break;
    }
    // ButtonCount draws nothing; it is listed so the switch names every enum value.
    case DbNavigator::ButtonCount:
        break;
    }
}

QIcon glyphIcon(DbNavigator::Button which)
{
    QIcon icon;
    // A 1x and a 2x pixmap carry the device pixel ratio, so the 16-unit drawing fills both and
    // high-density screens get the sharper one.
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * scale);
        pixmap.setDevicePixelRatio(scale);
        // The fill is needed because a new QPixmap's contents are undefined.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawGlyph(painter, which);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

DbNavigator::DbNavigator(QWidget* parent)
    : QWidget(parent)
{
    for (int i = 0; i < ButtonCount; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kButtonNames[i]));
        // Spoken by a screen reader; the buttons show no tooltips.
        button->setAccessibleName(QString::fromUtf8(kSpokenNames[i]));
        button->setIcon(glyphIcon(Button(i)));
        // Clicking leaves the focus where it was, for example in an open cell editor, which is why
        // clicked collects pending text first.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        // i is captured by value, so each button keeps its own index.
        connect(button, &QToolButton::clicked, this, [this, i] { clicked(Button(i)); });
        m_buttons.append(button);
    }
    // Without a source, every button starts disabled.
    updateButtons();
}

void DbNavigator::setDataSource(DataSource* source)
{
    // Drops all connections from the previous data set to this navigator.
    if (m_source && m_source->dataSet())
        disconnect(m_source->dataSet(), nullptr, this, nullptr);
    m_source = source;
    if (DataSet* ds = source ? source->dataSet() : nullptr) {
        connect(ds, &DataSet::activeChanged, this, &DbNavigator::updateButtons);
        connect(ds, &DataSet::stateChanged, this, &DbNavigator::updateButtons);
        connect(ds, &DataSet::currentRowChanged, this, &DbNavigator::updateButtons);
        connect(ds, &DataSet::reset, this, &DbNavigator::updateButtons);
        connect(ds, &DataSet::rowInserted, this, &DbNavigator::updateButtons);
        connect(ds, &DataSet::rowRemoved, this, &DbNavigator::updateButtons);
    }
    updateButtons();
}

void DbNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The buttons share the width equally, the remainder going to the first ones.
    const int count = int(m_buttons.size());
    // With a width of 105, base is 10 and extra is 5, so the first five buttons are 11 wide and
    // the rest are 10, using all 105 pixels.
    const int base = width() / count;
    int extra = width() % count;
    int x = 0;
    for (QToolButton* button : m_buttons) {
        // The post-decrement gives exactly the first extra buttons their additional pixel.
        const int w = base + (extra-- > 0 ? 1 : 0);
        button->setGeometry(x, 0, w, height());
        x += w;
    }
}

void DbNavigator::clicked(Button which)
{
    DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    // A navigator without a data set ignores clicks.
    if (!ds)
        return;
    // The buttons take no focus, so text still open in a control is collected first;
    // cancel drops it together with the row.
    if (which != Cancel && ds->isEditing())
        ds->updateRecord();
    switch (which) {
    case First:
        ds->first();
        break;
    case Prior:
        ds->prior();
        break;
    case Next:
        ds->next();
        break;
    case Last:
        ds->last();
        break;
    case Insert:
        ds->insert();
        focusGrid();
        break;
    case Delete:
        // The row is removed only when the operator confirms.
        if (MessageBoxes::confirm(QStringLiteral("Delete record?")))
            ds->remove();
        break;
    case Edit:
        ds->edit();
        focusGrid();
        break;
    case Post:
        ds->post();
        break;
    case Cancel:
        ds->cancel();
        break;
    case Refresh:
        ds->refresh();
        break;
    case ButtonCount:
        break;
    }
}

void DbNavigator::focusGrid()
{
    // What is typed next goes into the row the button opened, not into whatever list had the focus.
    DbGrid* target = nullptr;
    // Takes the first visible editable grid on this source in findChildren order, and falls back
    // to the first visible read-only one.
    for (DbGrid* grid : window()->findChildren<DbGrid*>()) {
        if (grid->dataSource() != m_source || !grid->isVisible())
            continue;
        if (!grid->isReadOnly()) {
            target = grid;
            break;
        }
        if (!target)
            target = grid;
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void DbNavigator::updateButtons()
{
    const DataSet* ds = m_source ? m_source->dataSet() : nullptr;
    const bool active = ds && ds->isActive();
    const int row = active ? ds->currentRow() : -1;
    const int rows = active ? ds->recordCount() : 0;
    const bool canModify = active && ds->canModify();
    const bool editing = active && ds->isEditing();
    // At row 0, or with no current row (-1), First and Prior are off.
    m_buttons[First]->setEnabled(active && row > 0);
    m_buttons[Prior]->setEnabled(active && row > 0);
    // With 3 rows at row 2, 2 < 2 fails, so Next and Last are off. With no rows, -1 < -1 fails as
    // well.
    m_buttons[Next]->setEnabled(active && row < rows - 1);
    m_buttons[Last]->setEnabled(active && row < rows - 1);
    m_buttons[Insert]->setEnabled(canModify);
    // Delete needs at least one row.
    m_buttons[Delete]->setEnabled(canModify && rows > 0);
    // Edit is enabled only while not editing, and Post and Cancel only while editing, so they are
    // never enabled together.
    m_buttons[Edit]->setEnabled(canModify && !editing);
    m_buttons[Post]->setEnabled(canModify && editing);
    m_buttons[Cancel]->setEnabled(canModify && editing);
    // Refresh depends only on activity, so it stays available on a data set that cannot be
    // modified.
    m_buttons[Refresh]->setEnabled(active);
}
