/*
 * Maps the titles in an intake list's header row to student fields, and reports when no column
 * supplies the name. Each title goes through titleKey before it is looked up in a fixed table, so
 * spellings that differ only in case, spaces, underscores or "ё" find the same entry. detect scans
 * from the top for the first row holding any known title, takes it as the header and keeps the
 * leftmost column of each title. A full-name column wins over separate surname, first-name and
 * patronymic columns. checkName turns an empty name mapping into an OperatorError that quotes the
 * header's titles.
 */
#include "intake/IntakeColumns.h"

#include "common/OperatorError.h"
#include "intake/IntakeSheet.h"

#include <QHash>

namespace {

// A title as it is compared: lower case, "ё" as "е", without spaces and underscores.
QString titleKey(const QString& text)
{
    // Example: "Дата_рождения" becomes "датарождения", the same key that the table builds from
    // "Дата рождения".
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('_'))
            continue;
        const QChar lower = c.toLower();
        key += lower == QChar(0x0451) ? QChar(0x0435) : lower;
    }
    return key;
}

// Built once, on first use; the table's keys go through the same titleKey as the texts looked up,
// so a header cell matches an entry exactly when their keys agree.
const QHash<QString, IntakeColumns::Title>& knownTitleKeys()
{
    using Title = IntakeColumns::Title;
    static const QHash<QString, Title> keys{
        {titleKey(QStringLiteral("ФИО")), Title::FullName},
        {titleKey(QStringLiteral("Фамилия Имя Отчество")), Title::FullName},
        {titleKey(QStringLiteral("Фамилия")), Title::Surname},
        {titleKey(QStringLiteral("Имя")), Title::FirstName},
        {titleKey(QStringLiteral("Отчество")), Title::Patronymic},
        {titleKey(QStringLiteral("Дата рождения")), Title::BirthDate},
        {titleKey(QStringLiteral("Группа")), Title::Group},
        {titleKey(QStringLiteral("Руководитель")), Title::Supervisor},
        {titleKey(QStringLiteral("Руководитель группы")), Title::Supervisor},
        {titleKey(QStringLiteral("Куратор")), Title::Supervisor},
    };
    return keys;
}

QStringList rowTexts(const IntakeSheet& sheet, int row)
{
    QStringList texts;
    for (int column = 0; column < sheet.columnCount(); ++column)
        texts.append(sheet.text(row, column));
    return texts;
}

} // namespace

IntakeColumns::Title IntakeColumns::titleOf(const QString& text)
{
    // Any text the table lacks, an empty cell included, is Other.
    return knownTitleKeys().value(titleKey(text), Title::Other);
}

int IntakeColumns::knownTitles(const QStringList& cells)
{
    int count = 0;
    for (const QString& cell : cells)
        count += titleOf(cell) != Title::Other ? 1 : 0;
    return count;
}

QString IntakeColumns::letters(int column)
{
    QString name;
    // Counts in base 26 with no zero digit. Column 0 gives n = 1 and "A". Column 26 gives n = 27:
    // first 'A' from (27 - 1) % 26 = 0, then n = 1 gives another 'A', so "AA". Column 701 gives
    // "ZZ".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

IntakeColumns IntakeColumns::detect(const IntakeSheet& sheet)
{
    IntakeColumns columns;
    // An empty sheet keeps headerRow at -1 and maps no columns.
    if (sheet.rowCount() == 0)
        return columns;
    // The loop ends at the first row that has a known title; rows above it are neither header nor
    // checked further.
    for (int row = 0; row < sheet.rowCount() && columns.headerRow < 0; ++row) {
        if (knownTitles(rowTexts(sheet, row)) > 0)
            columns.headerRow = row;
    }
    // With no known title in any row, headerRow becomes 0 while name stays empty and every field
    // stays -1.
    if (columns.headerRow < 0) {
        columns.headerRow = 0;
        return columns;
    }
    int fullName = -1;
    int parts[3] = {-1, -1, -1};
    const QStringList titles = rowTexts(sheet, columns.headerRow);
    // The first column of each title counts; a second one of the same title is another column's.
    const auto take = [](int& field, int column) {
        if (field < 0)
            field = column;
    };
    for (int column = 0; column < titles.size(); ++column) {
        switch (titleOf(titles[column])) {
        case Title::FullName:
            take(fullName, column);
            break;
        case Title::Surname:
            take(parts[0], column);
            break;
        case Title::FirstName:
            take(parts[1], column);
            break;
        case Title::Patronymic:
            take(parts[2], column);
            break;
        case Title::BirthDate:
            take(columns.birthDate, column);
            break;
        case Title::Group:
            take(columns.group, column);
            break;
        case Title::Supervisor:
            take(columns.supervisor, column);
            break;
        case Title::Other:
            break;
        }
    }
    // Example: titles "Фамилия | Имя | ФИО" give name {2}. Titles "Отчество | Фамилия | Имя" give
    // name {1, 2, 0}, ordered as surname, first name, patronymic rather than by column.
    if (fullName >= 0) {
        columns.name = {fullName};
    } else {
        for (const int part : parts) {
            if (part >= 0)
                columns.name.append(part);
        }
    }
    return columns;
}

QStringList IntakeColumns::titles(const IntakeSheet& sheet) const
{
    // A list without a header, or a header index past the sheet's rows, gives no titles.
    if (headerRow < 0 || headerRow >= sheet.rowCount())
        return {};
    QStringList found;
    for (const QString& title : rowTexts(sheet, headerRow)) {
        // Blank titles are left out, and the others have their runs of white space folded to
        // single spaces for the message.
        if (!title.trimmed().isEmpty())
            found.append(title.simplified());
    }
    return found;
}

void IntakeColumns::checkName(const IntakeSheet& sheet) const
{
    if (!name.isEmpty())
        return;
    // With no rows at all, the message says the sheet is empty instead of quoting titles.
    if (sheet.rowCount() == 0)
        throw OperatorError(QStringLiteral("В первом листе файла нет ни одной заполненной строки."));
    QStringList quoted;
    for (const QString& title : titles(sheet))
        quoted.append(QStringLiteral("«%1»").arg(title));
    throw OperatorError(QStringLiteral("В списке нет столбца «ФИО» (или столбцов «Фамилия», «Имя», «Отчество»). "
                                       "В строке заголовков (строка %1 файла) найдено: %2. Переименуйте столбец в "
                                       "файле или укажите, из какого столбца брать ФИО.")
                            .arg(sheet.line(headerRow))
                            .arg(quoted.isEmpty() ? QStringLiteral("ничего") : quoted.join(QStringLiteral(", "))));
}
