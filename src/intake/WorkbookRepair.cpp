/*
 * Prepares .xlsx and .ods workbooks for reading. Each archive is opened read only, and the entries
 * that need it are streamed through an XML reader and writer into files of a work folder;
 * writeCopy() then builds a copy of the workbook with those entries swapped in, leaving the
 * original untouched. For .xlsx, relationship parts pointing from the root get relative targets,
 * inline-text cells become shared-string cells numbered from kInlineBase with their texts
 * returned, the 1904 date setting is read, and shared strings with empty texts are listed with
 * their whole texts. For .ods, covered cells become plain cells and the first table's merges are
 * collected. Entries are scanned cheaply first, and when none needs rewriting the result keeps the
 * original path.
 */
#include "intake/WorkbookRepair.h"

#include "common/OperatorError.h"
#include "intake/IntakeProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace WorkbookRepair {

namespace {

// Elements are matched by these namespace URIs, the SpreadsheetML main one and the OpenDocument
// table one, so that prefixes don't matter.
const QString kMain = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString kOdfTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");

// Faults of the file itself are thrown as std::runtime_error, while failures to write the work
// files are thrown as OperatorError.
std::runtime_error damaged(const QString& what)
{
    return std::runtime_error(what.toStdString());
}

// A workbook's zip archive, read only.
class Archive {
public:
    explicit Archive(const QString& path)
    {
        int code = 0;
        // zip_open reports failure only as a code, so the code is turned into libzip's message
        // before throwing.
        m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
        if (!m_zip) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw std::runtime_error(text);
        }
    }
    // zip_discard closes without writing anything back; this archive is only ever read.
    ~Archive() { zip_discard(m_zip); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* handle() const { return m_zip; }
    zip_int64_t count() const { return zip_get_num_entries(m_zip, 0); }
    QString name(zip_int64_t index) const { return QString::fromUtf8(zip_get_name(m_zip, zip_uint64_t(index), 0)); }
    // The entry of that name, letter case ignored, or -1.
    zip_int64_t find(const QString& name) const
    {
        // Letter case is ignored, so a part named in another case than its entry still resolves.
        return zip_name_locate(m_zip, name.toUtf8().constData(), ZIP_FL_NOCASE);
    }

private:
    zip_t* m_zip = nullptr;
};

// One entry of an archive, unpacked as it is read; it ends early once the operator asks to stop.
class EntryDevice : public QIODevice {
public:
    EntryDevice(const Archive& archive, zip_int64_t index, const IntakeProgress* progress = nullptr)
        : m_name(archive.name(index))
        , m_progress(progress)
    {
        // Flags 0: the entry is unpacked by libzip as it is read, not all at once.
        m_file = zip_fopen_index(archive.handle(), zip_uint64_t(index), 0);
        if (!m_file)
            throw damaged(QStringLiteral("%1: %2").arg(m_name, QString::fromUtf8(zip_strerror(archive.handle()))));
        // Opened at once, so QIODevice::read and QXmlStreamReader can use the device straight
        // after construction.
        open(QIODevice::ReadOnly);
    }
    ~EntryDevice() override { zip_fclose(m_file); }

