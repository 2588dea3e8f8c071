/*
 * Runs the student-list import dialog. A chosen file and the database's current students and
 * reference lists are read together on a worker thread, the column layout is detected, and
 * IntakeReview rates every row against that baseline for the preview grid. Changing the header
 * row, a column box, the reference checkbox or a row's tick only alters m_columns or m_choices and
 * reruns review(), which rebuilds m_review and resets IntakeModel onto it. Loading first settles
 * pending edits and makes an archive copy, then writes on a worker thread, refreshes the affected
 * tables and reports the counts.
 */
#include "forms/TfrmZagruzka.h"

#include "common/FileChooser.h"
#include "common/MessageBoxes.h"
#include "common/TahomaFont.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "forms/FormLook.h"
#include "intake/IntakeLoad.h"
#include "intake/IntakeProgress.h"
#include "intake/IntakeReader.h"
#include "service/Archive.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <functional>

// The rows of the list with what becomes of each, as the preview grid shows them.
class IntakeModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Told when the operator ticks or clears a row: its line in the file, and whether to load it.
    std::function<void(int, bool)> ticked;

    // The model only points at the entries and choices, which the dialog owns. After either is
    // replaced, setEntries must be called again, and the reset makes the view drop every index
    // into the old list.
    void setEntries(const QList<IntakeEntry>* entries, const IntakeChoices* choices)
    {
        beginResetModel();
        m_entries = entries;
        m_choices = choices;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // With no list attached (showNoList passes null) the grid has no rows, so no valid index
        // reaches the other methods.
        return parent.isValid() || !m_entries ? 0 : int(m_entries->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const titles[kColumns] = {"Строка", "Состояние",    "ФИО",    "Дата рождения",
                                                     "Группа", "Руководитель", "Причина"};
        // Only horizontal display titles come from the table; row headers and other roles fall
        // back to the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
            return QString::fromUtf8(titles[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        // Only column 0, the file's line number, carries a checkbox, and only on rows that
        // tickable() allows. The view's NoEditTriggers does not stop checkbox clicks, because the
        // delegate handles them outside editing.
        if (index.isValid() && index.column() == 0 && tickable(m_entries->at(index.row())))
            result |= Qt::ItemIsUserCheckable;
        return result;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!m_entries || !index.isValid())
            return {};
        const IntakeEntry& entry = m_entries->at(index.row());
        const bool filled = entry.filled & filledBit(index.column());
        // The tick mirrors the reviewed status, not m_choices: a row shows checked only while the
        // review rates it New, so a click shows up once review() has rerun.
        if (role == Qt::CheckStateRole && index.column() == 0 && tickable(entry))
            return entry.status == IntakeEntry::Status::New ? Qt::Checked : Qt::Unchecked;
        // Background colours go by priority. An error row is red and a look-alike yellow even over
        // cells filled from a merged cell; those cells are blue only on other rows.
        if (role == Qt::BackgroundRole && entry.status == IntakeEntry::Status::Error)
            return QColor(0xFF, 0xE0, 0xE0);
        if (role == Qt::BackgroundRole && entry.status == IntakeEntry::Status::Similar)
            return QColor(0xFF, 0xF4, 0xC8);
        if (role == Qt::BackgroundRole && filled)
            return QColor(0xE0, 0xEC, 0xFF);
        if (role == Qt::ToolTipRole && filled)
            return QStringLiteral("Взято из объединённой ячейки выше");
        // Rows already present or skipped are greyed, whatever their background.
        if (role == Qt::ForegroundRole &&
            (entry.status == IntakeEntry::Status::Present || entry.status == IntakeEntry::Status::Skipped))
            return QColor(0x70, 0x70, 0x70);
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return entry.line;
        case 1:
            return statusText(entry.status);
        case 2:
            return entry.fio;
        case 3:
            return entry.birthDate;
        case 4:
            return entry.group;
        case 5:
            return entry.supervisor;
        case 6:
            return entry.reason;
        }
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !ticked)
            return false;
        // The file line, not the model row, goes to ticked. No dataChanged is emitted here; the
        // view refreshes only when review() resets the model.
        ticked(m_entries->at(index.row()).line, value.toInt() == Qt::Checked);
        return true;
    }

    static QString statusText(IntakeEntry::Status status)
    {
        switch (status) {
        case IntakeEntry::Status::New:
            return QStringLiteral("новый");
        case IntakeEntry::Status::Present:
            return QStringLiteral("уже есть");
        case IntakeEntry::Status::Error:
            return QStringLiteral("ошибка");
        case IntakeEntry::Status::Similar:
            return QStringLiteral("похож");
        case IntakeEntry::Status::Skipped:
            return QStringLiteral("пропущена");
        }
        return {};
    }

