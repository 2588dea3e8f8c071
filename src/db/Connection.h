#pragma once

#include "db/Dialect.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>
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

    // Whether work may run a second time after it met a cut connection: a read, or a change
    // that a second run cannot apply twice.
    enum class Repeat { Yes, No };

    // Runs the database work of one action; throws DbError. A connection the server cut (a
    // restart, a network failure) is opened anew before the work, or once when the work meets
    // the cut, and the work is then run again when it may be; otherwise the operator is told
    // that the action was not done. Nothing the data sets hold is touched meanwhile.
    //
    // On a server the work runs on a thread of its own while the window stays painted; what the
    // operator types meanwhile waits for the action's end. A wait of more than a second shows a
    // progress window whose "Отмена" cancels the statement on the server; a statement that
    // outlasts the time limit is stopped the same way. Either way the action is not done, the
    // operator is told so once, and nothing typed is lost.
    void attempt(const std::function<void()>& work, Repeat repeat = Repeat::Yes);

private:
    // Closes the cut connection and opens it again; throws DbError saying it could not.
    void reopen();
    // Runs work, on a thread of its own for a server, waiting as attempt() describes.
    void run(const std::function<void()>& work);

    QString m_target;
    QString m_connectionName;
    std::unique_ptr<Dialect> m_dialect;
    bool m_open = false;
    // Opening it anew failed: the next action tries again.
    bool m_lost = false;
    // Work is running on its thread: the connection belongs to it meanwhile.
    bool m_busy = false;
};