    // An unpacked entry can't be rewound, so Qt reads it only forward.
    bool isSequential() const override { return true; }
    // Throws when unpacking failed (a damaged entry ends early rather than wrongly) or was stopped.
    void checkRead() const
    {
        // A cancelled read returns -1 without setting m_failed, so only this progress check can
        // report a stop, and it comes before the damage check.
        if (m_progress)
            m_progress->check();
        if (m_failed)
            throw damaged(QStringLiteral("%1: %2").arg(m_name, QString::fromUtf8(zip_file_strerror(m_file))));
    }

protected:
    qint64 readData(char* data, qint64 size) override
    {
        // Returning -1 ends the data for QIODevice callers; the stop is reported later by
        // checkRead.
        if (m_progress && m_progress->cancelRequested())
            return -1;
        const zip_int64_t read = zip_fread(m_file, data, zip_uint64_t(size));
        // Sticky: once a read has failed, later successful reads don't clear it.
        m_failed = m_failed || read < 0;
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString m_name;
    const IntakeProgress* m_progress;
    zip_file_t* m_file = nullptr;
    bool m_failed = false;
};

QByteArray readEntry(const Archive& archive, zip_int64_t index)
{
    // No progress is given, so this whole-entry read cannot be stopped.
    EntryDevice device(archive, index);
    const QByteArray bytes = device.readAll();
    device.checkRead();
    return bytes;
}

// Whether the entry holds the text anywhere, read a piece at a time.
bool entryHolds(const Archive& archive, zip_int64_t index, std::string_view needle, const IntakeProgress* progress)
{
    EntryDevice device(archive, index, progress);
    // The entry is scanned in pieces of 256 KiB, so a large part is never held in memory whole.
    constexpr qint64 kPiece = 1 << 18;
    QByteArray tail;
    for (;;) {
        const QByteArray piece = device.read(kPiece);
        device.checkRead();
        if (piece.isEmpty())
            return false;
        const QByteArray window = tail + piece;
        if (std::string_view(window.constData(), std::size_t(window.size())).find(needle) != std::string_view::npos)
            return true;
        // The last needle-length-minus-one bytes start the next window, so a match split across
        // two pieces is still found; for "inlineStr" (9 bytes) 8 bytes are carried over.
        tail = window.right(qsizetype(needle.size()) - 1);
    }
}

QString xmlFailure(const QString& part, const QXmlStreamReader& reader)
{
    // The message names the part and the reader's line, in the operator's language.
    return QStringLiteral("%1, строка %2: %3").arg(part).arg(reader.lineNumber()).arg(reader.errorString());
}

// A start element as the reader has it, under another local name when one is given; its
// namespaces are declared first, so the writer keeps the document's own prefixes.
void copyStartElement(const QXmlStreamReader& reader, QXmlStreamWriter& writer, const QString& name = {},
                      const QXmlStreamAttributes& attributes = {}, bool replaceAttributes = false)
{
    for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations()) {
        if (declaration.prefix().isEmpty())
            writer.writeDefaultNamespace(declaration.namespaceUri().toString());
        else
            writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
    }
    // The element keeps its namespace URI; only the local name may change, as when a covered cell
    // is written as a table-cell.
    writer.writeStartElement(reader.namespaceUri().toString(), name.isEmpty() ? reader.name().toString() : name);
    // replaceAttributes lets a caller write a rebuilt list, or none at all, which an empty
    // attributes argument alone couldn't tell apart from keeping them.
    writer.writeAttributes(replaceAttributes ? attributes : reader.attributes());
}

void copyToken(const QXmlStreamReader& reader, QXmlStreamWriter& writer)
{
    // Every token but a start element is copied as read; start elements take the prefix-keeping
    // path.
    if (reader.isStartElement())
        copyStartElement(reader, writer);
    else
        writer.writeCurrentToken(reader);
}

// Rewrites one entry through rewrite(reader, writer) into a file of the folder; returns its path.
template <class Rewrite>
QString rewriteEntry(const Archive& archive, zip_int64_t index, const QString& folder, const IntakeProgress* progress,
                     const Rewrite& rewrite)
{
    const QString part = archive.name(index);
    // The entry's index keeps the work file names apart within the folder: entry 7 is written to
    // part-7.xml.
    const QString path = QDir(folder).filePath(QStringLiteral("part-%1.xml").arg(index));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw OperatorError(QStringLiteral("Не удалось записать временный файл «%1»: %2.")
                                .arg(QDir::toNativeSeparators(path), out.errorString()));
    EntryDevice device(archive, index, progress);
    QXmlStreamReader reader(&device);
    QXmlStreamWriter writer(&out);
    // rewrite reads the entry to its end or to the first XML error; all faults are checked only
    // afterwards.
    rewrite(reader, writer);
    // Checked before the XML error, since a stop or an unpacking failure cuts the document short
    // and would otherwise be reported as malformed XML.
    device.checkRead();
    if (reader.hasError())
        throw damaged(xmlFailure(part, reader));
    // A write error of the stream writer or a failed flush both mean the work file is incomplete.
    if (writer.hasError() || !out.flush())
        throw OperatorError(QStringLiteral("Не удалось записать временный файл «%1»: %2.")
                                .arg(QDir::toNativeSeparators(path), out.errorString()));
    return path;
}

// The workbook with some entries replaced by files, written as a new file of the folder; the
// replaced entries are stored unpacked, the others copied as they are.
QString writeCopy(const QString& original, const QString& folder, const QList<std::pair<QString, QString>>& parts)
{
    // The copy keeps the original's suffix: "list.xlsx" is copied as "workbook.xlsx" in the
    // folder.
    const QString copy = QDir(folder).filePath(QStringLiteral("workbook") + QFileInfo(original).suffix().prepend('.'));
    const auto failed = [&copy](const QString& reason) {
        return OperatorError(
            QStringLiteral("Не удалось записать временный файл «%1»: %2").arg(QDir::toNativeSeparators(copy), reason));
    };
    // QFile::copy does not overwrite, so the folder must not already hold a file of that name.
    if (!QFile::copy(original, copy))
        throw failed(QStringLiteral("файл не скопирован."));
    // The copy may carry the original's read-only permissions; owner read and write let libzip
    // rewrite it.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    int code = 0;
    // Flags 0 open the existing copy; the changes are written only by zip_close.
    zip_t* zip = zip_open(QFile::encodeName(copy).constData(), 0, &code);
    if (!zip)
        throw failed(QStringLiteral("архив не открыт (код %1).").arg(code));
    for (const auto& [entry, file] : parts) {
        // Entry names are matched exactly, since they were taken from the same archive.
        const zip_int64_t index = zip_name_locate(zip, entry.toUtf8().constData(), 0);
        zip_source_t* source = zip_source_file(zip, QFile::encodeName(file).constData(), 0, 0);
        // Each replaced entry is stored without compression, while every other entry keeps its
        // packed data.
        if (index < 0 || !source || zip_file_replace(zip, zip_uint64_t(index), source, 0) < 0 ||
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0) < 0) {
            if (source)
                zip_source_free(source);
            // The message is taken before zip_discard, which releases the archive and its error
            // state.
            const QString reason = QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            throw failed(reason + QLatin1Char('.'));
        }
    }
    // zip_close writes the new archive; when it fails, the handle is still open and has to be
    // discarded.
    if (zip_close(zip) < 0) {
        const QString reason = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        throw failed(reason + QLatin1Char('.'));
    }
    return copy;
}

