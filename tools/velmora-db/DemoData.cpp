/*
 * Fills a new database with made-up but plausible rows: groups, one supervisor per group, and the
 * requested number of students, all inside one transaction. A SplitMix64 generator seeded with the
 * student count drives every choice, so the same count gives the same names, groups and pairings;
 * only the birth dates move with today's date. Rows go in through prepared SQLite statements on
 * the connection taken from the Qt driver. The Main table's indexes are taken before the rows are
 * inserted and built again from their statements afterwards. Any failure rolls the transaction
 * back and throws DbError.
 */
#include "DemoData.h"

#include "common/DateText.h"
#include "data/Schema.h"
#include "db/DbError.h"
#include "db/SqliteDialect.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

// SplitMix64: tiny, fast, and the same sequence everywhere for the same seed.
class Random {
public:
    explicit Random(quint64 seed)
        : m_state(seed)
    {
    }

    quint64 next()
    {
        // Each call advances the state by a fixed step and mixes a copy with shifts and
        // multiplications. The result depends only on the state, so only on the seed and the
        // number of earlier calls.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // A number in [0, bound).
    int below(int bound) { return static_cast<int>(next() % static_cast<quint64>(bound)); }

    // Indexes through below(), which takes next() modulo the bound, so the array must not be
    // empty; a 30-name array yields indexes 0 to 29.
    template <typename T, std::size_t size> const T& pick(const std::array<T, size>& items)
    {
        return items[below(static_cast<int>(size))];
    }

private:
    quint64 m_state;
};

// Masculine and feminine form of one surname or patronymic, so that every part of a name agrees
// with the gender appendFullName() is given.
struct Forms {
    const char* male;
    const char* female;
};

constexpr auto kSurnames = std::to_array<Forms>({
    {"Иванов", "Иванова"},
    {"Смирнов", "Смирнова"},
    {"Кузнецов", "Кузнецова"},
    {"Попов", "Попова"},
    {"Васильев", "Васильева"},
    {"Петров", "Петрова"},
    {"Соколов", "Соколова"},
    {"Михайлов", "Михайлова"},
    {"Новиков", "Новикова"},
    {"Фёдоров", "Фёдорова"},
    {"Морозов", "Морозова"},
    {"Волков", "Волкова"},
    {"Алексеев", "Алексеева"},
    {"Лебедев", "Лебедева"},
    {"Семёнов", "Семёнова"},
    {"Егоров", "Егорова"},
    {"Павлов", "Павлова"},
    {"Козлов", "Козлова"},
    {"Степанов", "Степанова"},
    {"Николаев", "Николаева"},
    {"Орлов", "Орлова"},
    {"Андреев", "Андреева"},
    {"Макаров", "Макарова"},
    {"Никитин", "Никитина"},
    {"Захаров", "Захарова"},
    {"Зайцев", "Зайцева"},
    {"Соловьёв", "Соловьёва"},
    {"Борисов", "Борисова"},
    {"Яковлев", "Яковлева"},
    {"Григорьев", "Григорьева"},
    {"Романов", "Романова"},
    {"Воробьёв", "Воробьёва"},
    {"Сергеев", "Сергеева"},
    {"Фомин", "Фомина"},
    {"Калинин", "Калинина"},
    {"Белов", "Белова"},
    {"Ковалевский", "Ковалевская"},
    {"Покровский", "Покровская"},
    {"Белецкий", "Белецкая"},
    {"Тарасов", "Тарасова"},
});

constexpr auto kMaleNames = std::to_array<const char*>({
    "Александр", "Алексей", "Андрей",  "Антон",   "Артём", "Богдан", "Вадим",  "Виктор", "Владимир",   "Владислав",
    "Глеб",      "Даниил",  "Денис",   "Дмитрий", "Егор",  "Иван",   "Игорь",  "Кирилл", "Константин", "Максим",
    "Матвей",    "Михаил",  "Николай", "Олег",    "Павел", "Роман",  "Сергей", "Степан", "Тимофей",    "Ярослав",
});

constexpr auto kFemaleNames = std::to_array<const char*>({
    "Александра", "Алина",     "Алиса",  "Анастасия", "Анна",  "Валерия", "Варвара", "Вера",  "Виктория", "Дарья",
    "Диана",      "Екатерина", "Елена",  "Елизавета", "Ирина", "Ксения",  "Марина",  "Мария", "Милана",   "Надежда",
    "Наталья",    "Ольга",     "Полина", "Светлана",  "София", "Татьяна", "Ульяна",  "Юлия",  "Яна",      "Вероника",
});

constexpr auto kPatronymics = std::to_array<Forms>({
    {"Александрович", "Александровна"}, {"Алексеевич", "Алексеевна"}, {"Анатольевич", "Анатольевна"},
    {"Андреевич", "Андреевна"},         {"Викторович", "Викторовна"}, {"Владимирович", "Владимировна"},
    {"Дмитриевич", "Дмитриевна"},       {"Евгеньевич", "Евгеньевна"}, {"Иванович", "Ивановна"},
    {"Игоревич", "Игоревна"},           {"Ильич", "Ильинична"},       {"Константинович", "Константиновна"},
    {"Михайлович", "Михайловна"},       {"Николаевич", "Николаевна"}, {"Олегович", "Олеговна"},
    {"Павлович", "Павловна"},           {"Петрович", "Петровна"},     {"Романович", "Романовна"},
    {"Сергеевич", "Сергеевна"},         {"Юрьевич", "Юрьевна"},
});

// Specialities of the college; a group is named by speciality, year of study and number.
constexpr auto kSpecialities =
    std::to_array<const char*>({"ТМ", "ЭС", "ПК", "ИС", "БУ", "СП", "АТ", "ТО", "МР", "ЗИ", "ОП", "СА"});
// 12 specialities × 4 years × 3 numbers give the 144 group names groupNames() samples from; ТМ-23
// is the third group of the second year.
constexpr int kYearsOfStudy = 4;
constexpr int kGroupsPerYear = 3;

// groupNames() draws the group count inclusively from this range, and it must not exceed the 144
// names that can be built.
constexpr int kMinGroups = 10;
constexpr int kMaxGroups = 20;

// The students are young men liable for military registration: 15 to 20 years old, in full
// years, on the day the list is made.
constexpr int kYoungestAge = 15;
// birthDateTexts() starts on the day after the date 21 years back, so the oldest student generated
// is still 20.
constexpr int kOldestAge = 20;

DbError fillError(const QString& detail)
{
    return DbError(QObject::tr("Не удалось заполнить базу демонстрационными данными: %1").arg(detail));
}

DbError fillError(sqlite3* connection)
{
    return fillError(QString::fromUtf8(sqlite3_errmsg(connection)));
}

// Qt's SQLite driver exposes its connection as a QVariant whose type is named sqlite3*. The name
// is checked before the cast, so another driver is refused with a DbError rather than misread.
// Nothing here closes the connection.
sqlite3* rawConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw fillError(QObject::tr("драйвер SQLite не дал доступа к соединению."));
    return *static_cast<sqlite3* const*>(handle.constData());
}

