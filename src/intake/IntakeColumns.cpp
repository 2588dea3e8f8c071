#include "intake/IntakeColumns.h"

#include "common/DateText.h"
#include "common/OperatorError.h"
#include "intake/IntakeSheet.h"

#include <QHash>

namespace {

// How many of the first rows may stand above the titles (an order's heading, a blank line …).
constexpr int kHeaderSearchRows = 30;
// How many rows of students tell what a column of a list without titles holds.
constexpr int kGuessRows = 50;

using Title = IntakeColumns::Title;

// A title as it is compared: lower case, "ё" as "е", without spaces, dots, commas, slashes and
// underscores ("Ф. И. О." is "фио").
QString titleKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char(',') ||
            c == QLatin1Char('/'))
            continue;
        const QChar lower = c.toLower();
        key += lower == QChar(0x0451) ? QChar(0x0435) : lower;
    }
    return key;
}

const QHash<QString, Title>& knownTitleKeys()
{
    static const QHash<QString, Title> keys = [] {
        const QList<QPair<const char*, Title>> titles{
            {"ФИО", Title::FullName},
            {"Фамилия Имя Отчество", Title::FullName},
            {"ФИО студента", Title::FullName},
            {"Фамилия", Title::Surname},
            {"Имя", Title::FirstName},
            {"Отчество", Title::Patronymic},
            {"Дата рождения", Title::BirthDate},
            {"Дата рожд", Title::BirthDate},
            {"Д р", Title::BirthDate},
            {"Год рождения", Title::BirthDate},
            {"Группа", Title::Group},
            {"Руководитель", Title::Supervisor},
            {"Руководитель группы", Title::Supervisor},
            {"Классный руководитель", Title::Supervisor},
            {"Куратор", Title::Supervisor},
            {"Куратор группы", Title::Supervisor},
        };
        QHash<QString, Title> result;
        for (const auto& [text, title] : titles)
            result.insert(titleKey(QString::fromUtf8(text)), title);
        return result;
    }();
    return keys;
}

QStringList rowTexts(const IntakeSheet& sheet, int row)
{
    QStringList texts;
    for (int column = 0; column < sheet.columnCount(); ++column)
        texts.append(sheet.text(row, column));
    return texts;
}

bool isNamePart(Title title)
{
    return title == Title::Surname || title == Title::FirstName || title == Title::Patronymic;
}

// Whether the row under a header names the parts of the name under it.
bool namesParts(const QStringList& titles)
{
    for (const QString& title : titles) {
        if (isNamePart(IntakeColumns::titleOf(title)))
            return true;
    }
    return false;
}

// ---- what the values of a column look like ----

bool looksLikeFullName(const QString& text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return false;
    for (const QString& word : words) {
        if (!word.front().isUpper())
            return false;
        for (const QChar c : word) {
            if (!c.isLetter() && c != QLatin1Char('-') && c != QLatin1Char('.'))
                return false;
        }
    }
    return true;
}

bool looksLikeGroup(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 12 || trimmed.contains(QLatin1Char(' ')))
        return false;
    bool letter = false;
    bool digit = false;
    for (const QChar c : trimmed) {
        letter = letter || c.isLetter();
        digit = digit || c.isDigit();
    }
    return letter && digit;
}

struct ColumnLooks {
    int filled = 0;
    int names = 0;
    int dates = 0;
    int groups = 0;

    // Most of the values filled (and at least one) are of the kind counted.
    bool mostly(int count) const { return filled > 0 && count * 5 >= filled * 3; }
};

} // namespace

