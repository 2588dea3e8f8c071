/*
 * Holds a table's rows as compact byte encodings packed into large huge-page-aligned blocks,
 * beside a vector of integer keys (column 0) and a vector of pointers to each row's encoding. A
 * row is built by beginRow, the add calls and then endRow or finishRow, all writing through
 * reserve into the current block; encodeRow does the same from a Row of variants. Readers walk an
 * encoding value by value with skipValue. shareRowsOf lets a store being filled point at another
 * store's identical row bytes by key, keeping that store's block alive through a copied shared
 * pointer. Reordering, sorting and removal move only keys and pointers, never row bytes.
 */
#include "db/RowStore.h"

#include <QDataStream>
#include <QIODevice>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <type_traits>

namespace {

// Each row: its number of values (two bytes), then every value as a tag, followed for
// numbers by their eight bytes and for texts, blobs and other values by a length and the bytes.
enum Tag : char { Null, Integer, Real, Text, Blob, Other };

// Blocks are whole huge pages: a large table is read into them with a few hundred page
// faults instead of tens of thousands.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// The usual block is two huge pages; reserve makes a larger one when a single row needs more.
constexpr std::size_t kBlockBytes = 2 * kHugePage;
constexpr std::size_t kCountBytes = 2;
// A 64-bit length at seven bits per byte takes at most ten bytes.
constexpr std::size_t kMaxLengthBytes = 10;

// Writes the length seven bits at a time, lowest first, with the high bit set on every byte but
// the last; 300 becomes 0xAC 0x02 and 2 is returned.
std::size_t putLength(char* out, std::size_t length)
{
    std::size_t n = 0;
    while (length >= 0x80) {
        out[n++] = char((length & 0x7f) | 0x80);
        length >>= 7;
    }
    out[n++] = char(length);
    return n;
}

// Reads bytes until one lacks the high bit, gathering seven bits from each, and returns the
// position just past the length.
const char* getLength(const char* in, std::size_t& length)
{
    length = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*in++);
        length |= std::size_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return in;
        shift += 7;
    }
}

// Returns the position after the value: nine bytes for numbers, tag plus length plus bytes for
// sized values, and one byte for Null or any unknown tag.
const char* skipValue(const char* p)
{
    switch (*p++) {
    case Integer:
    case Real:
        return p + 8;
    case Text:
    case Blob:
    case Other: {
        std::size_t length = 0;
        p = getLength(p, length);
        return p + length;
    }
    default:
        return p;
    }
}

