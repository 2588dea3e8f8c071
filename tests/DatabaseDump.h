#pragma once

#include "db/Dialect.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

// The content of a database (a file or the server) as text for comparing: every row of a
// table, each value with its column and its kind, so that NULL differs from an empty text
// and an integer from a real. Rows come in key order, rows with the same key by the rest
// of their values.
namespace DatabaseDump {

inline QString typed(const QString& column, const QVariant& value)
{
    QString text;
    if (value.isNull())
        text = QStringLiteral("NULL");
    else if (value.metaType().id() == QMetaType::QByteArray)
        text = QString::fromLatin1(value.toByteArray().toHex());
    else if (value.metaType().id() == QMetaType::Double)
        text = QString::number(value.toDouble(), 'g', 17);
    else
        text = value.toString();
    return column + QLatin1Char(':') + QString::fromLatin1(value.metaType().name()) + QLatin1Char('=') + text;
}

// Runs reader on a connection of its own to target, closed afterwards.
template <typename Reader>
void withConnection(const QString& target, Reader reader)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("dump-%1").arg(counter.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = Dialect::forTarget(target)->open(target, name);
        reader(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

inline QStringList rowsOf(QSqlDatabase& db, const QString& table)
{
    QStringList lines;
    QSqlQuery query(db);
    const QString quoted = QStringLiteral("\"%1\"").arg(table);
    if (!query.exec(QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoted)))
        return {table + QStringLiteral(" unreadable: ") + query.lastError().text()};
    QStringList order;
    for (int i = 1; i <= query.record().count(); ++i)
        order.append(QString::number(i));
    if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(quoted, order.join(QLatin1Char(',')))))
        return {table + QStringLiteral(" unreadable: ") + query.lastError().text()};
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values.append(typed(query.record().fieldName(i), query.value(i)));
        lines.append(table + QLatin1Char(' ') + values.join(QStringLiteral(" | ")));
    }
    return lines;
}

// One table.
inline QStringList table(const QString& target, const QString& name)
{
    QStringList lines;
    withConnection(target, [&](QSqlDatabase& db) { lines = rowsOf(db, name); });
    return lines;
}

// The program's three tables and, in a file, the key each hands out next.
inline QStringList database(const QString& target)
{
    QStringList lines;
    withConnection(target, [&](QSqlDatabase& db) {
        for (const QString& name : {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")})
            lines += rowsOf(db, name);
        if (Dialect::isServerTarget(target))
            return;
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT name, seq FROM sqlite_sequence ORDER BY name"));
        while (query.next())
            lines.append(QStringLiteral("sequence %1 = %2").arg(query.value(0).toString(), query.value(1).toString()));
    });
    return lines;
}

} // namespace DatabaseDump