IntakeColumns::Title IntakeColumns::titleOf(const QString& text)
{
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
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

int IntakeColumns::columnNamed(const IntakeSheet& sheet, const QString& name) const
{
    const QString wanted = name.trimmed();
    bool lettersOnly = !wanted.isEmpty() && wanted.size() <= 3;
    for (const QChar c : wanted)
        lettersOnly = lettersOnly && c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('Z');
    if (lettersOnly) {
        int column = 0;
        for (const QChar c : wanted)
            column = column * 26 + (c.toUpper().unicode() - u'A' + 1);
        return column - 1;
    }
    const QString key = titleKey(wanted);
    for (int column = 0; column < sheet.columnCount(); ++column) {
        if (!key.isEmpty() && titleKey(titleOf(sheet, column)) == key)
            return column;
    }
    return -1;
}

bool IntakeColumns::fieldNamed(const QString& name, Field* field)
{
    switch (titleOf(name)) {
    case Title::FullName:
        *field = Field::FullName;
        return true;
    case Title::Surname:
        *field = Field::Surname;
        return true;
    case Title::FirstName:
        *field = Field::FirstName;
        return true;
    case Title::Patronymic:
        *field = Field::Patronymic;
        return true;
    case Title::BirthDate:
        *field = Field::BirthDate;
        return true;
    case Title::Group:
        *field = Field::Group;
        return true;
    case Title::Supervisor:
        *field = Field::Supervisor;
        return true;
    case Title::Other:
        break;
    }
    return false;
}

void IntakeColumns::setField(Field field, int column)
{
    switch (field) {
    case Field::FullName:
        name = column >= 0 ? QList<int>{column} : QList<int>{};
        break;
    case Field::Surname:
    case Field::FirstName:
    case Field::Patronymic:
        // Parts are joined in the order surname, first name, patronymic, whichever are given.
        m_parts[field == Field::Surname ? 0 : field == Field::FirstName ? 1 : 2] = column;
        name.clear();
        for (const int part : m_parts) {
            if (part >= 0)
                name.append(part);
        }
        break;
    case Field::BirthDate:
        birthDate = column;
        break;
    case Field::Group:
        group = column;
        break;
    case Field::Supervisor:
        supervisor = column;
        break;
    }
}

IntakeColumns IntakeColumns::detect(const IntakeSheet& sheet)
{
    const int searched = std::min(sheet.rowCount(), kHeaderSearchRows);
    for (int row = 0; row < searched; ++row) {
        if (knownTitles(rowTexts(sheet, row)) > 0)
            return withHeaderAt(sheet, row);
    }
    return guess(sheet);
}

IntakeColumns IntakeColumns::withHeaderAt(const IntakeSheet& sheet, int headerRow)
{
    if (headerRow < 0 || headerRow >= sheet.rowCount())
        return guess(sheet);
    IntakeColumns columns;
    columns.headerRow = headerRow;
    columns.firstDataRow = headerRow + 1;
    if (headerRow + 1 < sheet.rowCount() && namesParts(rowTexts(sheet, headerRow + 1)))
        columns.firstDataRow = headerRow + 2;

    int fullName = -1;
    int parts[3] = {-1, -1, -1};
    // The first column of each title counts; a second one of the same title is another column's.
    const auto take = [](int& field, int column) {
        if (field < 0)
            field = column;
    };
    for (int column = 0; column < sheet.columnCount(); ++column) {
        switch (titleOf(columns.titleOf(sheet, column))) {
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
    if (parts[0] >= 0 || parts[1] >= 0 || parts[2] >= 0) {
        // Parts named (under a "ФИО" over them, or on their own) are the name; a "ФИО" beside
        // them is not used twice.
        for (const int part : parts) {
            if (part >= 0)
                columns.name.append(part);
        }
    } else if (fullName >= 0) {
        columns.name = {fullName};
    }
    return columns;
}

IntakeColumns IntakeColumns::guess(const IntakeSheet& sheet)
{
    IntakeColumns columns;
    std::vector<ColumnLooks> looks(std::size_t(sheet.columnCount()));
    const int rows = std::min(sheet.rowCount(), kGuessRows);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < sheet.columnCount(); ++column) {
            const IntakeSheet::Value value = sheet.value(row, column);
            if (value.kind == IntakeSheet::Kind::Empty ||
                (value.kind == IntakeSheet::Kind::Text && value.text.trimmed().isEmpty()))
                continue;
            ColumnLooks& look = looks[std::size_t(column)];
            ++look.filled;
            if (value.kind == IntakeSheet::Kind::Date ||
                (value.kind == IntakeSheet::Kind::Text && readDate(value.text).isValid()))
                ++look.dates;
            else if (value.kind == IntakeSheet::Kind::Text && looksLikeFullName(value.text))
                ++look.names;
            else if (value.kind == IntakeSheet::Kind::Text && looksLikeGroup(value.text))
                ++look.groups;
        }
    }
    int fullName = -1;
    for (int column = 0; column < int(looks.size()); ++column) {
        const ColumnLooks& look = looks[std::size_t(column)];
        if (look.mostly(look.names)) {
            if (fullName < 0)
                fullName = column;
            else if (columns.supervisor < 0)
                columns.supervisor = column;
        } else if (look.mostly(look.dates) && columns.birthDate < 0) {
            columns.birthDate = column;
        } else if (look.mostly(look.groups) && columns.group < 0) {
            columns.group = column;
        }
    }
    if (fullName >= 0)
        columns.name = {fullName};
    return columns;
}

QString IntakeColumns::titleOf(const IntakeSheet& sheet, int column) const
{
    if (headerRow < 0 || column < 0)
        return {};
    // A row of name parts under the header names its columns; elsewhere the header's title stands.
    if (firstDataRow == headerRow + 2) {
        const QString part = sheet.text(headerRow + 1, column);
        if (isNamePart(titleOf(part)))
            return part.simplified();
    }
    return sheet.text(headerRow, column).simplified();
}

QStringList IntakeColumns::titles(const IntakeSheet& sheet) const
{
    QStringList found;
    for (int column = 0; column < sheet.columnCount(); ++column) {
        const QString title = titleOf(sheet, column);
        if (!title.isEmpty() && (found.isEmpty() || found.last() != title))
            found.append(title);
    }
    return found;
}

void IntakeColumns::checkName(const IntakeSheet& sheet) const
{
    if (!name.isEmpty())
        return;
    if (sheet.rowCount() == 0)
        throw OperatorError(QStringLiteral("В первом листе файла нет ни одной заполненной строки."));
    if (headerRow < 0)
        throw OperatorError(QStringLiteral("В списке нет строки заголовков («ФИО», «Дата рождения», «Группа»…), и по "
                                           "значениям не видно, в каком столбце ФИО. Укажите, из какого столбца брать "
                                           "ФИО, или строку заголовков."));
    QStringList quoted;
    for (const QString& title : titles(sheet))
        quoted.append(QStringLiteral("«%1»").arg(title));
    throw OperatorError(QStringLiteral("В списке нет столбца «ФИО» (или столбцов «Фамилия», «Имя», «Отчество»). "
                                       "В строке заголовков (строка %1 файла) найдено: %2. Переименуйте столбец в "
                                       "файле или укажите, из какого столбца брать ФИО.")
                            .arg(sheet.line(headerRow))
                            .arg(quoted.isEmpty() ? QStringLiteral("ничего") : quoted.join(QStringLiteral(", "))));
}
