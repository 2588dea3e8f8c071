#include "dbwidgets/DbGrid.h"

#include "common/MessageBoxes.h"
#include "common/OperatorError.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/DataSetModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>

#include <utility>

namespace {

constexpr int kIndicatorWidth = 14;
constexpr int kMaxInitialColumnWidth = 400;
constexpr int kMinInitialColumnWidth = 24;

// A key that puts a character into a cell, not a command (Ctrl+…, Alt+…, Enter, Tab, arrows).
bool typesCharacter(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

DbGrid::DbGrid(QWidget* parent)
    : QTableView(parent)
    , m_model(new DataSetModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on the current cell opens its editor too, but through m_clickEdit, which a key
    // typed meanwhile stops: the view's own delayed editing would let such keys go astray.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DbGrid::titleClicked);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(kIndicatorWidth);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    fitRowHeight();
    connect(m_model, &DataSetModel::columnsRebuilt, this, [this] {
        sizeColumns();
        followCurrentRow();
    });
}

void DbGrid::setDataSource(DataSource* source)
{
    if (DataSet* old = dataSet())
        disconnect(old, nullptr, this, nullptr);
    // While rows come and go the view moves its current index by itself; those moves must
    // not move the data set, so the grid hears of a change before the model does.
    if (DataSet* ds = source ? source->dataSet() : nullptr) {
        const auto hold = [this] { m_following = true; };
        connect(ds, &DataSet::aboutToReset, this, hold);
        connect(ds, &DataSet::rowAboutToBeInserted, this, hold);
        connect(ds, &DataSet::rowAboutToBeRemoved, this, hold);
        connect(ds, &DataSet::aboutToReorder, this, hold);
        // An editor open on a row that goes away must not hand its text to the row that follows.
        connect(ds, &DataSet::aboutToReset, this, &DbGrid::dropEditor);
        connect(ds, &DataSet::rowAboutToBeRemoved, this, [this](int row) {
            if (openEditor() && currentIndex().row() == row)
                dropEditor();
        });
    }
    m_model->setDataSource(source);
    if (DataSet* ds = dataSet()) {
        const auto release = [this] {
            m_following = false;
            followCurrentRow();
        };
        connect(ds, &DataSet::reset, this, release);
        // A new row started here starts on its first editable cell; one stored elsewhere in the
        // program only comes into the list.
        connect(ds, &DataSet::rowInserted, this, [this](int row) {
            m_newRow = dataSet()->state() == DataSet::State::Insert && dataSet()->currentRow() == row;
        });
        connect(ds, &DataSet::rowInserted, this, release);
        connect(ds, &DataSet::rowRemoved, this, release);
        connect(ds, &DataSet::reordered, this, release);
        connect(ds, &DataSet::reordered, this, &DbGrid::makeRoomForSortMark);
        connect(ds, &DataSet::currentRowChanged, this, &DbGrid::followCurrentRow);
        connect(ds, &DataSet::collectPending, this, &DbGrid::handOverEditor);
        connect(ds, &DataSet::displayWidthsChanged, this, &DbGrid::sizeColumns);
        connect(ds, &DataSet::stateChanged, this, [this] {
            if (!dataSet()->isEditing())
                dropEditor();
        });
    }
    sizeColumns();
    followCurrentRow();
}

void DbGrid::fitRowHeight()
{
    const int height = fontMetrics().height() + 6;
    if (verticalHeader()->defaultSectionSize() != height)
        verticalHeader()->setDefaultSectionSize(height);
}

void DbGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitRowHeight();
}

DataSource* DbGrid::dataSource() const
{
    return m_model->dataSource();
}

DataSet* DbGrid::dataSet() const
{
    return m_model->dataSet();
}

void DbGrid::setColumns(const QStringList& fieldNames)
{
    m_model->setColumns(fieldNames);
}

void DbGrid::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setReadOnly(readOnly);
}

void DbGrid::setTitleFont(const QFont& font)
{
    horizontalHeader()->setFont(font);
}

void DbGrid::keyboardSearch(const QString&) {}

void DbGrid::sizeColumns()
{
    const DataSet* ds = dataSet();
    if (!ds || !ds->isActive())
        return;
    const QFontMetrics cells = fontMetrics();
    const QFontMetrics titles = horizontalHeader()->fontMetrics();
    // No column starts wider than the grid shows at once. Scrolling by whole columns lines the
    // last column up by its right edge, so a wider one scrolled into sight would show its end
    // and hide its beginning (the surnames). A grid still without its size is not held to it.
    const int room = testAttribute(Qt::WA_Resized)
                         ? contentsRect().width() - kIndicatorWidth -
                               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar())
                         : kMaxInitialColumnWidth;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const int field = m_model->fieldAt(column);
        const int characters = field >= 0 ? ds->fields(field)->displayWidth() : 10;
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int width = std::max(cells.averageCharWidth() * characters, titles.horizontalAdvance(title)) + 12;
        setColumnWidth(column, std::max(std::min({width, kMaxInitialColumnWidth, room}), kMinInitialColumnWidth));
    }
}