private:
    // Must match the titles table and the display switch, which both have seven entries.
    static constexpr int kColumns = 7;

    // A row the operator may leave out or take in: one to be added, a look-alike, one left out by choice.
    bool tickable(const IntakeEntry& entry) const
    {
        return entry.status == IntakeEntry::Status::New || entry.status == IntakeEntry::Status::Similar ||
               (entry.status == IntakeEntry::Status::Skipped && m_choices && m_choices->skipped.contains(entry.line));
    }

    // Columns 0, 1 and 6 have no bit, so they never show as filled.
    static quint8 filledBit(int column)
    {
        switch (column) {
        case 2:
            return IntakeEntry::FioFilled;
        case 3:
            return IntakeEntry::BirthDateFilled;
        case 4:
            return IntakeEntry::GroupFilled;
        case 5:
            return IntakeEntry::SupervisorFilled;
        }
        return 0;
    }

    const QList<IntakeEntry>* m_entries = nullptr;
    const IntakeChoices* m_choices = nullptr;
};

namespace {

// A long step shows its progress window after this long.
constexpr int kProgressDelayMs = 500;

// Runs work on a thread of its own while a progress window with "Отмена" tells how many rows
// it has done; the window stays painted meanwhile. What work throws is thrown here.
template <class Result>
Result runShowingProgress(QWidget* parent, const QString& doing, const std::function<Result(IntakeProgress&)>& work)
{
    IntakeProgress progress;
    // result stays empty only when work threw; in that case failure is set and rethrown before
    // *result is read.
    std::optional<Result> result;
    std::exception_ptr failure;
    // work, result, failure and progress are captured by reference, so the thread has to be over
    // before this function returns; the wait() below sees to that.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            result.emplace(work(progress));
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // A 0..0 range makes the window a busy indicator with no percentage, so the row count goes
    // into the label instead.
    QProgressDialog window(doing, QStringLiteral("Отмена"), 0, 0, parent);
    window.setObjectName(QStringLiteral("intakeProgress"));
    window.setWindowTitle(QCoreApplication::applicationName());
    window.setWindowModality(Qt::ApplicationModal);
    window.setMinimumDuration(kProgressDelayMs);
    // With auto close and auto reset off, the window stays up until it is destroyed on return, not
    // when some value is reached.
    window.setAutoClose(false);
    window.setAutoReset(false);
    // Cancelling only sets a request on progress. The loop keeps waiting until work notices the
    // request and ends, by returning or by throwing.
    QObject::connect(&window, &QProgressDialog::canceled, [&progress] { progress.requestCancel(); });
    QTimer ticker;
    // Every 200 ms the label is rebuilt; for example, after 120 rows it reads «Чтение списка…
    // Строк: 120.»
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { window.setLabelText(QStringLiteral("%1 Строк: %2.").arg(doing).arg(progress.done())); });
    ticker.start(200);
    // The local loop keeps the window painted and cancellable, and it quits when the thread's
    // finished signal arrives.
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // finished is emitted just before the thread ends, so wait() holds until the thread is fully
    // done and the captured locals are no longer used.
    worker->wait();
    ticker.stop();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

// A file and the database's students and reference lists, read together.
struct ReadList {
    IntakeSheet sheet;
    IntakeBaseline baseline;
};

// Picks the Russian plural form by the last digits. 1, 21 or 101 take one; 2–4, 22 or 34 take few;
// 0, 5–20 and 111–114 take many. For example, 12 new groups gives «12 новых групп».
QString counted(qint64 count, const char* one, const char* few, const char* many)
{
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    const char* noun = (lastTwo >= 11 && lastTwo <= 14) ? many
                       : last == 1                      ? one
                       : (last >= 2 && last <= 4)       ? few
                                                        : many;
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(noun));
}

} // namespace

