/*
 * Tidies typed texts and checks a student before posting, putting each doubt to MessageBoxes::ask;
 * a refusal throws ActionDeclined and stops the post. Reference lists are searched in memory with
 * folded texts, while stored students are narrowed by a LIKE query on the name, then compared by
 * studentKey.
 */
#include "data/TypedStudent.h"

#include "common/ActionDeclined.h"
#include "common/MessageBoxes.h"
#include "common/SameStudent.h"
#include "data/Schema.h"
#include "data/TypedBirthDate.h"
#include "db/Connection.h"
#include "db/DataSet.h"

#include <QSqlQuery>

namespace {

// The reference entry spelled like text (letter case and Ё/Е ignored), or a null string.
QString referenceEntry(const DataSet& list, const QString& field, const QString& text)
{
    const Field* names = list.findField(field);
    // No such column or a closed list gives null, so the operator is asked as for an unknown
    // entry.
    if (!names || !list.isActive())
        return QString();
    const QString wanted = foldedText(text);
    for (int row = 0; row < list.recordCount(); ++row) {
        const QString entry = list.value(row, names->index()).toString();
        // Only the list entry is simplified here; the typed text arrives tidied by tidyTypedTexts,
        // so a stored 'ПИ  21' matches a typed 'пи 21'.
        if (foldedText(entry.simplified()) == wanted)
            return entry;
    }
    return QString();
}

void checkReference(DataSet& students, const DataSet& list, const QString& field, QString (*question)(const QString&))
{
    const Field* typed = students.findField(field);
    // An unchanged field is not checked, so a row keeps an old spelling without a question.
    if (!typed || !students.fieldChanged(typed->index()))
        return;
    const QString text = typed->asString();
    if (text.isEmpty())
        return;
    const QString entry = referenceEntry(list, field, text);
    if (entry.isNull()) {
        if (!MessageBoxes::ask(question(text)))
            throw ActionDeclined();
        return;
    }
    // A folded match takes the list's spelling, e.g. typed 'пи 21' is stored as 'ПИ 21'.
    if (entry != text)
        students.setFieldValue(typed->index(), entry);
}

// Every character that may differ between two spellings of one name (case aside, which LIKE
// ignores) stands for any character, and a run of spaces for any run: the rows this finds are
// then compared exactly.
QString likeAnyWriting(const QString& fio)
{
    QString pattern = QStringLiteral("%");
    // For 'Пётр  Ли' the pattern is '%П_тр%Ли%': each word ends with %, so any spacing between
    // words matches.
    for (const QString& word : fio.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        for (const QChar c : word) {
            // Wildcards become _ too, so a name holding % or _ matches one character there.
            const bool ambiguous = c == QLatin1Char('%') || c == QLatin1Char('_') || c == QChar(0x0435) ||
                                   c == QChar(0x0451) || c == QChar(0x0415) || c == QChar(0x0401);
            pattern += ambiguous ? QLatin1Char('_') : c;
        }
        pattern += QLatin1Char('%');
    }
    return pattern;
}

// The group of a student already stored with this name and birth date, or a null string.
QString groupOfSameStudent(Connection& connection, const QString& fio, const QString& birthDate)
{
    const QString key = studentKey(fio, birthDate);
    const QString sql = QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5")
                            .arg(connection.quoteField(Schema::kFio), connection.quoteField(Schema::kBirthDate),
                                 connection.quoteField(Schema::kGroup), connection.quoteTable(Schema::kMain),
                                 connection.dialect().likeCondition(connection.quoteField(Schema::kFio)));
    QString group;
    connection.attempt([&] {
        // Reset inside the work, because attempt may run it a second time after reopening the
        // connection.
        group = QString();
        QSqlQuery query = connection.exec(sql, {connection.dialect().likeArgument(likeAnyWriting(fio))});
        while (query.next()) {
            // The LIKE only narrows the rows; the exact comparison is of studentKey, which also
            // normalises both birth dates.
            if (studentKey(query.value(0).toString(), query.value(1).toString()) == key) {
                group = query.value(2).toString();
                return;
            }
        }
    });
    return group;
}

void checkSameStudent(DataSet& students, Connection& connection)
{
    const Field* fio = students.findField(Schema::kFio);
    const Field* birthDate = students.findField(Schema::kBirthDate);
    // Only a new row with a name is compared; editing an existing student never asks this.
    if (students.state() != DataSet::State::Insert || !fio || !birthDate || fio->asString().isEmpty())
        return;
    const QString group = groupOfSameStudent(connection, fio->asString(), birthDate->asString());
    if (!group.isNull() && !MessageBoxes::ask(sameStudentQuestion(fio->asString(), group)))
        throw ActionDeclined();
}

} // namespace

QString notInGroupsQuestion(const QString& group)
{
    return QStringLiteral("Группы «%1» нет в справочнике групп. Записать как есть?").arg(group);
}

QString notInSupervisorsQuestion(const QString& supervisor)
{
    return QStringLiteral("Руководителя «%1» нет в справочнике руководителей. Записать как есть?").arg(supervisor);
}

QString sameStudentQuestion(const QString& fio, const QString& group)
{
    return QStringLiteral("Студент «%1» с такой датой рождения уже есть (группа %2). Добавить ещё одного?")
        .arg(fio, group.isEmpty() ? QStringLiteral("не указана") : group);
}

void tidyTypedTexts(DataSet& rows)
{
    for (int f = 1; f < rows.fieldCount(); ++f) {
        if (!rows.fieldChanged(f))
            continue;
        const QVariant value = rows.currentValue(f);
        // A field cleared to null becomes the empty text; non-text values such as numbers are left
        // as they are.
        if (value.isNull()) {
            rows.setFieldValue(f, QStringLiteral(""));
        } else if (value.typeId() == QMetaType::QString) {
            const QString tidy = value.toString().simplified();
            // Written only when simplified() changed it, e.g. ' ПИ  21 ' becomes 'ПИ 21'.
            if (tidy != value.toString())
                rows.setFieldValue(f, tidy);
        }
    }
}

void checkTypedStudent(DataSet& students, const DataSet& groups, const DataSet& supervisors, Connection& connection)
{
    // On insert, untyped fields are still null; tidyTypedTexts touches only changed ones.
    if (students.state() == DataSet::State::Insert) {
        for (const QString& name : {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}) {
            const Field* field = students.findField(name);
            if (field && students.currentValue(field->index()).isNull())
                students.setFieldValue(field->index(), QStringLiteral(""));
        }
    }
    // The checks run in this order and the first refusal throws, so the questions after it are not
    // asked.
    checkTypedBirthDate(students);
    checkReference(students, groups, Schema::kGroup, notInGroupsQuestion);
    checkReference(students, supervisors, Schema::kSupervisor, notInSupervisorsQuestion);
    checkSameStudent(students, connection);
}