// Numbers are copied out with memcpy because values sit at any byte offset; Other values are read
// back as the QVariant that addValue streamed in.
QVariant decodeValue(const char* p)
{
    const char tag = *p++;
    switch (tag) {
    case Integer: {
        qint64 value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    case Real: {
        double value = 0;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    case Text:
    case Blob:
    case Other: {
        std::size_t length = 0;
        p = getLength(p, length);
        if (tag == Text)
            return QString::fromUtf8(p, qsizetype(length));
        const QByteArray bytes(p, qsizetype(length));
        if (tag == Blob)
            return bytes;
        QVariant value;
        QDataStream stream(bytes);
        stream >> value;
        return value;
    }
    default:
        return {};
    }
}

// The count is two unaligned bytes in host order, so it is copied rather than read through a cast.
std::size_t valueCount(const char* row)
{
    quint16 count = 0;
    std::memcpy(&count, row, sizeof count);
    return count;
}

// The start of a value of a row, or nullptr when the row holds fewer values.
const char* locateValue(const char* row, int column)
{
    if (!row || column < 1 || std::size_t(column) > valueCount(row))
        return nullptr;
    const char* p = row + kCountBytes;
    // Finding a value is linear in its column number, since every earlier value must be skipped.
    for (int c = 1; c < column; ++c)
        p = skipValue(p);
    return p;
}

// Nulls match only nulls; values of one type compare as variants; across types they compare by
// string, so a stored integer 5 matches a wanted "5".
bool sameValue(const QVariant& stored, const QVariant& wanted)
{
    if (stored.isNull() || wanted.isNull())
        return stored.isNull() == wanted.isNull();
    if (stored.typeId() == wanted.typeId())
        return stored == wanted;
    return stored.toString() == wanted.toString();
}

} // namespace

// Column 0 is the key held in m_keys, never in the encoding; placeholder rows and columns past the
// stored ones give a null variant.
QVariant RowStore::value(int row, int column) const
{
    if (row < 0 || row >= size() || isPlaceholder(row))
        return {};
    if (column == 0)
        return m_keys[std::size_t(row)];
    const char* p = locateValue(m_rows[std::size_t(row)], column);
    return p ? decodeValue(p) : QVariant();
}

// Texts are handed back as their stored bytes without making a string; other values go through
// their string form, and a null gives a null byte array.
QByteArray RowStore::utf8(int row, int column) const
{
    const Cell stored = cell(row, column);
    if (stored.kind == Cell::Text)
        return QByteArray(stored.bytes, qsizetype(stored.size));
    const QVariant other = value(row, column);
    return other.isNull() ? QByteArray() : other.toString().toUtf8();
}

// The result always has the requested number of entries; those the row does not store stay null,
// and slot 0 takes the key.
RowStore::Row RowStore::row(int row, int columns) const
{
    Row values(columns);
    if (row < 0 || row >= size() || isPlaceholder(row))
        return values;
    if (columns > 0)
        values[0] = m_keys[std::size_t(row)];
    const char* encoded = m_rows[std::size_t(row)];
    const int stored = int(valueCount(encoded));
    const char* p = encoded + kCountBytes;
    for (int c = 1; c < columns && c <= stored; ++c) {
        values[c] = decodeValue(p);
        p = skipValue(p);
    }
    return values;
}

// For sized values the cell's bytes point straight into the block, so they stay readable only as
// long as the block lives.
RowStore::Cell RowStore::cell(int row, int column) const
{
    Cell result;
    if (row < 0 || row >= size() || isPlaceholder(row))
        return result;
    if (column == 0) {
        result.kind = Cell::Integer;
        result.integer = m_keys[std::size_t(row)];
        return result;
    }
    const char* p = locateValue(m_rows[std::size_t(row)], column);
    if (!p)
        return result;
    const char tag = *p++;
    switch (tag) {
    case Integer:
        result.kind = Cell::Integer;
        std::memcpy(&result.integer, p, sizeof result.integer);
        break;
    case Real:
        result.kind = Cell::Real;
        std::memcpy(&result.real, p, sizeof result.real);
        break;
    case Text:
    case Blob:
    case Other:
        result.kind = tag == Text ? Cell::Text : tag == Blob ? Cell::Blob : Cell::Other;
        result.bytes = getLength(p, result.size);
        break;
    default:
        result.kind = Cell::Null;
        break;
    }
    return result;
}

// Searches rows from position from on and returns the first match, or -1.
int RowStore::find(int column, const QVariant& value, int from) const
{
    if (column == 0) {
        for (int row = std::max(from, 0); row < size(); ++row) {
            if (!isPlaceholder(row) && sameValue(m_keys[std::size_t(row)], value))
                return row;
        }
        return -1;
    }
    // A text is looked for by its bytes, without making a string of every row's value.
    const bool text = !value.isNull() && value.typeId() == QMetaType::QString;
    const QByteArray utf8 = text ? value.toString().toUtf8() : QByteArray();
    for (int row = std::max(from, 0); row < size(); ++row) {
        const char* p = locateValue(m_rows[std::size_t(row)], column);
        if (!p)
            continue;
        // A stored text is matched to a wanted text only by identical UTF-8 bytes; any other
        // stored value falls through to sameValue.
        if (text && *p == Text) {
            std::size_t length = 0;
            const char* bytes = getLength(p + 1, length);
            if (length == std::size_t(utf8.size()) && std::memcmp(bytes, utf8.constData(), length) == 0)
                return row;
            continue;
        }
        if (sameValue(decodeValue(p), value))
            return row;
    }
    return -1;
}

// A binary search, so the answer holds only while keys ascend; see keysAscend.
int RowStore::findSortedKey(qint64 key) const
{
    const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return found != m_keys.end() && *found == key ? int(found - m_keys.begin()) : -1;
}

// A linear scan that finds the first row with the key in any key order.
int RowStore::findKey(qint64 key) const
{
    const auto found = std::find(m_keys.begin(), m_keys.end(), key);
    return found != m_keys.end() ? int(found - m_keys.begin()) : -1;
}

void RowStore::append(qint64 key, const Row& values)
{
    const char* row = encodeRow(key, values);
    m_keys.push_back(key);
    m_rows.push_back(row);
}

// The placeholder has key 0 and a null row pointer, which locateValue answers with nullptr.
void RowStore::insertPlaceholder(int position)
{
    m_keys.insert(m_keys.begin() + position, 0);
    m_rows.insert(m_rows.begin() + position, nullptr);
}

void RowStore::set(int row, qint64 key, const Row& values)
{
    // The old bytes stay in their block: rows rewritten by the operator are few.
    m_rows[std::size_t(row)] = encodeRow(key, values);
    m_keys[std::size_t(row)] = key;
}

// The row's bytes stay in their block; only its key and pointer go.
void RowStore::remove(int row)
{
    m_keys.erase(m_keys.begin() + row);
    m_rows.erase(m_rows.begin() + row);
}

// Each entry of order names an existing row; with order {2,0,1} the keys become k2, k0, k1, and
// the store takes order's size.
void RowStore::reorder(const std::vector<int>& order)
{
    // One vector at a time, so that only one is held twice.
    const auto permute = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> moved;
        moved.reserve(values.size());
        for (int from : order)
            moved.push_back(values[std::size_t(from)]);
        values = std::move(moved);
    };
    permute(m_keys);
    permute(m_rows);
}