void DbGrid::followCurrentRow()
{
    const DataSet* ds = dataSet();
    if (!ds || m_model->columnCount() == 0)
        return;
    const int row = ds->currentRow();
    const bool newRow = std::exchange(m_newRow, false);
    const bool wasFollowing = m_following;
    m_following = true;
    if (row < 0) {
        setCurrentIndex({});
    } else {
        int column = m_clickColumn >= 0 ? m_clickColumn : currentIndex().column();
        if (column < 0 || (newRow && !(m_model->flags(m_model->index(row, column)) & Qt::ItemIsEditable)))
            column = std::max(firstEditableColumn(), 0);
        const QModelIndex target = m_model->index(row, column);
        // The row comes into sight; the columns scroll only when the current cell is out of sight
        // altogether, so that a wide name column does not push the key column away.
        const bool scrolling = hasAutoScroll();
        setAutoScroll(false);
        if (target != currentIndex())
            setCurrentIndex(target);
        setAutoScroll(scrolling);
        if (m_clickColumn < 0) {
            const QRect cell = visualRect(target);
            const bool columnInSight = cell.right() >= 0 && cell.left() < viewport()->width();
            scrollTo(columnInSight ? m_model->index(row, std::max(columnAt(0), 0)) : target);
        }
    }
    m_following = wasFollowing;
}

int DbGrid::firstEditableColumn() const
{
    const DataSet* ds = dataSet();
    if (m_readOnly || !ds || !ds->isActive())
        return -1;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const int field = m_model->fieldAt(column);
        if (field >= 0 && !ds->fields(field)->readOnly())
            return column;
    }
    return -1;
}

bool DbGrid::typeIntoCurrentRow(QKeyEvent* event)
{
    DataSet* ds = dataSet();
    if (!ds || !ds->isActive())
        return false;
    // Typing on an empty list starts a new row, as Insert does.
    if (ds->currentRow() < 0) {
        if (!ds->canModify())
            return false;
        ds->insert();
    }
    QModelIndex target = currentIndex();
    if (!target.isValid() || target.row() != ds->currentRow())
        target = m_model->index(ds->currentRow(), std::max(currentIndex().column(), 0));
    if (!(m_model->flags(target) & Qt::ItemIsEditable)) {
        const int column = firstEditableColumn();
        if (column < 0)
            return false;
        target = m_model->index(target.row(), column);
    }
    if (target != currentIndex())
        setCurrentIndex(target);
    if (!edit(target, AllEditTriggers, nullptr))
        return false;
    QWidget* editor = openEditor();
    if (!editor)
        return false;
    QWidget* receiver = editor->focusProxy() ? editor->focusProxy() : editor;
    // The character replaces the cell's text, as typing over a selected cell does.
    if (auto* line = qobject_cast<QLineEdit*>(receiver))
        line->selectAll();
    QCoreApplication::sendEvent(receiver, event);
    return true;
}

QWidget* DbGrid::openEditor() const
{
    return state() == EditingState ? indexWidget(currentIndex()) : nullptr;
}