// ---- .xlsx ----

// The parts [Content_Types].xml names as worksheets and as the shared strings, as entry names.
struct XlsxParts {
    // Worksheet entry names in the order [Content_Types].xml lists them.
    QStringList worksheets;
    QString sharedStrings;
    // The workbook part, found by its main or template content type.
    QString workbook;
};

XlsxParts xlsxParts(const Archive& archive)
{
    XlsxParts parts;
    const zip_int64_t index = archive.find(QStringLiteral("[Content_Types].xml"));
    if (index < 0)
        throw damaged(QStringLiteral("в архиве нет части [Content_Types].xml"));
    QXmlStreamReader reader(readEntry(archive, index));
    // readNextStartElement enters Types itself; any other element is skipped whole, so only
    // Override children are read.
    while (reader.readNextStartElement()) {
        if (reader.name() != u"Override") {
            if (reader.name() != u"Types")
                reader.skipCurrentElement();
            continue;
        }
        // PartName begins with '/': "/xl/worksheets/sheet1.xml" gives the entry name
        // "xl/worksheets/sheet1.xml".
        const QString name = reader.attributes().value(QLatin1String("PartName")).toString().mid(1);
        const QStringView type = reader.attributes().value(QLatin1String("ContentType"));
        if (type.endsWith(u".worksheet+xml"))
            parts.worksheets.append(name);
        else if (type.endsWith(u".sharedStrings+xml"))
            parts.sharedStrings = name;
        else if (type.endsWith(u".sheet.main+xml") || type.endsWith(u".template.main+xml"))
            parts.workbook = name;
        // Skipping the whole element leaves the reader ready for the next sibling.
        reader.skipCurrentElement();
    }
    if (reader.hasError())
        throw damaged(xmlFailure(QStringLiteral("[Content_Types].xml"), reader));
    return parts;
}

