#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVector>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// The rows of a result, held compactly: each row's values are encoded one after another
// in large blocks of bytes (texts as UTF-8), and a value becomes a QVariant only when it
// is asked for. The first column, the key, is held apart as an integer.
//
// A row is either built value by value (beginRow, add..., endRow), which is how a whole
// result is read, or given whole (append, set). A placeholder row has a key of 0 and no
// values: a new row that is not stored yet.
//
// Encoded rows never change once built (set() encodes the new values elsewhere), so stores
// can share them: a row read while shareRowsOf() names another store, whose row of the same
// key holds exactly the same values, is not kept twice but points to that store's bytes, and
// the blocks holding them live on as long as any store points into them. A search result then
// costs little beside the list it was found in, and a refresh little beside what it replaces.
class RowStore {
public:
    using Row = QVector<QVariant>;

    RowStore() = default;
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    qint64 key(int row) const { return m_keys[std::size_t(row)]; }
    bool isPlaceholder(int row) const { return m_rows[std::size_t(row)] == nullptr; }

    // The value of a column; column 0 is the key. Null for a placeholder or a missing column.
    QVariant value(int row, int column) const;
    // The value of a column as UTF-8 text, without making a string of it; empty for null.
    QByteArray utf8(int row, int column) const;
    // The row's values for the given number of columns.
    Row row(int row, int columns) const;
    // A stored value as it lies in the row, without making a QVariant of it; texts and blobs
    // point into the store and stay valid until the row is rewritten or the store cleared.
    struct Cell {
        enum Kind { Missing, Null, Integer, Real, Text, Blob, Other };
        Kind kind = Missing;
        qint64 integer = 0;
        double real = 0;
        const char* bytes = nullptr;
        std::size_t size = 0;
    };
    // Column 0 is the key; Missing for a placeholder or a column the row does not hold.
    Cell cell(int row, int column) const;
    // The first row, from the given one on, whose column holds a value equal to value (nulls
    // included), or -1. Texts compare exactly.
    int find(int column, const QVariant& value, int from = 0) const;
    // The position of a key in a store whose keys ascend, or -1.
    int findSortedKey(qint64 key) const;
    // The position of a key in any order, or -1.
    int findKey(qint64 key) const;

    void append(qint64 key, const Row& values);
    void insertPlaceholder(int position);
    // Replaces a row (or fills a placeholder) with the key and values[1...].
    void set(int row, qint64 key, const Row& values);
    void remove(int row);
    void clear();
    // Puts the rows in a new order: position i takes the row that was at order[i], which
    // must name every row once.
    void reorder(const std::vector<int>& order);
    // Puts the rows in ascending key order, rows of equal keys keeping theirs; rows already
    // in that order are left alone.
    void sortByKey();

    // While rows are built, rows equal to the other store's rows of the same keys are taken
    // from it instead of being kept twice; nullptr stops that. The other store must not
    // change until then. Rows of a result come in ascending key order, as the other store's
    // usually are; when they are not, a key index of it is made for the time.
    void shareRowsOf(const RowStore* other);
    bool keysAscend() const;

    // Building a row value by value, in column order from column 1 on.
    void beginRow(qint64 key);
    void addNull();
    void addInteger(qint64 value);
    void addReal(double value);
    void addText(const char* utf8, std::size_t bytes);
    void addBlob(const char* data, std::size_t bytes);
    void addValue(const QVariant& value);
    void endRow();

    // Bytes taken by the encoded rows, for the curious (benchmarks).
    std::size_t encodedBytes() const { return m_encodedBytes; }

private:
    char* reserve(std::size_t bytes);
    void addSized(char tag, const char* data, std::size_t bytes);
    const char* finishRow();
    const char* encodeRow(qint64 key, const Row& values);

    const char* sharedRow(qint64 key, const char* row, std::size_t size);
    void keepBlockOf(const RowStore& owner, const char* row);

    std::vector<qint64> m_keys;
    std::vector<const char*> m_rows;
    // The blocks this store's rows lie in: its own, and those of rows it shares with others.
    struct Block {
        const char* begin = nullptr;
        const char* end = nullptr;
        std::shared_ptr<char> memory;
    };
    std::vector<Block> m_blocks;
    std::size_t m_lastBlock = 0; // where the last look for a row's block found it

    // The store rows are shared with while rows are built, and where in it the next key is looked for.
    const RowStore* m_sharing = nullptr;
    std::vector<std::pair<qint64, const char*>> m_sharingIndex; // when its keys do not ascend
    std::size_t m_sharingAt = 0;
    std::size_t m_sharingBlock = 0; // the other store's block the last shared row lay in
    char* m_block = nullptr;
    std::size_t m_blockSize = 0;
    std::size_t m_blockUsed = 0;
    std::size_t m_rowStart = 0;
    std::size_t m_rowValues = 0;
    qint64 m_rowKey = 0;
    std::size_t m_encodedBytes = 0;
};