void DbGrid::handOverEditor()
{
    if (QWidget* editor = openEditor()) {
        commitData(editor);
        // Closing moves the focus away; the delegate must not write the text a second time then.
        editor->removeEventFilter(itemDelegateForIndex(currentIndex()));
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DbGrid::dropEditor()
{
    if (QWidget* editor = openEditor()) {
        // The text belongs to a row that is gone or left: losing the focus must not write it anywhere.
        editor->removeEventFilter(itemDelegateForIndex(currentIndex()));
        m_droppingEditor = true;
        const auto dropped = qScopeGuard([this] { m_droppingEditor = false; });
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

void DbGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    // Escape in a cell: the edit of the whole row is cancelled, as Escape on the grid does.
    if (hint == QAbstractItemDelegate::RevertModelCache && !m_droppingEditor)
        cancelRow();
}

void DbGrid::cancelRow()
{
    DataSet* ds = dataSet();
    if (!m_readOnly && ds && ds->isEditing())
        ds->cancel();
}

void DbGrid::moveDataSetTo(int row)
{
    DataSet* ds = dataSet();
    if (ds && ds->isActive() && row >= 0 && row != ds->currentRow())
        ds->moveTo(row);
}

void DbGrid::titleClicked(int column)
{
    DataSet* ds = dataSet();
    const int field = m_model->fieldAt(column);
    try {
        if (ds && ds->isActive() && field >= 0) {
            if (ds->sortField() != field)
                ds->sortBy(field, Qt::AscendingOrder);
            else if (ds->sortOrder() == Qt::AscendingOrder)
                ds->sortBy(field, Qt::DescendingOrder);
            else
                ds->clearSort();
        }
    } catch (const OperatorError& error) {
        // The pending row could not be saved: it stays as it was, and so does the order.
        MessageBoxes::showError(error.message());
    }
}

void DbGrid::makeRoomForSortMark()
{
    // The mark is part of the title; a column too narrow for it is widened to show it.
    const DataSet* ds = dataSet();
    if (!ds || !ds->isActive() || ds->sortField() < 0)
        return;
    QHeaderView* titles = horizontalHeader();
    for (int column = 0; column < m_model->columnCount(); ++column) {
        if (m_model->fieldAt(column) == ds->sortField() &&
            titles->sectionSize(column) < titles->sectionSizeHint(column))
            titles->resizeSection(column, titles->sectionSizeHint(column));
    }
}

void DbGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    m_clickEdit.stop();
    // The view moves its current cell itself when rows come and go (a new row cancelled): it must
    // not scroll the columns for that, sideways to the current cell's column. followCurrentRow
    // brings the row into sight afterwards, leaving the columns alone while the cell is in sight.
    const bool scrolling = hasAutoScroll();
    if (m_following)
        setAutoScroll(false);
    QTableView::currentChanged(current, previous);
    setAutoScroll(scrolling);
    // Keyboard moves inside the view (Tab, arrows, paging) take the data set along.
    if (m_following || !current.isValid())
        return;
    try {
        moveDataSetTo(current.row());
    } catch (...) {
        // The data set could not leave its row (a save failed): the view goes back to it.
        followCurrentRow();
        throw;
    }
}

void DbGrid::mousePressEvent(QMouseEvent* event)
{
    m_clickEdit.stop();
    // The cell under the pointer is taken before anything moves: following the data set to the
    // clicked row must not scroll a row cut off at the edge, or the column of the old current
    // cell, under the pointer. The view scrolls the cell into sight itself once the click is done.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressOnCurrent = index.isValid() && index == currentIndex();
    if (index.isValid()) {
        m_clickColumn = index.column();
        const auto placed = qScopeGuard([this] { m_clickColumn = -1; });
        // Settling the pending row may drop it and shift the rows under the pointer; the clicked
        // row is then current at its new place, and the press is not handed on to land elsewhere.
        const int rowsBefore = m_model->rowCount();
        moveDataSetTo(index.row());
        const DataSet* ds = dataSet();
        if (ds && (ds->currentRow() != index.row() || m_model->rowCount() != rowsBefore)) {
            followCurrentRow();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void DbGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool pressOnCurrent = std::exchange(m_pressOnCurrent, false);
    QTableView::mouseReleaseEvent(event);
    // A second click may still follow and make a double click, which opens the editor at once.
    if (pressOnCurrent && event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
        index.isValid() && index == currentIndex() && state() != EditingState &&
        (m_model->flags(index) & Qt::ItemIsEditable))
        m_clickEdit.start(QApplication::doubleClickInterval(), this);
}

void DbGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_clickEdit.stop();
    QTableView::mouseDoubleClickEvent(event);
}

void DbGrid::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_clickEdit.timerId()) {
        QTableView::timerEvent(event);
        return;
    }
    m_clickEdit.stop();
    if (state() != EditingState && hasFocus() && currentIndex().isValid())
        edit(currentIndex(), AllEditTriggers, nullptr);
}

void DbGrid::keyPressEvent(QKeyEvent* event)
{
    m_clickEdit.stop();
    DataSet* ds = dataSet();
    const bool editing = state() == EditingState; // the key comes from an open cell editor
    if (!editing && typesCharacter(event)) {
        // A read-only grid takes no typing; an editable one puts the character into the current row.
        if (!m_readOnly && ds && ds->isActive())
            typeIntoCurrentRow(event);
        event->accept();
        return;
    }
    if (!m_readOnly && ds && ds->isActive()) {
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (event->key() == Qt::Key_Escape && !editing && ds->isEditing()) {
            cancelRow();
            return;
        }
        if (event->key() == Qt::Key_Insert && !ctrl) {
            handOverEditor();
            ds->insert();
            return;
        }
        if (event->key() == Qt::Key_Delete && ctrl && !editing) {
            if (ds->recordCount() > 0 && MessageBoxes::confirm(QStringLiteral("Delete record?")))
                ds->remove();
            return;
        }
        if (event->key() == Qt::Key_Down && ds->currentRow() == ds->recordCount() - 1) {
            // Text still open in the cell goes into the row first, which settles by the usual rule.
            handOverEditor();
            // Down from an untouched new last row stays on it, as there is nothing to append after it.
            if (!(ds->state() == DataSet::State::Insert && !ds->modified()))
                ds->append();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void DbGrid::focusOutEvent(QFocusEvent* event)
{
    m_clickEdit.stop();
    QTableView::focusOutEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const QWidget* next = QApplication::focusWidget();
    if (next && isAncestorOf(next))
        return; // the focus went into a cell editor of this grid
    DataSet* ds = dataSet();
    if (ds && ds->state() == DataSet::State::Insert && !ds->modified())
        ds->cancel();
}

void DbGrid::hideEvent(QHideEvent* event)
{
    // A window or dialog that closes keeps what was typed into a cell: it goes into the pending row.
    m_clickEdit.stop();
    handOverEditor();
    QTableView::hideEvent(event);
}

bool DbGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (m_readOnly || !index.isValid() || !(m_model->flags(index) & Qt::ItemIsEditable))
        return false;
    const bool opened = QTableView::edit(index, trigger, event);
    if (opened && dataSource())
        dataSource()->editForControl();
    return opened;
}