// Whether the workbook part says the workbook counts its dates from 1904 (<workbookPr date1904="1"/>).
bool countsFrom1904(const QByteArray& workbook)
{
    // Only the first workbookPr is read; a missing or any other value means dates count from 1900.
    QXmlStreamReader reader(workbook);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"workbookPr") {
            const QStringView value = reader.attributes().value(QLatin1String("date1904"));
            return value == u"1" || value == u"true";
        }
    }
    return false;
}

// Whether a relationship part points at parts by paths from the package's root ("/xl/..."),
// which liborcus takes for paths from the pointing part's folder.
bool hasAbsoluteTargets(const QByteArray& rels)
{
    QXmlStreamReader reader(rels);
    while (!reader.atEnd()) {
        // External targets point outside the package and are left as they are.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Relationship" &&
            reader.attributes().value(QLatin1String("TargetMode")) != u"External" &&
            reader.attributes().value(QLatin1String("Target")).startsWith(u'/'))
            return true;
    }
    return false;
}

// The relationship part with each path from the root made a path from the pointing part's folder.
void relativeTargets(const QString& relsEntry, QXmlStreamReader& reader, QXmlStreamWriter& writer)
{
    // "xl/_rels/workbook.xml.rels" speaks for "xl/workbook.xml", "_rels/.rels" for the package.
    const QString folder = QLatin1Char('/') + QFileInfo(QFileInfo(relsEntry).path()).path();
    // For "xl/_rels/workbook.xml.rels" the folder is "/xl", and "/xl/worksheets/sheet1.xml"
    // becomes "worksheets/sheet1.xml"; for "_rels/.rels" the folder "/." cleans to "/".
    const QDir from(QDir::cleanPath(folder));
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"Relationship" &&
            reader.attributes().value(QLatin1String("TargetMode")) != u"External" &&
            reader.attributes().value(QLatin1String("Target")).startsWith(u'/')) {
            QXmlStreamAttributes attributes;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                // Only the unprefixed Target is replaced; the other attributes are kept in their
                // order.
                if (attribute.namespaceUri().isEmpty() && attribute.name() == u"Target")
                    attributes.append(QStringLiteral("Target"), from.relativeFilePath(attribute.value().toString()));
                else
                    attributes.append(attribute);
            }
            copyStartElement(reader, writer, {}, attributes, true);
        } else if (!reader.hasError()) {
            copyToken(reader, writer);
        }
    }
}

// The local name of the tag that holds position at (between its '<' and its '>'), and whether
// it is a start or empty tag; looks back at most a short way.
std::pair<std::string_view, bool> tagAround(std::string_view text, std::size_t at)
{
    const std::size_t open = text.rfind('<', at);
    // A '<' more than 256 bytes back is taken as no tag, which keeps each lookup short.
    if (open == std::string_view::npos || at - open > 256)
        return {{}, false};
    // For "<x:t/>" with at on the '/': tag is "x:t/", the name ends before the '/', and the prefix
    // is dropped, giving "t" as a start tag.
    std::string_view tag = text.substr(open + 1, at - open);
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing)
        tag.remove_prefix(1);
    const std::size_t end = tag.find_first_of(" \t\r\n/>");
    std::string_view name = tag.substr(0, end);
    const std::size_t colon = name.find(':');
    if (colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return {name, !closing};
}

