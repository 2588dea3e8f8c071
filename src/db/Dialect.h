#pragma once

#include <QMetaType>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;
class RowStore;

// Writes many rows into one table of an open transaction, much faster than an INSERT each.
class BulkWriter {
public:
    virtual ~BulkWriter();
    // Takes the values of the query's current row, one per column, in the writer's order.
    virtual void add(const QSqlQuery& row) = 0;
    // Takes one row's values, one per column, in the writer's order.
    virtual void addValues(const QVariantList& values) = 0;
    // Writes what is still held back; throws DbError. A writer destroyed unfinished leaves
    // the transaction to be rolled back.
    virtual void finish() = 0;
};

// Everything that depends on the kind of database: how a connection is opened and
// checked, the schema's DDL, how a new row gets its key back, null-safe comparison,
// case-insensitive matching, key sequences and the snapshot for a backup. The forms
// and the data-set layer only talk to this interface.
//
// A target names a database: the path of an SQLite file, or a PostgreSQL connection
// URI (postgresql://user@host:port/database).
class Dialect {
public:
    virtual ~Dialect();

    // The dialect for a database target.
    static std::unique_ptr<Dialect> forTarget(const QString& target);
    static bool isServerTarget(const QString& target);

    // The target as the operator may see it: a file's full path, a URI without its password.
    virtual QString displayName(const QString& target) const = 0;

    // Opens an existing database read-write; throws DbError with a message for the operator.
    virtual QSqlDatabase open(const QString& target, const QString& connectionName) const = 0;

    // Opens a database that is to receive the program's tables: a new SQLite file (an
    // existing empty file may stand there) or a server database that has none of them
    // yet; throws DbError with a message for the operator.
    virtual QSqlDatabase create(const QString& target, const QString& connectionName) const = 0;

    // Throws DbError when the database cannot take the writes of a working program (a
    // read-only file or folder), which would otherwise fail only at the first save.
    virtual void checkWritable(const QString& target) const;

    // Whether an open connection was cut from the database's side (a server restarted or the
    // network lost); such a connection is opened anew before it can be used again.
    virtual bool connectionLost(const QSqlDatabase& db) const;

    // Takes the key a new row of the table will be given, before the row is inserted, so that an
    // insert whose answer a cut connection lost can be looked for by it; 0 where keys are given
    // only by the insert itself (a database file, which no connection can be cut from).
    virtual qint64 reserveKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const;

    // How a statement that runs on another thread is stopped: cancel asks the server to stop it
    // (it may block: run it on a thread of its own), cut ends the connection under it. None for a
    // database file, whose statements wait for a lock no longer than its busy time.
    struct Interrupt {
        std::function<void()> cancel;
        std::function<void()> cut;
    };
    virtual std::optional<Interrupt> interrupt(const QSqlDatabase& db) const;
    // How long one statement of the working program may run, in milliseconds; 0 for no limit.
    virtual int statementLimitMs(const QString& target) const;
    // Applies that limit on the database's side to a connection the program works through.
    virtual void limitStatements(QSqlDatabase& db, const QString& target) const;

    // Removes what create() made when filling it failed (a file; nothing on a server,
    // where the schema is created in one transaction).
    virtual void discardCreated(const QString& target) const;

    // The statements that create the program's tables and indexes.
    virtual QStringList schemaStatements() const = 0;

    // The column type that holds values of the given kind.
    virtual QString columnType(QMetaType type) const = 0;

    // How a value of a Qt type is stored, whatever the kind of database.
    enum class Storage { Integer, Real, Blob, Text };
    static Storage storageOf(QMetaType type);

    virtual bool hasTable(const QSqlDatabase& db, const QString& table) const = 0;

    // Whether the table's first column is a key the way the program's own tables have it:
    // an integer, different in every row (an INTEGER PRIMARY KEY in a file, a unique index
    // on a server). Rows are found, changed and deleted by it. Throws DbError.
    virtual bool hasUniqueKey(const QSqlDatabase& db, const QString& table) const = 0;

    // Prepares and runs a statement with positional parameters, forward only; throws DbError.
    static QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters = {});

    // Runs a query and appends every row of its result to rows, the first column being the
    // key; returns the names of the result's columns. Throws DbError.
    virtual QStringList readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                                 RowStore& rows) const;
    // The same for the rows of select in ascending order of their key, whatever order the
    // database would give them in.
    virtual QStringList readRowsInKeyOrder(const QSqlDatabase& db, const QString& select,
                                           const QVariantList& parameters, RowStore& rows) const;

    // Starts a read-only transaction in which every read sees the same moment of the database.
    virtual void beginConsistentRead(QSqlDatabase& db) const = 0;
    // Starts a transaction that reads and then writes: it holds the right to write from its
    // start, so that no other writer can slip in between and end it with a lock error.
    virtual void beginWrite(QSqlDatabase& db) const;
    // In a transaction begun so: no other writer of the table may begin until it ends, so that what
    // it read stays what the table holds (two loads of one list meet one after the other).
    virtual void holdTableForWriting(QSqlDatabase& db, const QString& table) const;

    // Inserts one row (columns may be empty) and returns the key the database gave it.
    virtual qint64 insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn,
                             const QStringList& columns, const QVariantList& values) const = 0;

    // A writer of rows into the table with the given columns, in the current transaction;
    // throws DbError.
    virtual std::unique_ptr<BulkWriter> bulkWriter(QSqlDatabase& db, const QString& table,
                                                   const QStringList& columns) const = 0;

    // The highest key the table has handed out (deleted rows included), 0 for none.
    virtual qint64 lastKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const = 0;
    // Makes the next generated key of the table greater than key.
    virtual void moveKeysPast(QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key) const = 0;

    // "INSERT INTO table (columns) VALUES (?, ...)", or "... DEFAULT VALUES" without columns.
    static QString insertStatement(const QSqlDatabase& db, const QString& table, const QStringList& columns);

    // A condition that is true when the quoted column equals the bound value, nulls included.
    virtual QString nullSafeEquals(const QString& quotedColumn) const = 0;
    // The same, comparing the stored bytes of a text with the bytes bound for the "?", for a
    // text another program wrote that is not valid UTF-8 and so cannot be bound as a string.
    virtual QString sameBytes(const QString& quotedColumn) const { return nullSafeEquals(quotedColumn); }

    // Writes a consistent copy of the whole database at target into a new SQLite file
    // (an existing empty file may stand there). Opens a connection of its own, so it
    // may run on any thread, and never changes the database; throws DbError.
    virtual void snapshot(const QString& target, const QString& snapshotPath) const = 0;

    // A condition that is true when the quoted column matches a LIKE pattern ("%" and "_"
    // are wildcards, there is no escape character), ignoring letter case in every script.
    // Its one parameter is bound to likeArgument(pattern). It holds for connections this
    // dialect opened.
    virtual QString likeCondition(const QString& quotedColumn) const = 0;
    virtual QVariant likeArgument(const QString& pattern) const { return pattern; }
};