// The stable sort keeps rows with equal keys in their old order.
void RowStore::sortByKey()
{
    if (keysAscend())
        return;
    std::vector<int> order(m_keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_keys[std::size_t(a)] < m_keys[std::size_t(b)]; });
    // In place, cycle by cycle, so that no vector of a large result is held twice: position i
    // takes the row at order[i]; a position done is marked by order[i] == i.
    for (std::size_t start = 0; start < order.size(); ++start) {
        // With order {2,0,1}, row 0 is set aside, position 0 takes row 2, position 2 takes row 1
        // and position 1 takes the saved row 0, giving old rows 2, 0, 1.
        if (order[start] == int(start))
            continue;
        const qint64 key = m_keys[start];
        const char* row = m_rows[start];
        std::size_t to = start;
        while (order[to] != int(start)) {
            const auto from = std::size_t(order[to]);
            m_keys[to] = m_keys[from];
            m_rows[to] = m_rows[from];
            order[to] = int(to);
            to = from;
        }
        m_keys[to] = key;
        m_rows[to] = row;
        order[to] = int(to);
    }
}

// Dropping this store's shared pointers frees every block no other store still holds.
void RowStore::clear()
{
    *this = RowStore();
}

// values[0] stands for the key column and is skipped; this path neither shares bytes nor adds the
// row to the store.
const char* RowStore::encodeRow(qint64 key, const Row& values)
{
    beginRow(key);
    for (qsizetype c = 1; c < values.size(); ++c)
        addValue(values[c]);
    return finishRow();
}