// Whether the shared strings may hold an empty text (<t/>, <t></t>, <si/> …): only then are they
// read through to find which.
bool mayHoldEmptyTexts(std::string_view text)
{
    const auto isText = [](std::string_view name) { return name == "t" || name == "si"; };
    // Any self-closing t or si counts, such as "<t/>" or "<si/>".
    for (std::size_t at = text.find("/>"); at != std::string_view::npos; at = text.find("/>", at + 2)) {
        if (isText(tagAround(text, at).first))
            return true;
    }
    // An element closed right after it opens, as in "<t></t>"; isStart leaves out "</t></si>",
    // where the tag before "></" is itself a closing one.
    for (std::size_t at = text.find("></"); at != std::string_view::npos; at = text.find("></", at + 3)) {
        const auto [name, isStart] = tagAround(text, at);
        if (isStart && isText(name))
            return true;
    }
    // A false yes from this byte scan costs only a full read through misreadStrings.
    return false;
}

// The shared strings with an empty text or an empty run, which liborcus hands over as the text
// before them, each with its whole text.
std::vector<std::pair<std::size_t, std::string>> misreadStrings(const QByteArray& bytes, const QString& part)
{
    std::vector<std::pair<std::size_t, std::string>> found;
    QXmlStreamReader reader(bytes);
    std::size_t index = 0;
    QString text;
    bool runs = false; // a string without runs is misread too
    bool emptyRun = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"si") {
            text.clear();
            runs = false;
            emptyRun = false;
        } else if (reader.isStartElement() && reader.name() == u"rPh") {
            reader.skipCurrentElement(); // a reading aid, not part of the text
        } else if (reader.isStartElement() && reader.name() == u"t") {
            // readElementText leaves the reader on </t>, so the loop goes on with the next run.
            const QString run = reader.readElementText();
            runs = true;
            emptyRun = emptyRun || run.isEmpty();
            text += run;
        } else if (reader.isEndElement() && reader.name() == u"si") {
            // An si holding no t at all, such as <si/>, or holding any empty t is listed:
            // <si><r><t>ab</t></r><r><t></t></r></si> as the fourth string gives (3, "ab").
            if (!runs || emptyRun)
                found.emplace_back(index, text.toStdString());
            // Every si is counted, listed or not, so the index stays the shared string's number.
            ++index;
        }
    }
    if (reader.hasError())
        throw damaged(xmlFailure(part, reader));
    return found;
}

// A worksheet whose cells of texts kept inside them (t="inlineStr") are made cells of shared
// strings numbered from kInlineBase; the texts go to texts.
void sharedInlineTexts(QXmlStreamReader& reader, QXmlStreamWriter& writer, std::vector<std::string>& texts)
{
    bool inlineCell = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // The rewrite stops at the first error, and rewriteEntry reports it from the reader.
        if (reader.hasError())
            return;
        // Only a main-namespace c with t="inlineStr" is changed: its t becomes "s", and its other
        // attributes are kept.
        if (reader.isStartElement() && reader.name() == u"c" && reader.namespaceUri() == kMain &&
            reader.attributes().value(QLatin1String("t")) == u"inlineStr") {
            inlineCell = true;
            QXmlStreamAttributes attributes;
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (attribute.namespaceUri().isEmpty() && attribute.name() == u"t")
                    attributes.append(QStringLiteral("t"), QStringLiteral("s"));
                else
                    attributes.append(attribute);
            }
            copyStartElement(reader, writer, {}, attributes, true);
        } else if (inlineCell && reader.isStartElement() && reader.name() == u"is") {
            QString text;
            // Plain t and t inside rich runs r are joined into one text; the loop ends on </is>,
            // which is not copied.
            while (reader.readNextStartElement()) {
                if (reader.name() == u"t") {
                    text += reader.readElementText();
                } else if (reader.name() == u"r") {
                    while (reader.readNextStartElement()) {
                        if (reader.name() == u"t")
                            text += reader.readElementText();
                        else
                            reader.skipCurrentElement();
                    }
                } else {
                    reader.skipCurrentElement(); // phonetic runs and their settings
                }
            }
            // The is element gives way to a v holding kInlineBase plus the text's position, so the
            // third inline text found gets kInlineBase + 2.
            writer.writeTextElement(kMain, QStringLiteral("v"), QString::number(kInlineBase + texts.size()));
            texts.push_back(text.toStdString());
        } else if (inlineCell && reader.isEndElement() && reader.name() == u"c") {
            // The cell is closed here and the flag reset, so an is outside an inline cell is
            // copied as it is.
            inlineCell = false;
            writer.writeEndElement();
        } else {
            copyToken(reader, writer);
        }
    }
}