// A prepared INSERT that is finalized however the filling ends.
class Insert {
public:
    // Throws fillError with SQLite's message when the SQL does not prepare, for example when the
    // table or a column is absent.
    Insert(sqlite3* connection, const QString& sql)
        : m_connection(connection)
    {
        if (sqlite3_prepare_v2(connection, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK)
            throw fillError(connection);
    }
    ~Insert() { sqlite3_finalize(m_statement); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    // The text must stay alive until the row is run.
    void bind(int column, const std::string& text)
    {
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That is why
        // callers bind strings that outlive run(), such as the fullName buffer that insertRows()
        // reuses for every student.
        if (sqlite3_bind_text(m_statement, column, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
            SQLITE_OK)
            throw fillError(m_connection);
    }

    void run()
    {
        // The statement is reset after each step so the next row can rebind and run it. Every
        // column is bound again for each row.
        if (sqlite3_step(m_statement) != SQLITE_DONE) {
            // The message is taken before sqlite3_reset(), which may replace the connection's
            // error text.
            const DbError error = fillError(m_connection);
            sqlite3_reset(m_statement);
            throw error;
        }
        sqlite3_reset(m_statement);
    }

private:
    sqlite3* m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

// Builds INSERT INTO table (columns) VALUES (?, …), with names quoted by the driver and one
// placeholder per column. bind() numbers the columns from 1 in the order given.
QString insertSql(const QSqlDatabase& db, const QString& table, const QStringList& columns)
{
    const QSqlDriver* driver = db.driver();
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(driver->escapeIdentifier(table, QSqlDriver::TableName), quoted.join(QStringLiteral(", ")),
             QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

// Parts follow the order surname, given name, patronymic. The draws happen in a fixed order
// (surname, patronymic, then given name), and changing that order changes every name a seed
// produces.
void appendFullName(std::string& out, Random& random, bool female)
{
    const Forms& surname = random.pick(kSurnames);
    const Forms& patronymic = random.pick(kPatronymics);
    out += female ? surname.female : surname.male;
    out += ' ';
    out += female ? random.pick(kFemaleNames) : random.pick(kMaleNames);
    out += ' ';
    out += female ? patronymic.female : patronymic.male;
}

std::vector<std::string> groupNames(Random& random)
{
    std::vector<std::string> all;
    for (const char* speciality : kSpecialities) {
        for (int year = 1; year <= kYearsOfStudy; ++year) {
            for (int number = 1; number <= kGroupsPerYear; ++number)
                all.push_back(std::string(speciality) + '-' + char('0' + year) + char('0' + number));
        }
    }
    // From 10 to 20 groups, both ends included.
    const int count = kMinGroups + random.below(kMaxGroups - kMinGroups + 1);
    // A partial Fisher–Yates shuffle: position i swaps with a random position in [i, 144), so the
    // first count entries are a sample without repeats. They are then sorted by byte value.
    for (int i = 0; i < count; ++i)
        std::swap(all[i], all[i + random.below(static_cast<int>(all.size()) - i)]);
    all.resize(count);
    std::sort(all.begin(), all.end());
    return all;
}

std::vector<std::string> supervisorNames(Random& random, std::size_t count)
{
    std::vector<std::string> names;
    // Draws until count distinct names exist, so no two groups share a supervisor's name; a coin
    // toss picks each supervisor's gender.
    while (names.size() < count) {
        std::string name;
        // Supervisors are the college's teachers, women and men.
        appendFullName(name, random, random.below(2) == 0);
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// Birth dates as the program writes them, every day on which a student turning 15 to 20 years
// old today could have been born: from the day after the 21st birthday's to the 15th's.
std::vector<std::string> birthDateTexts()
{
    // Uses the current date, so unlike the names, the dates differ between runs made on different
    // days with the same seed.
    const QDate today = QDate::currentDate();
    std::vector<std::string> texts;
    // Runs from the day after the date 21 years ago through the date 15 years ago, both included:
    // roughly six years of days, each written by dateToText().
    for (QDate day = today.addYears(-kOldestAge - 1).addDays(1); day <= today.addYears(-kYoungestAge);
         day = day.addDays(1))
        texts.push_back(dateToText(day).toStdString());
    return texts;
}

void execute(QSqlQuery& query, const QString& sql)
{
    if (!query.exec(sql))
        throw fillError(query.lastError().databaseText());
}

// Gruppa and Rukov get their rows in step, supervisors[i] beside groups[i]. Each student then uses
// one index for both values, so a student's supervisor is always the one paired with that
// student's group.
void insertRows(QSqlDatabase& db, int students)
{
    sqlite3* connection = rawConnection(db);
    // Seeding with the count makes the generated rows repeatable for that count.
    Random random(static_cast<quint64>(students));
    const std::vector<std::string> groups = groupNames(random);
    const std::vector<std::string> supervisors = supervisorNames(random, groups.size());
    const std::vector<std::string> birthDates = birthDateTexts();

    Insert group(connection, insertSql(db, Schema::kGruppa, {Schema::kGroup}));
    Insert supervisor(connection, insertSql(db, Schema::kRukov, {Schema::kSupervisor}));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        group.bind(1, groups[i]);
        group.run();
        supervisor.bind(1, supervisors[i]);
        supervisor.run();
    }

    Insert student(connection, insertSql(db, Schema::kMain,
                                         {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}));
    std::string fullName;
    for (int i = 0; i < students; ++i) {
        fullName.clear();
        appendFullName(fullName, random, false);
        // Drawn after the name and before the birth date; this order is part of what the seed
        // reproduces.
        const std::size_t groupIndex = random.below(static_cast<int>(groups.size()));
        student.bind(1, fullName);
        student.bind(2, birthDates[random.below(static_cast<int>(birthDates.size()))]);
        student.bind(3, groups[groupIndex]);
        student.bind(4, supervisors[groupIndex]);
        student.run();
    }
}

} // namespace

// One transaction covers the rows and the rebuilt indexes, so a failure at any step leaves the
// database as it was.
void fillDemoData(QSqlDatabase& db, int students)
{
    if (!db.transaction())
        throw fillError(db.lastError().text());
    try {
        // Building the indexes once after the rows is several times faster than updating them row by row.
        const QStringList indexes = SqliteDialect::takeIndexes(db, Schema::kMain);
        insertRows(db, students);
        QSqlQuery query(db);
        // The index statements run only after all rows are in. If one of them fails, the rollback
        // below also undoes the rows.
        for (const QString& index : indexes)
            execute(query, index);
    } catch (...) {
        db.rollback();
        throw;
    }
    // A failed commit is rolled back explicitly so that the connection does not stay inside the
    // open transaction.
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        throw fillError(error);
    }
}