// Hands out bytes at the end of the current block; the bytes of the current row may move to a new
// block, so pointers into the row being built are good only until the next call.
char* RowStore::reserve(std::size_t bytes)
{
    if (m_blockUsed + bytes > m_blockSize) {
        // A new block; the part of the row built so far moves along, so a row never straddles two.
        const std::size_t partial = m_blockUsed - m_rowStart;
        const std::size_t wanted = std::max(kBlockBytes, 2 * (partial + bytes));
        // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes built so far
        // plus a 3 MiB text and 11 bytes make 6 MiB and 62 bytes wanted, rounded up to 8 MiB.
        const std::size_t size = (wanted + kHugePage - 1) / kHugePage * kHugePage;
        char* memory = static_cast<char*>(std::aligned_alloc(kHugePage, size));
        if (!memory)
            throw std::bad_alloc();
        std::shared_ptr<char> block(memory, [](char* p) { std::free(p); });
        // Only a hint to the kernel; the block is used the same way if it is not honoured.
        madvise(memory, size, MADV_HUGEPAGE);
        if (partial > 0)
            std::memcpy(memory, m_block + m_rowStart, partial);
        m_block = memory;
        m_blockSize = size;
        m_blockUsed = partial;
        m_rowStart = 0;
        // The old block stays in m_blocks, so rows already finished in it remain valid.
        m_blocks.push_back({memory, memory + size, std::move(block)});
    }
    char* p = m_block + m_blockUsed;
    m_blockUsed += bytes;
    return p;
}

void RowStore::beginRow(qint64 key)
{
    // The count slot reserved here is filled in by finishRow once the number of values is known.
    m_rowStart = m_blockUsed;
    m_rowValues = 0;
    m_rowKey = key;
    reserve(kCountBytes);
}

void RowStore::addNull()
{
    *reserve(1) = Null;
    ++m_rowValues;
}

void RowStore::addInteger(qint64 value)
{
    char* p = reserve(1 + sizeof value);
    *p = Integer;
    std::memcpy(p + 1, &value, sizeof value);
    ++m_rowValues;
}

void RowStore::addReal(double value)
{
    char* p = reserve(1 + sizeof value);
    *p = Real;
    std::memcpy(p + 1, &value, sizeof value);
    ++m_rowValues;
}

void RowStore::addSized(char tag, const char* data, std::size_t bytes)
{
    // The worst-case length is reserved first, so the length can be written before its size is
    // known.
    char* p = reserve(1 + kMaxLengthBytes + bytes);
    *p = tag;
    const std::size_t lengthBytes = putLength(p + 1, bytes);
    if (bytes > 0)
        std::memcpy(p + 1 + lengthBytes, data, bytes);
    // Give back what the length did not need.
    m_blockUsed -= kMaxLengthBytes - lengthBytes;
    ++m_rowValues;
}

void RowStore::addText(const char* utf8, std::size_t bytes)
{
    addSized(Text, utf8, bytes);
}

void RowStore::addBlob(const char* data, std::size_t bytes)
{
    addSized(Blob, data, bytes);
}