// ---- .ods ----

int attributeNumber(const QXmlStreamAttributes& attributes, QLatin1String name, int otherwise = 1)
{
    bool ok = false;
    const int value = attributes.value(kOdfTable, name).toInt(&ok);
    // A missing, non-numeric, zero or negative value gives otherwise, so
    // number-columns-repeated="0" counts as 1 by default.
    return ok && value > 0 ? value : otherwise;
}

// The content with every covered cell (one under a merge) written as an empty cell, so that the
// cells after it keep their columns; the first table's merges go to merges.
void uncoverCells(QXmlStreamReader& reader, QXmlStreamWriter& writer, std::vector<Merge>& merges)
{
    // Row numbers stop at 2^20 (1048576), so a huge number-rows-repeated on blank trailing rows
    // can't overflow row.
    constexpr int kMaxRows = 1 << 20;
    int tables = 0;     // tables begun so far
    int openTables = 0; // tables now open (a cell may hold a table of its own)
    int row = 0;
    int column = 0;
    int rowRepeat = 1;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return;
        const bool inTable = reader.namespaceUri() == kOdfTable;
        if (reader.isStartElement() && inTable && reader.name() == u"table") {
            ++tables;
            ++openTables;
        } else if (reader.isEndElement() && inTable && reader.name() == u"table") {
            --openTables;
        }
        // Positions move only while exactly one table has begun and it alone is open, so rows of a
        // table nested in a cell, or of later tables, are not counted.
        const bool firstTable = tables == 1 && openTables == 1;
        if (firstTable && reader.isStartElement() && inTable && reader.name() == u"table-row") {
            column = 0;
            // The repeat is applied when the row ends, moving row on by that many; the row's cells
            // are walked once.
            rowRepeat = attributeNumber(reader.attributes(), QLatin1String("number-rows-repeated"));
        } else if (firstTable && reader.isEndElement() && inTable && reader.name() == u"table-row") {
            row = std::min(kMaxRows, row + rowRepeat);
        } else if (firstTable && reader.isStartElement() && inTable &&
                   (reader.name() == u"table-cell" || reader.name() == u"covered-table-cell")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            const int columns = attributeNumber(attributes, QLatin1String("number-columns-spanned"));
            const int rows = attributeNumber(attributes, QLatin1String("number-rows-spanned"));
            if (reader.name() == u"table-cell" && (columns > 1 || rows > 1))
                merges.push_back({row, column, std::min(kMaxRows - 1, row + rows - 1), column + columns - 1});
            // Spanned columns are not added, because the covered cells after a spanning cell step
            // over them; a repeat counts every column it stands for.
            column += attributeNumber(attributes, QLatin1String("number-columns-repeated"));
        }
        // Covered cells of every table are renamed, keeping their namespace and attributes; their
        // end tags are copied as writeEndElement, which closes the renamed element.
        if (reader.isStartElement() && inTable && reader.name() == u"covered-table-cell")
            copyStartElement(reader, writer, QStringLiteral("table-cell"));
        else
            copyToken(reader, writer);
    }
}

} // namespace