// m_model is parented to the dialog and is deleted with it.
TfrmZagruzka::TfrmZagruzka(QWidget* parent)
    : QDialog(parent)
    , m_model(new IntakeModel(this))
{
    setObjectName(QStringLiteral("frmZagruzka"));
    setWindowTitle(QStringLiteral("ЗАГРУЗКА СПИСКА"));
    applyFormLook(this, tahoma(13), FormColors::kWindowText);
    resize(1180, 720);

    lbl1 = new QLabel(QStringLiteral("ФАЙЛ СО СПИСКОМ (.xlsx, .xls, .ods, .csv)"), this);
    lbl1->setObjectName(QStringLiteral("lbl1"));
    applyControlLook(lbl1, tahoma(16), FormColors::kNavy);
    edt1 = new QLineEdit(this);
    edt1->setObjectName(QStringLiteral("edt1"));
    captionFor(lbl1, edt1);
    btn1 = new QPushButton(QStringLiteral("ВЫБРАТЬ ФАЙЛ…"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setAutoDefault(false);

    grp1 = new QGroupBox(QStringLiteral("СТОЛБЦЫ ФАЙЛА"), this);
    grp1->setObjectName(QStringLiteral("grp1"));
    cbbHeader = new QComboBox(grp1);
    cbbHeader->setObjectName(QStringLiteral("cbbHeader"));
    cbbHeader->setMinimumContentsLength(50);
    cbbHeader->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbbFio1 = columnBox("cbbFio1");
    cbbFio2 = columnBox("cbbFio2");
    cbbFio3 = columnBox("cbbFio3");
    cbbBirthDate = columnBox("cbbBirthDate");
    cbbGroup = columnBox("cbbGroup");
    cbbSupervisor = columnBox("cbbSupervisor");
    auto* columns = new QGridLayout(grp1);
    // Each row's label is the buddy of its first box only. The boxes fill grid columns 1 onward,
    // so the three name boxes take columns 1 to 3, the same width cbbHeader spans.
    const auto row = [&](int at, const QString& caption, const QList<QComboBox*>& boxes) {
        auto* label = new QLabel(caption, grp1);
        columns->addWidget(label, at, 0);
        captionFor(label, boxes.first());
        for (int i = 0; i < boxes.size(); ++i)
            columns->addWidget(boxes[i], at, i + 1);
    };
    auto* headerLabel = new QLabel(QStringLiteral("Строка заголовков"), grp1);
    columns->addWidget(headerLabel, 0, 0);
    captionFor(headerLabel, cbbHeader);
    columns->addWidget(cbbHeader, 0, 1, 1, 3);
    row(1, QStringLiteral("ФИО (столбцы соединяются через пробел)"), {cbbFio1, cbbFio2, cbbFio3});
    row(2, QStringLiteral("Дата рождения"), {cbbBirthDate});
    row(3, QStringLiteral("Группа"), {cbbGroup});
    row(4, QStringLiteral("Руководитель"), {cbbSupervisor});

    chk1 = new QCheckBox(QStringLiteral("добавить новые группы и руководителей в справочники"), this);
    chk1->setObjectName(QStringLiteral("chk1"));

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    // The red look is the error look. showNoList reapplies it, because the opening hint below
    // switches lblProblem to the window colour.
    applyControlLook(lblProblem, tahoma(13), QColor(0xC0, 0x00, 0x00));
    const auto countLabel = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        applyControlLook(label, tahoma(16), FormColors::kNavy);
        return label;
    };
    lblNew = countLabel("lblNew");
    lblPresent = countLabel("lblPresent");
    lblErrors = countLabel("lblErrors");
    lblSimilar = countLabel("lblSimilar");
    lblReferences = new QLabel(this);
    lblReferences->setObjectName(QStringLiteral("lblReferences"));

    grd1 = new QTableView(this);
    grd1->setObjectName(QStringLiteral("grd1"));
    grd1->setModel(m_model);
    grd1->setAccessibleName(QStringLiteral("Строки списка"));
    grd1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are never edited in place; only the column-0 checkboxes change anything.
    grd1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd1->verticalHeader()->hide();
    grd1->verticalHeader()->setDefaultSectionSize(22);
    grd1->horizontalHeader()->setStretchLastSection(true);

    btn2 = new QPushButton(QStringLiteral("ЗАГРУЗИТЬ"), this);
    btn2->setObjectName(QStringLiteral("btn2"));
    btn2->setAutoDefault(false);
    applyControlLook(btn2, tahoma(16), FormColors::kNavy);
    btn3 = new QPushButton(QStringLiteral("ЗАКРЫТЬ"), this);
    btn3->setObjectName(QStringLiteral("btn3"));
    btn3->setAutoDefault(false);

    auto* file = new QHBoxLayout;
    file->addWidget(edt1, 1);
    file->addWidget(btn1);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(32);
    for (QLabel* label : {lblNew, lblPresent, lblErrors, lblSimilar})
        counts->addWidget(label);
    counts->addWidget(lblReferences, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btn2);
    buttons->addWidget(btn3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl1);
    layout->addLayout(file);
    layout->addWidget(grp1);
    layout->addWidget(chk1);
    layout->addWidget(lblProblem);
    layout->addLayout(counts);
    layout->addWidget(grd1, 1);
    layout->addLayout(buttons);

    connect(btn1, &QPushButton::clicked, this, &TfrmZagruzka::btn1Click);
    connect(edt1, &QLineEdit::returnPressed, this, &TfrmZagruzka::edt1ReturnPressed);
    connect(btn2, &QPushButton::clicked, this, &TfrmZagruzka::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TfrmZagruzka::btn3Click);
    // review() returns at once while no list is read, so the checkbox may be toggled before a file
    // is chosen.
    connect(chk1, &QCheckBox::toggled, this, &TfrmZagruzka::review);
    // activated fires only on the operator's choice, not on the programmatic setCurrentIndex in
    // showColumns and fillHeaderBox. Refilling the boxes therefore never loops back into
    // columnsChosen or headerChosen.
    for (QComboBox* box : {cbbFio1, cbbFio2, cbbFio3, cbbBirthDate, cbbGroup, cbbSupervisor})
        connect(box, &QComboBox::activated, this, &TfrmZagruzka::columnsChosen);
    connect(cbbHeader, &QComboBox::activated, this, &TfrmZagruzka::headerChosen);
    m_model->ticked = [this](int line, bool load) { rowTicked(line, load); };

    // The emptied state is set first; the hint then overwrites lblProblem in the normal colour.
    showNoList(QString());
    lblProblem->setText(QStringLiteral("Выберите файл со списком студентов: книгу Excel (.xlsx или .xls), LibreOffice "
                                       "(.ods) или текстовый файл .csv. Ничего не записывается, пока не нажата кнопка "
                                       "«ЗАГРУЗИТЬ». Строки, отмеченные галочкой, будут добавлены; галочку можно снять "
                                       "или поставить."));
    applyControlLook(lblProblem, tahoma(13), FormColors::kWindowText);
    lblProblem->show();
    edt1->setFocus();
}

TfrmZagruzka::~TfrmZagruzka() = default;

// Every column box is a child of the columns group, so this may only be called after grp1 exists.
QComboBox* TfrmZagruzka::columnBox(const char* name)
{
    auto* box = new QComboBox(grp1);
    box->setObjectName(QString::fromLatin1(name));
    box->setMinimumContentsLength(24);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

void TfrmZagruzka::btn1Click()
{
    // A cancelled file dialog gives an empty path and leaves the field and the current list as
    // they were.
    const QString path = FileChooser::openFile(this, QStringLiteral("Файл со списком студентов"),
                                               QStringLiteral("Списки (*.xlsx *.xls *.ods *.csv);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    edt1->setText(QDir::toNativeSeparators(path));
    openFile(path);
}

void TfrmZagruzka::edt1ReturnPressed()
{
    // The typed path is trimmed, and an empty field does nothing.
    const QString path = edt1->text().trimmed();
    if (!path.isEmpty())
        openFile(path);
}

bool TfrmZagruzka::openFile(const QString& path)
{
    const QString target = DM->con1->target();
    // The target is taken on this thread before the worker starts. Exceptions other than the two
    // caught below leave the previous list in place and propagate to the caller.
    try {
        ReadList read = runShowingProgress<ReadList>(
            this, QStringLiteral("Чтение списка…"), [&path, &target](IntakeProgress& progress) {
                IntakeSheet sheet = IntakeReader::read(path, &progress);
                return ReadList{std::move(sheet), IntakeLoad::readBaseline(target)};
            });
        // The sheet and baseline replace the old ones only after both were read. A cancel or an
        // operator error discards the previous list as well.
        m_sheet.emplace(std::move(read.sheet));
        m_baseline = std::move(read.baseline);
    } catch (const IntakeCancelled&) {
        forgetList();
        showNoList(QStringLiteral("Чтение списка остановлено."));
        return false;
    } catch (const OperatorError& error) {
        forgetList();
        showNoList(error.message());
        MessageBoxes::showError(error.message());
        return false;
    }
    // Row choices are reset for the new file. The detected columns must exist before fillHeaderBox
    // selects their header row and fillColumnBoxes names them, and review() then runs on all of
    // it.
    m_path = path;
    m_choices = IntakeChoices();
    m_columns = IntakeColumns::detect(*m_sheet);
    fillHeaderBox();
    fillColumnBoxes();
    review();
    return true;
}

void TfrmZagruzka::forgetList()
{
    // Nothing of the list read before stays to be mistaken for this one's.
    m_sheet.reset();
    m_columns = IntakeColumns();
    m_choices = IntakeChoices();
    for (QComboBox* box : {cbbHeader, cbbFio1, cbbFio2, cbbFio3, cbbBirthDate, cbbGroup, cbbSupervisor})
        box->clear();
}

void TfrmZagruzka::fillHeaderBox()
{
    // The rows an order's heading or a blank line may stand above the titles in.
    constexpr int kOffered = 30;
    cbbHeader->clear();
    // Item data is the sheet row index; -1 means there is no header row.
    cbbHeader->addItem(QStringLiteral("нет: все строки — студенты"), -1);
    for (int row = 0; row < std::min(m_sheet->rowCount(), kOffered); ++row) {
        QStringList texts;
        // Each offered row is summed up by at most six non-empty texts, dropping a text equal to
        // the one before it, so cells «A», «A», «B» show as «A | B».
        for (int column = 0; column < m_sheet->columnCount() && texts.size() < 6; ++column) {
            const QString text = m_sheet->text(row, column).simplified();
            if (!text.isEmpty() && (texts.isEmpty() || texts.last() != text))
                texts.append(text);
        }
        // The caption uses the file's line number from line(row), while the item keeps the row
        // index.
        cbbHeader->addItem(
            QStringLiteral("строка %1: %2").arg(m_sheet->line(row)).arg(texts.join(QStringLiteral(" | "))), row);
    }
    // A header row that is not among the items gives findData -1, and the box then falls back to
    // item 0.
    cbbHeader->setCurrentIndex(std::max(0, cbbHeader->findData(m_columns.headerRow)));
}

// The chosen row, or -1 for none, rebuilds the whole column layout, so the column boxes are
// refilled with the new titles before the review.
void TfrmZagruzka::headerChosen()
{
    m_columns = IntakeColumns::withHeaderAt(*m_sheet, cbbHeader->currentData().toInt());
    fillColumnBoxes();
    review();
}

// Ticking takes the line out of skipped and accepts it as a look-alike; clearing does the reverse.
// Both sets are touched whatever the row's status.
void TfrmZagruzka::rowTicked(int line, bool load)
{
    if (load) {
        m_choices.skipped.remove(line);
        m_choices.similarAccepted.insert(line);
    } else {
        m_choices.skipped.insert(line);
        m_choices.similarAccepted.remove(line);
    }
    // The review is redone after the click is over: the grid is still handling it.
    QTimer::singleShot(0, this, &TfrmZagruzka::review);
}

void TfrmZagruzka::fillColumnBoxes()
{
    // A column is named by its title; without titles, by its first value.
    const QStringList titles = [this] {
        QStringList texts;
        for (int column = 0; column < m_sheet->columnCount(); ++column) {
            // Without a header, titles come from the first data row in brackets, or stay empty
            // when that row lies past the sheet's end.
            if (m_columns.hasHeader())
                texts.append(m_columns.titleOf(*m_sheet, column));
            else if (m_columns.firstDataRow < m_sheet->rowCount())
                texts.append(QStringLiteral("(%1)").arg(m_sheet->text(m_columns.firstDataRow, column).simplified()));
            else
                texts.append(QString());
        }
        return texts;
    }();
    // Every box gets «(нет)» with data -1, then one item per sheet column with the column index as
    // data, so item i+1 holds column i.
    for (QComboBox* box : {cbbFio1, cbbFio2, cbbFio3, cbbBirthDate, cbbGroup, cbbSupervisor}) {
        box->clear();
        box->addItem(QStringLiteral("(нет)"), -1);
        for (int column = 0; column < titles.size(); ++column) {
            const QString letters = IntakeColumns::letters(column);
            box->addItem(titles[column].isEmpty() ? letters : QStringLiteral("%1: %2").arg(letters, titles[column]),
                         column);
        }
    }
    // Clearing the boxes lost their selection, so showColumns sets it back from m_columns.
    showColumns();
}

void TfrmZagruzka::showColumns()
{
    // A column that is -1, or not offered, selects item 0, «(нет)».
    const auto show = [](QComboBox* box, int column) { box->setCurrentIndex(std::max(0, box->findData(column))); };
    const QList<QComboBox*> nameBoxes{cbbFio1, cbbFio2, cbbFio3};
    // Name boxes past the columns m_columns holds get -1, so with two name columns the third box
    // shows «(нет)».
    for (int i = 0; i < nameBoxes.size(); ++i)
        show(nameBoxes[i], m_columns.name.value(i, -1));
    show(cbbBirthDate, m_columns.birthDate);
    show(cbbGroup, m_columns.group);
    show(cbbSupervisor, m_columns.supervisor);
}

// The name list is rebuilt in box order, leaving out «(нет)». With cbbFio1 empty, cbbFio2 on
// column 2 and cbbFio3 on column 5, name becomes [2, 5]. The other boxes store -1 for none, and
// the header row and first data row are kept.
void TfrmZagruzka::columnsChosen()
{
    m_columns.name.clear();
    for (QComboBox* box : {cbbFio1, cbbFio2, cbbFio3}) {
        const int column = box->currentData().toInt();
        if (column >= 0)
            m_columns.name.append(column);
    }
    m_columns.birthDate = cbbBirthDate->currentData().toInt();
    m_columns.group = cbbGroup->currentData().toInt();
    m_columns.supervisor = cbbSupervisor->currentData().toInt();
    review();
}

void TfrmZagruzka::review()
{
    if (!m_sheet)
        return;
    try {
        // The checkbox is read into m_choices here, so the review and the later load use the same
        // flag.
        m_choices.addReferences = chk1->isChecked();
        m_review = IntakeReview::of(*m_sheet, m_columns, m_baseline, m_choices);
    } catch (const OperatorError& error) {
        showNoList(error.message());
        return;
    }
    // The model is pointed again at the just-replaced m_review and reset.
    m_model->setEntries(&m_review.entries, &m_choices);
    grd1->resizeColumnsToContents();
    lblProblem->clear();
    lblProblem->hide();
    lblNew->setText(QStringLiteral("Новых: %1").arg(m_review.newCount));
    lblPresent->setText(QStringLiteral("Уже есть: %1").arg(m_review.presentCount));
    lblErrors->setText(QStringLiteral("С ошибками: %1").arg(m_review.errorCount));
    // The look-alike count shows only when there are any.
    lblSimilar->setText(
        m_review.similarCount > 0
            ? QStringLiteral("Похожих на записанных: %1 (добавляются, если отметить)").arg(m_review.similarCount)
            : QString());
    QStringList references;
    // For example, three new groups and one new supervisor read «В справочники: 3 новые группы, 1
    // новый руководитель».
    if (!m_review.newGroups.isEmpty())
        references.append(counted(m_review.newGroups.size(), "новая группа", "новые группы", "новых групп"));
    if (!m_review.newSupervisors.isEmpty())
        references.append(
            counted(m_review.newSupervisors.size(), "новый руководитель", "новых руководителя", "новых руководителей"));
    lblReferences->setText(references.isEmpty() ? QString()
                                                : QStringLiteral("В справочники: %1").arg(references.join(", ")));
    // Loading is offered only while at least one row is rated New.
    btn2->setEnabled(m_review.newCount > 0);
}

// Clears the review before detaching the model, restores the red error look and zeroes the counts.
// An empty problem hides the label, and m_sheet is left alone.
void TfrmZagruzka::showNoList(const QString& problem)
{
    m_review = IntakeReview();
    m_model->setEntries(nullptr, nullptr);
    applyControlLook(lblProblem, tahoma(13), QColor(0xC0, 0x00, 0x00));
    lblProblem->setText(problem);
    lblProblem->setVisible(!problem.isEmpty());
    lblNew->setText(QStringLiteral("Новых: 0"));
    lblPresent->setText(QStringLiteral("Уже есть: 0"));
    lblErrors->setText(QStringLiteral("С ошибками: 0"));
    lblSimilar->clear();
    lblReferences->clear();
    btn2->setEnabled(false);
}

void TfrmZagruzka::btn2Click()
{
    if (!m_sheet)
        return;
    // A record left pending elsewhere (with its questions) is settled first: the archive is to
    // hold the list as it stands, and nothing may be asked once the list is written.
    DM->settlePending();
    QString archive;
    try {
        // The archive copy is made before IntakeLoad runs; if it cannot be made, the load stops
        // here.
        archive = Archive::makeBeforeLoadShowingProgress(*DM->con1, QDir::currentPath(), QDateTime::currentDateTime());
    } catch (const OperatorError& error) {
        MessageBoxes::showError(
            QStringLiteral("Список не загружен: сначала делается архивная копия базы, а её сделать не удалось. %1")
                .arg(error.message()));
        return;
    }
    const QString target = DM->con1->target();
    m_choices.addReferences = chk1->isChecked();
    // The worker gets a copy of the choices as they are now, with the checkbox folded in, while it
    // reads the sheet and columns by reference.
    const IntakeChoices choices = m_choices;
    IntakeReview loaded;
    try {
        loaded =
            runShowingProgress<IntakeReview>(this, QStringLiteral("Загрузка списка…"), [&](IntakeProgress& progress) {
                return IntakeLoad::load(target, *m_sheet, m_columns, choices, &progress);
            });
    } catch (const IntakeCancelled& stopped) {
        // A cancelled load reports its own message as information, not as an error. Either way the
        // dialog stays open and no table is refreshed.
        MessageBoxes::showMessage(stopped.message());
        return;
    } catch (const OperatorError& error) {
        MessageBoxes::showError(error.message());
        return;
    }

    // For example, 5 new rows read «добавлено 5 студентов»; each other count adds a line only when
    // it is above zero.
    QStringList lines{QStringLiteral("Список загружен: добавлено %1.")
                          .arg(counted(loaded.newCount, "студент", "студента", "студентов"))};
    if (loaded.presentCount > 0)
        lines.append(QStringLiteral("Уже были в списке и пропущены: %1.").arg(loaded.presentCount));
    if (loaded.similarCount > 0)
        lines.append(QStringLiteral("Похожи на записанных и не добавлены: %1.").arg(loaded.similarCount));
    if (loaded.errorCount > 0)
        lines.append(QStringLiteral("Не загружены из-за ошибок: %1.").arg(loaded.errorCount));
    if (loaded.skippedCount > 0)
        lines.append(QStringLiteral("Пропущены: %1.").arg(loaded.skippedCount));
    if (!loaded.newGroups.isEmpty() || !loaded.newSupervisors.isEmpty())
        lines.append(QStringLiteral("В справочники добавлено: групп — %1, руководителей — %2.")
                         .arg(loaded.newGroups.size())
                         .arg(loaded.newSupervisors.size()));
    lines.append(QStringLiteral("Архив базы данных до загрузки сохранён в файле «%1»; другие архивы его не заменяют.")
                     .arg(QDir::toNativeSeparators(archive)));
    // The list is written: whatever the refresh meets, the operator hears what was loaded.
    try {
        DM->tblMain->refresh();
        // Reference tables are refreshed only when the load added to them.
        if (!loaded.newGroups.isEmpty())
            DM->tblGruppa->refresh();
        if (!loaded.newSupervisors.isEmpty())
            DM->tblRukov->refresh();
    } catch (const OperatorError& error) {
        lines.append(QStringLiteral("Список студентов в главном окне не обновился (%1): нажмите кнопку «обновить» "
                                    "навигатора.")
                         .arg(error.message()));
    }
    // accept() follows the summary, closing the dialog with an accepted result.
    MessageBoxes::showMessage(lines.join(QLatin1Char('\n')));
    accept();
}

void TfrmZagruzka::btn3Click()
{
    // ЗАКРЫТЬ rejects the dialog whether or not a list was read.
    reject();
}