// Strings are stored as UTF-8 text, the listed integer types as 64-bit integers and both floating
// types as doubles.
void RowStore::addValue(const QVariant& value)
{
    if (value.isNull()) {
        addNull();
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        addText(utf8.constData(), std::size_t(utf8.size()));
        return;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        addInteger(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        addReal(value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        addBlob(bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    default: {
        // Dates, flags and the like keep their type.
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        addSized(Other, bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    }
}

// Writes the count into the slot beginRow reserved and adds the row's size to the running total of
// encoded bytes.
const char* RowStore::finishRow()
{
    const auto count = quint16(m_rowValues);
    std::memcpy(m_block + m_rowStart, &count, sizeof count);
    m_encodedBytes += m_blockUsed - m_rowStart;
    return m_block + m_rowStart;
}

// Called after beginRow and the add calls; the finished row is appended with the key given to
// beginRow.
void RowStore::endRow()
{
    const char* row = finishRow();
    if (m_sharing) {
        const std::size_t size = m_blockUsed - m_rowStart;
        if (const char* shared = sharedRow(m_rowKey, row, size)) {
            // The row's bytes were only needed to compare: the block takes the next row there.
            m_blockUsed = m_rowStart;
            m_encodedBytes -= size;
            row = shared;
        }
    }
    m_keys.push_back(m_rowKey);
    m_rows.push_back(row);
}

void RowStore::shareRowsOf(const RowStore* other)
{
    // Sharing is turned off for a null, empty or self store.
    m_sharing = other && other != this && !other->isEmpty() ? other : nullptr;
    m_sharingIndex.clear();
    m_sharingIndex.shrink_to_fit();
    m_sharingAt = 0;
    m_sharingBlock = 0;
    // When the other store's keys already ascend its own vectors are searched; otherwise a copy of
    // (key, row) pairs sorted by key stands in for them.
    if (!m_sharing || other->keysAscend())
        return;
    m_sharingIndex.reserve(other->m_keys.size());
    for (std::size_t i = 0; i < other->m_keys.size(); ++i)
        m_sharingIndex.emplace_back(other->m_keys[i], other->m_rows[i]);
    std::sort(m_sharingIndex.begin(), m_sharingIndex.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The other store's row of the key when it holds the same values as the row just built.
const char* RowStore::sharedRow(qint64 key, const char* row, std::size_t size)
{
    // m_sharingAt is a cursor kept between calls: keys arriving 1, 2, 3 move it a step each, while
    // a key below the cursor's sends it to a binary search from the start.
    const RowStore& other = *m_sharing;
    const bool indexed = !m_sharingIndex.empty();
    const std::size_t count = indexed ? m_sharingIndex.size() : other.m_keys.size();
    const auto keyAt = [&](std::size_t i) { return indexed ? m_sharingIndex[i].first : other.m_keys[i]; };
    // Keys ascend on both sides: the place of a key is at or after the last one's, mostly
    // a step or a few away.
    if (m_sharingAt < count && keyAt(m_sharingAt) > key) {
        // Rows out of key order: looked for from the start.
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (keyAt(middle) < key)
                low = middle + 1;
            else
                high = middle;
        }
        m_sharingAt = low;
    }
    while (m_sharingAt < count && keyAt(m_sharingAt) < key)
        ++m_sharingAt;
    if (m_sharingAt >= count || keyAt(m_sharingAt) != key)
        return nullptr;
    const char* candidate = indexed ? m_sharingIndex[m_sharingAt].second : other.m_rows[m_sharingAt];
    // Placeholder rows are never shared, and a different number of values cannot match.
    if (!candidate || valueCount(candidate) != valueCount(row))
        return nullptr;
    // The candidate's encoded length is found by skipping its values, then its bytes are compared
    // with the new row's.
    const char* end = candidate + kCountBytes;
    for (std::size_t v = 0; v < valueCount(candidate); ++v)
        end = skipValue(end);
    if (std::size_t(end - candidate) != size || std::memcmp(candidate, row, size) != 0)
        return nullptr;
    // The shared bytes lie in the other store's block, which must outlive that store if need be.
    keepBlockOf(other, candidate);
    return candidate;
}

// Keeps the block a row of another store lies in alive as long as this store is.
void RowStore::keepBlockOf(const RowStore& owner, const char* row)
{
    // Looks first at the block last used, then at all of this store's blocks, including those
    // taken from the other store before.
    const auto holds = [row](const Block& block) { return row >= block.begin && row < block.end; };
    if (m_lastBlock < m_blocks.size() && holds(m_blocks[m_lastBlock]))
        return;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        if (holds(m_blocks[i])) {
            m_lastBlock = i;
            return;
        }
    }
    // m_sharingBlock remembers the other store's block found last, so runs of rows from one block
    // skip the search.
    if (m_sharingBlock >= owner.m_blocks.size() || !holds(owner.m_blocks[m_sharingBlock])) {
        const auto found = std::find_if(owner.m_blocks.begin(), owner.m_blocks.end(), holds);
        if (found == owner.m_blocks.end())
            return; // cannot be: every row lies in a block of its store
        m_sharingBlock = std::size_t(found - owner.m_blocks.begin());
    }
    m_blocks.push_back(owner.m_blocks[m_sharingBlock]);
    m_lastBlock = m_blocks.size() - 1;
}

// Equal neighbouring keys count as ascending, so placeholders' zero keys do not break it when they
// come first.
bool RowStore::keysAscend() const
{
    return std::is_sorted(m_keys.begin(), m_keys.end());
}
