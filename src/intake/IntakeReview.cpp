#include "intake/IntakeReview.h"

#include "common/DateText.h"
#include "common/SameStudent.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeFilled.h"
#include "intake/IntakeSheet.h"

#include <algorithm>

namespace {

using Status = IntakeEntry::Status;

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

bool isCyrillic(QChar c)
{
    return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF;
}

bool isLatin(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// A word of the name written in Cyrillic with a Latin letter that looks the same in it ("Никoлаевич"
// with a Latin "o"): the reason it is an error, or an empty string.
QString mixedAlphabets(const QString& fio)
{
    for (const QString& word : fio.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool cyrillic = std::any_of(word.begin(), word.end(), isCyrillic);
        const auto latin = std::find_if(word.begin(), word.end(), isLatin);
        if (cyrillic && latin != word.end())
            return QStringLiteral("в слове «%1» латинская буква «%2» среди русских").arg(word, *latin);
    }
    return QString();
}

// Whether two texts differ in exactly one letter: one changed, added or left out.
bool oneLetterApart(const QString& a, const QString& b)
{
    const QString& longer = a.size() >= b.size() ? a : b;
    const QString& shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1)
        return false;
    qsizetype i = 0;
    while (i < shorter.size() && longer[i] == shorter[i])
        ++i;
    if (longer.size() == shorter.size())
        return i < shorter.size() && QStringView(longer).mid(i + 1) == QStringView(shorter).mid(i + 1);
    return QStringView(longer).mid(i + 1) == QStringView(shorter).mid(i);
}

// A row of the list that repeats the titles (a header printed again on every page, the row of
// name parts under a header) is no student.
bool repeatsTitles(const IntakeSheet& sheet, int row, const IntakeColumns& columns)
{
    int titles = 0;
    for (const int column : columns.name)
        titles += IntakeColumns::titleOf(cellText(sheet, row, column)) != IntakeColumns::Title::Other ? 1 : 0;
    for (const int column : {columns.birthDate, columns.group, columns.supervisor})
        titles += IntakeColumns::titleOf(cellText(sheet, row, column)) != IntakeColumns::Title::Other ? 1 : 0;
    return titles >= 2 ||
           (titles == 1 && columns.name.size() == 1 &&
            IntakeColumns::titleOf(cellText(sheet, row, columns.name.front())) != IntakeColumns::Title::Other);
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

void IntakeBaseline::addStudent(const QString& fio, const QString& birthDate, const QString& group)
{
    const QString tidy = fio.simplified();
    const int index = int(m_known.size());
    m_known.push_back({tidy, readBirthDate(birthDate).text, group});
    m_byName[foldedText(tidy)].append(index);
    m_byDate[m_known.back().birthDate].append(index);
}

bool IntakeBaseline::hasStudent(const QString& key) const
{
    const qsizetype split = key.indexOf(QChar(0x1F));
    const QList<int> named = m_byName.value(key.left(split));
    const QString date = key.mid(split + 1);
    return std::any_of(named.begin(), named.end(),
                       [&](int index) { return m_known[std::size_t(index)].birthDate == date; });
}

QString IntakeBaseline::describe(const Known& known) const
{
    return QStringLiteral("«%1», %2 (группа %3)")
        .arg(known.fio, known.birthDate.isEmpty() ? QStringLiteral("дата рождения не указана") : known.birthDate,
             known.group.isEmpty() ? QStringLiteral("не указана") : known.group);
}

QString IntakeBaseline::lookAlike(const QString& fio, const QString& birthDate) const
{
    const QString name = foldedText(fio);
    const auto sameName = m_byName.constFind(name);
    if (sameName != m_byName.cend() && !sameName->isEmpty())
        return describe(m_known[std::size_t(sameName->front())]);
    if (birthDate.isEmpty())
        return QString();
    for (const int index : m_byDate.value(birthDate)) {
        if (oneLetterApart(foldedText(m_known[std::size_t(index)].fio), name))
            return describe(m_known[std::size_t(index)]);
    }
    return QString();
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
    IntakeChoices choices;
    choices.addReferences = addReferences;
    return of(sheet, columns, baseline, choices);
}

IntakeReview IntakeReview::of(const IntakeSheet& sheet, const IntakeColumns& columns, const IntakeBaseline& baseline,
                              const IntakeChoices& choices)
{
    columns.checkName(sheet);
    IntakeReview review;
    QHash<QString, int> seen; // a student's key and the line that brought it first
    QHash<QString, QString> addedGroups;
    QHash<QString, QString> addedSupervisors;
    BirthDates birthDates;
    for (int row = std::max(columns.firstDataRow, 0); row < sheet.rowCount(); ++row) {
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
        const IntakeFilled filled = IntakeFilled::of(sheet, columns, entry.line);
        entry.filled = quint8(
            (filled.fio ? IntakeEntry::FioFilled : 0) | (filled.birthDate ? IntakeEntry::BirthDateFilled : 0) |
            (filled.group ? IntakeEntry::GroupFilled : 0) | (filled.supervisor ? IntakeEntry::SupervisorFilled : 0));
        if (entry.fio.isEmpty() && entry.birthDate.isEmpty() && notADate.isEmpty() && entry.group.isEmpty() &&
            entry.supervisor.isEmpty())
            continue;

        QStringList problems;
        if (repeatsTitles(sheet, row, columns)) {
            entry.status = Status::Skipped;
            entry.reason = QStringLiteral("повторяет заголовки, это не студент");
        } else if (choices.skipped.contains(entry.line)) {
            entry.status = Status::Skipped;
            entry.reason = QStringLiteral("пропущена по выбору");
        } else {
            if (entry.fio.isEmpty())
                problems.append(QStringLiteral("пустое ФИО"));
            const QString mixed = mixedAlphabets(entry.fio);
            if (!mixed.isEmpty())
                problems.append(mixed);
            if (!notADate.isEmpty()) {
                entry.birthDate = notADate;
                problems.append(QStringLiteral("«%1» — не дата рождения").arg(notADate));
            }
        }
        const QString key = IntakeBaseline::studentKey(entry.fio, entry.birthDate);
        const QString alike =
            entry.status == Status::New && problems.isEmpty() && !baseline.hasStudent(key) && !seen.contains(key)
                ? baseline.lookAlike(entry.fio, entry.birthDate)
                : QString();
        if (entry.status == Status::Skipped) {
            // told already
        } else if (problems.isEmpty() && baseline.hasStudent(key)) {
            entry.status = Status::Present;
            entry.reason = QStringLiteral("уже есть в списке");
        } else if (problems.isEmpty() && seen.contains(key)) {
            entry.status = Status::Present;
            entry.reason = QStringLiteral("повторяет строку %1").arg(seen.value(key));
        } else if (problems.isEmpty() && !alike.isEmpty() && !choices.similarAccepted.contains(entry.line)) {
            entry.status = Status::Similar;
            entry.reason = QStringLiteral("похож на %1").arg(alike);
        } else if (problems.isEmpty()) {
            if (!alike.isEmpty())
                entry.reason = QStringLiteral("похож на %1; добавляется по выбору").arg(alike);
            // Only a student to be added needs its group and supervisor in the reference lists.
            if (!entry.group.isEmpty()) {
                const QString group = referenceEntry(entry.group, baseline.group(entry.group), choices.addReferences,
                                                     review.newGroups, addedGroups);
                if (group.isNull())
                    problems.append(QStringLiteral("группы «%1» нет в справочнике").arg(entry.group));
                else
                    entry.group = group;
            }
            if (!entry.supervisor.isEmpty()) {
                const QString supervisor =
                    referenceEntry(entry.supervisor, baseline.supervisor(entry.supervisor), choices.addReferences,
                                   review.newSupervisors, addedSupervisors);
                if (supervisor.isNull())
                    problems.append(QStringLiteral("руководителя «%1» нет в справочнике").arg(entry.supervisor));
                else
                    entry.supervisor = supervisor;
            }
            if (problems.isEmpty())
                seen.insert(key, entry.line);
        }
        if (!problems.isEmpty()) {
            entry.status = Status::Error;
            entry.reason = problems.join(QStringLiteral("; "));
        }
        switch (entry.status) {
        case Status::New:
            ++review.newCount;
            break;
        case Status::Present:
            ++review.presentCount;
            break;
        case Status::Error:
            ++review.errorCount;
            break;
        case Status::Similar:
            ++review.similarCount;
            break;
        case Status::Skipped:
            ++review.skippedCount;
            break;
        }
        review.entries.append(std::move(entry));
    }
    return review;
}
