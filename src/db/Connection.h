#pragma once

#include "db/Dialect.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <memory>

// One database connection (the data module's con1). It opens the target read-write,
// never creates it, and keeps the dialect of the database kind.
class Connection : public QObject {
    Q_OBJECT

public:
    explicit Connection(const QString& target, QObject* parent = nullptr);
    ~Connection() override;

    // Opens the connection unless it is open; throws DbError with the reason.
    void open();
    bool isOpen() const;
    void close();

    const QString& target() const { return m_target; }
    // The target as the operator may see it (a server's password never shows).
    QString displayName() const { return m_dialect->displayName(m_target); }
    QSqlDatabase database() const;
    const Dialect& dialect() const { return *m_dialect; }

    QString quoteTable(const QString& name) const;
    QString quoteField(const QString& name) const;
    bool hasTable(const QString& name) const;

    // Prepares and runs a statement with positional parameters, forward only; throws DbError.
    QSqlQuery exec(const QString& sql, const QVariantList& parameters = {}) const;

private:
    QString m_target;
    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    bool m_open = false;
};
