/*
 * Builds the window that lets the operator pick one student out of several data set rows.
 * StudentChoiceModel puts the given row numbers into name order once, at construction, and
 * afterwards reads each cell straight from the data set. The table therefore shows the data set's
 * current values but never gains or loses rows. StudentChoice shows the model in a single-row
 * table that starts on the first row, and after exec() it maps the current table row back to a
 * data set row through the model.
 */
#include "forms/StudentChoice.h"

#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "db/DataSet.h"
#include "db/Field.h"
#include "db/RowOrder.h"
#include "forms/FormLook.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// The students offered, by name in the order of a Russian list, read from the data set's held rows.
class StudentChoiceModel : public QAbstractTableModel {
public:
    // The data set is held by reference, so it must outlive the model; the model is parented to
    // the dialog and is destroyed with it.
    StudentChoiceModel(const DataSet& students, const std::vector<int>& rows, QObject* parent)
        : QAbstractTableModel(parent)
        , m_students(students)
    {
        // The table's column order follows this list: 0 is the name, 1 the birth date and 2 the
        // group, matching the titles in headerData.
        for (const QString& name : {Schema::kFio, Schema::kBirthDate, Schema::kGroup})
            m_fields.append(students.fieldByName(name)->index());
        // Names are gathered in the order of rows, so position i of names belongs to rows[i].
        QStringList names;
        for (const int row : rows)
            names.append(students.value(row, m_fields.first()).toString());
        // ofTexts yields positions into names in sorted order, and each one is mapped back through
        // rows. For rows {12, 5, 40} with names {Петров, Авдеев, Сидоров}, an order {1, 0, 2}
        // gives m_rows {5, 12, 40}.
        for (const int at : RowOrder::ofTexts(names))
            m_rows.push_back(rows[std::size_t(at)]);
    }

    // The table is flat: a valid parent has no children, so it reports no rows or columns.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const titles[kColumns] = {"ФИО", "Дата рождения", "Группа"};
        // Only horizontal display titles for sections 0 to 2 are answered here; row headers and
        // other roles fall back to the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
            return QString::fromUtf8(titles[section]);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only text is served; every other role yields an empty QVariant, so alignment, colours
        // and fonts stay at the view's defaults.
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        return m_students.value(dataSetRow(index.row()), m_fields.at(index.column())).toString();
    }

    // Maps a table row to the data set row it shows. The row must lie in 0 to rowCount()-1,
    // because no range check is made.
    int dataSetRow(int row) const { return m_rows[std::size_t(row)]; }

private:
    static constexpr int kColumns = 3;
    const DataSet& m_students;
    QList<int> m_fields;
    std::vector<int> m_rows;
};

StudentChoice::StudentChoice(const QString& typed, const DataSet& students, const std::vector<int>& rows,
                             QWidget* parent)
    : QDialog(parent)
    , m_model(new StudentChoiceModel(students, rows, this))
{
    setObjectName(QStringLiteral("frmStudentChoice"));
    setWindowTitle(QStringLiteral("ВЫБОР СТУДЕНТА"));
    applyFormLook(this, tahoma(16), FormColors::kWindowText);
    resize(760, 440);

    // Both %1 places are filled with the same typed text.
    lblMessage = new QLabel(QStringLiteral("Студент «%1» не найден.\nФИО этих студентов начинается с «%1». Выберите "
                                           "нужного и нажмите «OK» (или дважды щёлкните его строку):")
                                .arg(typed),
                            this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    // Plain text keeps markup-like characters in the typed text from being read as rich text.
    lblMessage->setTextFormat(Qt::PlainText);
    applyControlLook(lblMessage, tahoma(16), FormColors::kNavy);

    grdStudents = new QTableView(this);
    grdStudents->setObjectName(QStringLiteral("grdStudents"));
    grdStudents->setModel(m_model);
    grdStudents->setAccessibleName(QStringLiteral("Найденные студенты"));
    grdStudents->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdStudents->setSelectionMode(QAbstractItemView::SingleSelection);
    grdStudents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdStudents->setTabKeyNavigation(false);
    grdStudents->setWordWrap(false);
    grdStudents->verticalHeader()->hide();
    grdStudents->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The name column takes the spare width, while birth date and group shrink to their contents.
    grdStudents->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdStudents->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grdStudents->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Starting on row 0 lets OK or Enter pick the first student by name without a click. With no
    // rows this index is invalid, and chosenRow then gives -1.
    grdStudents->setCurrentIndex(m_model->index(0, 0));

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // OK is the default button, so Enter accepts; Отмена is kept from becoming the default when it
    // has focus.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMessage);
    layout->addWidget(grdStudents, 1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click first makes the clicked row current, so chosenRow returns that row.
    connect(grdStudents, &QTableView::doubleClicked, this, &QDialog::accept);
    grdStudents->setFocus();
}

StudentChoice::~StudentChoice() = default;

int StudentChoice::chosenRow() const
{
    const QModelIndex current = grdStudents->currentIndex();
    // Both conditions are needed: a rejected dialog still has a current row, and an accepted one
    // may have none.
    return result() == QDialog::Accepted && current.isValid() ? m_model->dataSetRow(current.row()) : -1;
}
