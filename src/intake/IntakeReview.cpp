#include "intake/IntakeReview.h"

#include "common/DateText.h"
#include "common/SameStudent.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeSheet.h"

namespace {

// Birth dates as the program writes them. A list holds a few hundred different dates for
// thousands of students, so each is read once.
class BirthDates {
public:
    QString text(const IntakeSheet& sheet, int row, int column, QString* notADate)
    {
        if (column < 0)
            return QString();
        const IntakeSheet::Value cell = sheet.value(row, column);
        if (cell.kind == IntakeSheet::Kind::Date) {
            const qint64 day = cell.date.toJulianDay();
            auto found = m_days.constFind(day);
            if (found == m_days.cend())
                found = m_days.insert(day, dateToText(cell.date));
            return *found;
        }
        auto found = m_texts.constFind(cell.text);
        if (found == m_texts.cend())
            found = m_texts.insert(cell.text, readBirthDate(cell.text));
        if (found->kind == BirthDateReading::NotADate)
            *notADate = found->text;
        return found->kind == BirthDateReading::Date ? found->text : QString();
    }

private:
    QHash<qint64, QString> m_days;
    QHash<QString, BirthDateReading> m_texts;
};

QString cellText(const IntakeSheet& sheet, int row, int column)
{
    return column < 0 ? QString() : sheet.text(row, column).simplified();
}

// Finds the reference entry a value names, or takes the value as a new entry when allowed.
// Returns the spelling to store; a null string when the value names nothing known.
QString referenceEntry(const QString& value, const QString& known, bool addReferences, QStringList& added,
                       QHash<QString, QString>& addedByKey)
{
    if (!known.isNull())
        return known;
    if (!addReferences)
        return QString();
    const QString key = IntakeBaseline::folded(value);
    const auto found = addedByKey.constFind(key);
    if (found != addedByKey.cend())
        return *found;
    addedByKey.insert(key, value);
    added.append(value);
    return value;
}

} // namespace

QString IntakeBaseline::folded(const QString& text)
{
    return foldedText(text);
}

QString IntakeBaseline::studentKey(const QString& fio, const QString& birthDate)
{
    // The list's names and dates are made the program's own once, before they get here.
    return foldedText(fio) + QChar(0x1F) + birthDate;
}

void IntakeBaseline::addStudent(const QString& fio, const QString& birthDate)
{
    m_students.insert(::studentKey(fio, birthDate));
}

void IntakeBaseline::addGroup(const QString& group)
{
    const QString name = group.simplified();
    if (!name.isEmpty())
        m_groups.insert(folded(name), group);
}

void IntakeBaseline::addSupervisor(const QString& supervisor)
{
    const QString name = supervisor.simplified();
    if (!name.isEmpty())
        m_supervisors.insert(folded(name), supervisor);
}

QString IntakeBaseline::group(const QString& name) const
{
    return m_groups.value(folded(name));
}

QString IntakeBaseline::supervisor(const QString& name) const
{
    return m_supervisors.value(folded(name));
}

IntakeReview IntakeReview::of(const IntakeSheet& sheet, const IntakeColumns& columns, const IntakeBaseline& baseline,
                              bool addReferences)
{
    columns.checkName(sheet);
    IntakeReview review;
    QHash<QString, int> seen; // a student's key and the line that brought it first
    QHash<QString, QString> addedGroups;
    QHash<QString, QString> addedSupervisors;
    BirthDates birthDates;
    for (int row = columns.headerRow + 1; row < sheet.rowCount(); ++row) {
        IntakeEntry entry;
        entry.line = sheet.line(row);
        QStringList parts;
        for (const int column : columns.name) {
            const QString part = cellText(sheet, row, column);
            if (!part.isEmpty())
                parts.append(part);
        }
        entry.fio = parts.join(QLatin1Char(' '));
        QString notADate;
        entry.birthDate = birthDates.text(sheet, row, columns.birthDate, &notADate);
        entry.group = cellText(sheet, row, columns.group);
        entry.supervisor = cellText(sheet, row, columns.supervisor);
        if (entry.fio.isEmpty() && entry.birthDate.isEmpty() && notADate.isEmpty() && entry.group.isEmpty() &&
            entry.supervisor.isEmpty())
            continue;

        QStringList problems;
        if (entry.fio.isEmpty())
            problems.append(QStringLiteral("пустое ФИО"));
        if (!notADate.isEmpty()) {
            entry.birthDate = notADate;
            problems.append(QStringLiteral("«%1» — не дата рождения").arg(notADate));
        }
        const QString key = IntakeBaseline::studentKey(entry.fio, entry.birthDate);
        if (problems.isEmpty() && baseline.hasStudent(key)) {
            entry.status = IntakeEntry::Status::Present;
            entry.reason = QStringLiteral("уже есть в списке");
        } else if (problems.isEmpty() && seen.contains(key)) {
            entry.status = IntakeEntry::Status::Present;
            entry.reason = QStringLiteral("повторяет строку %1").arg(seen.value(key));
        } else if (problems.isEmpty()) {
            // Only a student to be added needs its group and supervisor in the reference lists.
            if (!entry.group.isEmpty()) {
                const QString group = referenceEntry(entry.group, baseline.group(entry.group), addReferences,
                                                     review.newGroups, addedGroups);
                if (group.isNull())
                    problems.append(QStringLiteral("группы «%1» нет в справочнике").arg(entry.group));
                else
                    entry.group = group;
            }
            if (!entry.supervisor.isEmpty()) {
                const QString supervisor = referenceEntry(entry.supervisor, baseline.supervisor(entry.supervisor),
                                                          addReferences, review.newSupervisors, addedSupervisors);
                if (supervisor.isNull())
                    problems.append(QStringLiteral("руководителя «%1» нет в справочнике").arg(entry.supervisor));
                else
                    entry.supervisor = supervisor;
            }
            if (problems.isEmpty())
                seen.insert(key, entry.line);
        }
        if (!problems.isEmpty()) {
            entry.status = IntakeEntry::Status::Error;
            entry.reason = problems.join(QStringLiteral("; "));
        }
        switch (entry.status) {
        case IntakeEntry::Status::New:
            ++review.newCount;
            break;
        case IntakeEntry::Status::Present:
            ++review.presentCount;
            break;
        case IntakeEntry::Status::Error:
            ++review.errorCount;
            break;
        }
        review.entries.append(std::move(entry));
    }
    return review;
}
