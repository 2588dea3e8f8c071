#pragma once

#include <QSqlDatabase>
#include <QString>

class Dialect;

// The tables and columns that the whole program relies on.
namespace Schema {

inline const QString kMain = QStringLiteral("Main");
inline const QString kGruppa = QStringLiteral("Gruppa");
inline const QString kRukov = QStringLiteral("Rukov");

inline const QString kKey = QStringLiteral("Код");
inline const QString kFio = QStringLiteral("ФИО");
inline const QString kBirthDate = QStringLiteral("Дата_рождения");
inline const QString kGroup = QStringLiteral("Группа");
inline const QString kSupervisor = QStringLiteral("Руководитель");

// Creates the tables and indexes in an empty database, in one transaction; throws DbError.
void create(QSqlDatabase& db, const Dialect& dialect);

// Creates a new database with the schema at target (refusing an existing one) and
// returns it open under connectionName; throws DbError.
QSqlDatabase createDatabase(const QString& target, const QString& connectionName);

} // namespace Schema