Xlsx prepareXlsx(const QString& path, const QString& folder, IntakeProgress* progress)
{
    // The original path, no fixed strings and dates from 1900 until the steps below say otherwise.
    Xlsx result{path, {}, {}, false};
    QList<std::pair<QString, QString>> replaced;
    {
        const Archive archive(path);
        const XlsxParts parts = xlsxParts(archive);
        for (zip_int64_t index = 0; index < archive.count(); ++index) {
            const QString name = archive.name(index);
            // Every .rels entry is read whole to see whether any of its targets start at the root.
            if (name.endsWith(QLatin1String(".rels")) && hasAbsoluteTargets(readEntry(archive, index))) {
                replaced.append(
                    {name, rewriteEntry(archive, index, folder, progress, [&name](auto& reader, auto& writer) {
                         relativeTargets(name, reader, writer);
                     })});
            }
        }
        if (!parts.workbook.isEmpty()) {
            const zip_int64_t index = archive.find(parts.workbook);
            if (index >= 0)
                result.date1904 = countsFrom1904(readEntry(archive, index));
        }
        if (!parts.sharedStrings.isEmpty()) {
            const zip_int64_t index = archive.find(parts.sharedStrings);
            if (index >= 0) {
                const QByteArray strings = readEntry(archive, index);
                if (mayHoldEmptyTexts(std::string_view(strings.constData(), std::size_t(strings.size()))))
                    result.fixedStrings = misreadStrings(strings, parts.sharedStrings);
            }
        }
        QStringList worksheets = parts.worksheets;
        if (worksheets.isEmpty()) { // no part is named a worksheet: any may be one
            for (zip_int64_t index = 0; index < archive.count(); ++index) {
                if (archive.name(index).endsWith(QLatin1String(".xml")))
                    worksheets.append(archive.name(index));
            }
        }
        for (const QString& worksheet : worksheets) {
            const zip_int64_t index = archive.find(worksheet);
            // A cheap scan first: only worksheets holding "inlineStr" somewhere are rewritten.
            if (index < 0 || !entryHolds(archive, index, "inlineStr", progress))
                continue;
            // All worksheets add to the one result.inlineTexts, so the numbering goes on from one
            // worksheet to the next.
            replaced.append({archive.name(index),
                             rewriteEntry(archive, index, folder, progress, [&result](auto& reader, auto& writer) {
                                 sharedInlineTexts(reader, writer, result.inlineTexts);
                             })});
        }
    }
    // When nothing was rewritten, the original file is read as it is.
    if (!replaced.isEmpty())
        result.path = writeCopy(path, folder, replaced);
    return result;
}

Ods prepareOds(const QString& path, const QString& folder, IntakeProgress* progress)
{
    Ods result{path, {}};
    QList<std::pair<QString, QString>> replaced;
    {
        const Archive archive(path);
        // The tables of an .ods package are in content.xml.
        const zip_int64_t index = archive.find(QStringLiteral("content.xml"));
        if (index < 0)
            throw damaged(QStringLiteral("в архиве нет части content.xml"));
        // With no covered cell there is nothing to rewrite; merges stay empty then, since they are
        // collected only during the rewrite.
        if (entryHolds(archive, index, "covered-table-cell", progress)) {
            replaced.append({archive.name(index),
                             rewriteEntry(archive, index, folder, progress, [&result](auto& reader, auto& writer) {
                                 uncoverCells(reader, writer, result.merges);
                             })});
        }
    }
    if (!replaced.isEmpty())
        result.path = writeCopy(path, folder, replaced);
    return result;
}

} // namespace WorkbookRepair
