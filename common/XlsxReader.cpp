#include "XlsxReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include "Workbook.h"
#include "XmlLimits.h"

#include <expat.h>
#include <minizip/unzip.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

constexpr int MaxTextLength = Workbook::MaxTextLength;
// Counts that no real workbook reaches.
constexpr int MaxParts = 100000;
constexpr int MaxRelationships = 100000;
constexpr int MaxStyles = 100000;
// The longest run of text, or single piece of markup, that a part may hold. The careful reading holds such a run
// whole, at two bytes a character; no workbook comes near it (a cell's text is at most 32767 characters).
constexpr qint64 MaxRunBytes = qint64(16) * 1024 * 1024;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Built-in number formats that a file may name by number only.
QString builtinFormat(int id) {
    static const QHash<int, QString> formats = {
        {0, QString()},
        {1, QStringLiteral("0")},
        {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")},
        {4, QStringLiteral("#,##0.00")},
        {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")},
        {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/??")},
        {14, QStringLiteral("mm-dd-yy")},
        {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")},
        {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")},
        {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("m/d/yy h:mm")},
        {37, QStringLiteral("#,##0 ;(#,##0)")},
        {38, QStringLiteral("#,##0 ;[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00;(#,##0.00)")},
        {40, QStringLiteral("#,##0.00;[Red](#,##0.00)")},
        {45, QStringLiteral("mm:ss")},
        {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mmss.0")},
        {48, QStringLiteral("##0.0E+0")},
        {49, QStringLiteral("@")},
    };
    return formats.value(id);
}

// Locale-dependent built-in formats that are dates whatever their text.
bool builtinIsDate(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Column letters of a cell reference ("AB12" -> 28, 12); false when it is not one.
bool parseReference(QStringView ref, int& row, int& column) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        col = col * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (col > Workbook::MaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    qint64 r = 0;
    for (; i < ref.size(); ++i) {
        if (!ref[i].isDigit() || ref[i].unicode() >= 128)
            return false;
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > Workbook::MaxRows)
            return false;
    }
    if (r < 1)
        return false;
    row = int(r);
    column = int(col);
    return true;
}

// Resolves a relationship target against the folder of the part that names it.
QString resolvePart(const QString& baseFolder, const QString& target) {
    QString path = QDir::cleanPath(
        target.startsWith(QLatin1Char('/')) || baseFolder.isEmpty() ? target : baseFolder + QLatin1Char('/') + target);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// ---------------------------------------------------------------------------------------------------------------
// The zip package, read through minizip (the library the writer links as well) from a QIODevice.

voidpf ZCALLBACK zipOpen(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK zipRead(voidpf, voidpf stream, void* buffer, uLong size) {
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buffer), qint64(size));
    return n < 0 ? 0 : uLong(n);
}

uLong ZCALLBACK zipWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK zipTell(voidpf, voidpf stream) {
    return ZPOS64_T(static_cast<QIODevice*>(stream)->pos());
}

long ZCALLBACK zipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* device = static_cast<QIODevice*>(stream);
    qint64 target = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        target += device->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        target += device->size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    return device->seek(target) ? 0 : -1;
}

int ZCALLBACK zipClose(voidpf, voidpf) {
    return 0;
}

int ZCALLBACK zipError(voidpf, voidpf) {
    return 0;
}

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// The package's directory on `device`, open for reading; null when it is not a zip package.
ZipHandle openZip(QIODevice* device) {
    zlib_filefunc64_def io{};
    io.zopen64_file = zipOpen;
    io.zread_file = zipRead;
    io.zwrite_file = zipWrite;
    io.ztell64_file = zipTell;
    io.zseek64_file = zipSeek;
    io.zclose_file = zipClose;
    io.zerror_file = zipError;
    io.opaque = device;
    return ZipHandle(unzOpen2_64("", &io));
}

// The current part of a zip package, inflated as it is read. pos() counts the inflated bytes handed out; error()
// is minizip's code for a stream that does not inflate, and after close() for a checksum that does not match. Once
// more than `limit` bytes were handed out, reading fails: nothing reads a part far past its limit. Reading fails as
// well once the bytes handed out since the last "<" or ">" pass MaxRunBytes (runTooLong()): a run of blanks or text
// that long is refused before any XML reader holds it, whatever encoding the part declares (both marks are single
// bytes in every encoding a reader accepts, or a byte of their unit). `peak`, when given, keeps the most bytes any
// reading of the part handed out.
class ZipPart : public QIODevice {
public:
    ZipPart(unzFile zip, qint64 limit, qint64* peak = nullptr) : m_zip(zip), m_limit(limit), m_peak(peak) {}
    ~ZipPart() override { ZipPart::close(); }

    bool open() {
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            return false;
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 pos() const override { return m_read; }
    bool atEnd() const override { return !isOpen() || unzeof(m_zip) == 1; }
    void close() override {
        if (!isOpen())
            return;
        const int closed = unzCloseCurrentFile(m_zip);
        if (m_error == UNZ_OK)
            m_error = closed;
        QIODevice::close();
    }
    int error() const { return m_error; }
    bool runTooLong() const { return m_read - m_runStart > MaxRunBytes; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (m_read > m_limit || runTooLong())
            return -1;
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>(maxSize, 1 << 30)));
        if (n < 0) {
            m_error = n;
            return -1;
        }
        for (int i = n - 1; i >= 0; --i) {
            if (data[i] == '<' || data[i] == '>') {
                m_runStart = m_read + i + 1;
                break;
            }
        }
        m_read += n;
        if (m_peak)
            *m_peak = std::max(*m_peak, m_read);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    unzFile m_zip;
    qint64 m_limit;
    qint64* m_peak;
    qint64 m_read = 0;
    qint64 m_runStart = 0; // where the run without "<" or ">" that the last bytes belong to began
    int m_error = UNZ_OK;
};

// ---------------------------------------------------------------------------------------------------------------
// The quick reading of the large parts. expat streams a sheet or the shared texts several times faster than the
// careful reading below; it accepts only what it is sure the careful reading gives the same result for. Anything
// else (a malformed or damaged part, a limit reached, an unusual value) hands the part to the careful reading,
// which then gives the message it always gave.

constexpr char NamespaceSeparator = '|'; // never part of an element's local name
constexpr int ChunkBytes = 256 * 1024;

// The local name of an element as expat gives it with namespaces processed ("uri|name" or "name").
QByteArrayView localName(const char* name) {
    const char* separator = std::strrchr(name, NamespaceSeparator);
    return QByteArrayView(separator ? separator + 1 : name);
}

// The value of the attribute without a prefix called `name`, empty when there is none.
QByteArrayView attribute(const char** attributes, const char* name) {
    for (; attributes[0]; attributes += 2)
        if (std::strcmp(attributes[0], name) == 0)
            return QByteArrayView(attributes[1]);
    return {};
}

bool asciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without the white space that QString::trimmed() removes; false when an end holds a character beyond
// ASCII, which that might remove as well.
bool trimmedAscii(QByteArrayView text, QByteArrayView& trimmed) {
    while (!text.isEmpty() && asciiSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && asciiSpace(text.back()))
        text.chop(1);
    trimmed = text;
    return text.isEmpty() || (uchar(text.front()) < 0x80 && uchar(text.back()) < 0x80);
}

bool allDigits(QByteArrayView text) {
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A plain run of at most 18 digits as a number.
bool plainInteger(QByteArrayView text, qint64& number) {
    if (!allDigits(text) || text.size() > 18)
        return false;
    number = 0;
    for (char c : text)
        number = number * 10 + (c - '0');
    return true;
}

// A number written in the plain form -D[.D][(e|E)[+|-]D] that every reader turns into the same finite double.
bool plainNumber(QByteArrayView text, double& number) {
    if (text.isEmpty() || text.size() > 64)
        return false;
    qsizetype i = text.front() == '-' ? 1 : 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - from;
    };
    bool nonZero = false;
    const qsizetype first = i;
    if (digits() == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    for (qsizetype k = first; k < i; ++k)
        nonZero = nonZero || (text[k] >= '1' && text[k] <= '9');
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    if (i != text.size())
        return false;
    const auto result = std::from_chars(text.begin(), text.end(), number);
    if (result.ec != std::errc() || result.ptr != text.end())
        return false;
    // Overflow, underflow and the subnormal range are left to the careful reading.
    return std::isnormal(number) || (number == 0 && !nonZero);
}

// The cell reference "AB12" as row 12, column 28; false when it is not a plain one.
bool plainReference(QByteArrayView ref, int& row, int& column) {
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        col = col * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        if (col > Workbook::MaxColumns)
            return false;
        ++i;
    }
    qint64 r = 0;
    if (i == 0 || !plainInteger(ref.sliced(i), r) || r < 1 || r > Workbook::MaxRows)
        return false;
    row = int(r);
    column = int(col);
    return true;
}

// What a quick reading does with the elements and the text of a part. One that does nothing only checks that the
// part is fit for the careful reading.
class QuickPart {
public:
    virtual ~QuickPart() = default;
    virtual void start(QByteArrayView, const char**) {}
    virtual void end(QByteArrayView) {}
    virtual void text(const char*, int) {}

    // Leaves the part to the careful reading. The rest of the part is still gone through, without being kept, so
    // that the careful reading meets no run longer than it can hold.
    void refuse() { refused = true; }
    // Where the latest piece of markup starts: the run of text that follows, or the next piece of markup, begins
    // there.
    void mark() { lastMark = XML_GetCurrentByteIndex(parser); }

    XML_Parser parser = nullptr;
    bool refused = false;
    XML_Index lastMark = 0;
    int depth = 0;
    bool tooDeep = false; // an element deeper than XmlLimits::MaxDepth stopped the reading
};

void XMLCALL quickStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* part = static_cast<QuickPart*>(data);
    part->mark();
    // The parser keeps every open element: a part is refused at the depth the other readers of XML refuse.
    if (part->tooDeep || ++part->depth > XmlLimits::MaxDepth) {
        part->tooDeep = true;
        XML_StopParser(part->parser, XML_FALSE);
        return;
    }
    if (!part->refused)
        part->start(localName(name), attributes);
}

void XMLCALL quickEnd(void* data, const XML_Char* name) {
    auto* part = static_cast<QuickPart*>(data);
    part->mark();
    if (part->tooDeep)
        return;
    --part->depth;
    if (!part->refused)
        part->end(localName(name));
}

void XMLCALL quickText(void* data, const XML_Char* text, int length) {
    auto* part = static_cast<QuickPart*>(data);
    if (!part->refused)
        part->text(text, length);
}

void XMLCALL quickComment(void* data, const XML_Char*) {
    static_cast<QuickPart*>(data)->mark();
}

void XMLCALL quickInstruction(void* data, const XML_Char*, const XML_Char*) {
    static_cast<QuickPart*>(data)->mark();
}

void XMLCALL quickCdata(void* data) {
    static_cast<QuickPart*>(data)->mark();
}

void XMLCALL quickDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* part = static_cast<QuickPart*>(data);
    part->mark();
    part->refuse();
}

// The careful reading refuses the part at its DOCTYPE, which has been seen whole by now: nothing after it matters.
void XMLCALL quickDoctypeEnd(void* data) {
    auto* part = static_cast<QuickPart*>(data);
    part->mark();
    XML_StopParser(part->parser, XML_FALSE);
}

void XMLCALL quickDeclaration(void* data, const XML_Char* version, const XML_Char*, int) {
    if (version && std::strcmp(version, "1.0") != 0)
        static_cast<QuickPart*>(data)->refuse();
}

// The text of the <t> elements below an element (rich text runs), phonetic runs left out, as readText() gathers it.
struct TextRun {
    int depth = 0;
    bool inT = false;
    int phoneticDepth = 0;
    QByteArray text;

    static bool phonetic(QByteArrayView name) { return name == "rPh" || name == "phoneticPr"; }
    void begin() {
        depth = 1;
        inT = false;
        phoneticDepth = 0;
        text.clear();
    }
    void start(QByteArrayView name) {
        ++depth;
        phoneticDepth += phonetic(name) ? 1 : 0;
        inT = inT || name == "t";
    }
    // True at the end of the element the run began with.
    bool end(QByteArrayView name) {
        --depth;
        inT = inT && name != "t";
        phoneticDepth -= phonetic(name) ? 1 : 0;
        return depth == 0;
    }
    // False once the text is surely longer than a careful reading accepts (UTF-8 takes up to 3 bytes a character).
    bool add(const char* s, int length) {
        if (inT && phoneticDepth == 0)
            text.append(s, length);
        return text.size() <= qsizetype(MaxTextLength) * 4 * 3;
    }
    // The text, empty with `tooLong` set when it is longer than a careful reading accepts.
    QString take(bool& tooLong) const {
        QString result = QString::fromUtf8(text);
        tooLong = result.size() > MaxTextLength * 4;
        return tooLong ? QString() : result;
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Reading the package

class XlsxReader::Package {
public:
    // `name` is the file name the messages show, empty for a device without one.
    Package(QIODevice* device, const QString& name, const Limits& limits)
        : m_device(device), m_name(name), m_limits(limits) {}
    ~Package() {
        m_zip.reset();
        if (m_openedDevice)
            m_device->close();
    }

    // Reads the package into the sheets of `workbook` (which holds no sheet before).
    bool read(Workbook& workbook, QString* error);

    // Where the quick reading of a sheet puts each cell that read() keeps; false to leave the part to the careful
    // reading.
    class CellSink {
    public:
        virtual ~CellSink() = default;
        virtual bool cell(int row, int column, Workbook::Cell& cell) = 0;
    };
    // What scanning a sheet found: the part and, of a worksheet, the extent of its values and their number.
    struct Scanned {
        QString part;
        bool worksheet = false;
        Workbook::Extent extent;
        qint64 values = 0;
    };
    // Scanning instead of reading: read() keeps no cell but each sheet's Scanned, and stops with `whole` set at a
    // sheet that only the careful reading or the sorting of its cells would give as read() does.
    bool scanning = false;
    bool whole = false;
    QList<Scanned> scanned;
    std::function<void()> turn; // called between pieces of the reading
    // Reads the worksheet part `part` again through `sink`, calling `delivered` after each piece it inflated; stops
    // where that returns false. False when the part no longer reads whole and in its plain form.
    bool streamSheet(const QString& part, CellSink& sink, const std::function<bool()>& delivered);

private:
    class SharedReader;
    class SheetReader;
    class ScanSink;
    class SheetCells;

    // Reads a part carefully, after a quick reading that does nothing has checked it unless `checked`.
    bool readPart(const QString& name, bool required, const std::function<bool(QXmlStreamReader&)>& parse,
                  bool checked = false);
    // How a quick reading ended: the part read; missing or left to the careful reading; refused with the message
    // set, when the careful reading could not hold it.
    enum class Quick { Read, Careful, Failed };
    // Reads a part quickly through `part`.
    Quick readQuickly(const QString& name, QuickPart& part);
    // A part that inflates past its limit (past the workbook's budget when that is the lower one), or that holds a
    // run longer than MaxRunBytes.
    Quick tooLarge(const QString& name, bool pastLimit) {
        fail(tooLargeMessage(name, pastLimit));
        return Quick::Failed;
    }
    QString tooLargeMessage(const QString& name, bool pastLimit) const {
        if (pastLimit && partLimit() < m_limits.partBytes)
            return QStringLiteral("As partes da pasta de trabalho excedem juntas o tamanho aceito.");
        return QStringLiteral("A parte \"%1\" da pasta de trabalho excede o tamanho aceito.").arg(name);
    }
    QString tooDeepMessage(const QString& name) const {
        return QStringLiteral("A parte \"%1\" da pasta de trabalho tem elementos aninhados em mais de %2 níveis e foi "
                              "recusada.")
            .arg(name)
            .arg(XmlLimits::MaxDepth);
    }
    // The first reading of the part `name` begins: the bytes the part before it inflated join those of the
    // workbook, whose budget bounds the readings of this part as well (partLimit()).
    void beginPart() {
        m_inflated += m_partInflated;
        m_partInflated = 0;
    }
    qint64 partLimit() const {
        return std::max<qint64>(0, std::min(m_limits.partBytes, m_limits.workbookBytes - m_inflated));
    }
    // The part `name` is taken for reading; false, with the message set, when it was taken already under this or
    // another name. No workbook reads a part twice: two sheets naming one part would hand the same part's cells out
    // twice, and a hostile file names one large part for every sheet.
    bool claim(const QString& name);
    bool readSharedStrings(const QString& name);
    bool readSheet(const QString& name, Workbook::Sheet& sheet);
    bool scanSheet(const QString& name, Scanned& scanned);
    bool fail(const QString& text) {
        if (m_error.isEmpty())
            m_error = text;
        return false;
    }
    bool parseRelationships(QXmlStreamReader& xml, QHash<QString, QPair<QString, QString>>& rels);
    bool parseWorkbook(QXmlStreamReader& xml, QList<QPair<QString, QString>>& sheetRefs);
    bool parseSharedStrings(QXmlStreamReader& xml);
    bool parseStyles(QXmlStreamReader& xml);
    bool parseSheet(QXmlStreamReader& xml, Workbook::Sheet& sheet);
    QString readText(QXmlStreamReader& xml, bool skipPhonetic);
    QString readValue(QXmlStreamReader& xml);
    bool next(QXmlStreamReader& xml);
    // Makes the part `name` (compared without regard to case) the current one; false when there is none.
    bool locate(const QString& name) { return unzLocateFile(m_zip.get(), name.toUtf8().constData(), 2) == UNZ_OK; }

    QIODevice* m_device;
    bool m_openedDevice = false; // opened here, and closed when the reading ends
    ZipHandle m_zip;
    QString m_name;
    const Limits& m_limits;
    QElapsedTimer m_clock;
    bool m_outOfTime = false;
    int m_depth = 0; // of the careful reading, in its part
    bool m_tooDeep = false;
    QHash<ZPOS64_T, QString> m_claimed; // the parts taken for reading, by the place of their entry in the directory
    qint64 m_inflated = 0;              // the bytes the parts read before the current one inflated
    qint64 m_partInflated = 0;          // the most bytes a reading of the current part inflated
    QString m_error;
    bool m_date1904 = false;
    QList<QString> m_styleFormats; // the number format of each cell style, as the cells get it
    QList<bool> m_styleIsDate;     // whether that format shows a date
    QList<QString> m_shared;
    qint64 m_cellCount = 0;
    qint64 m_sharedChars = 0;
    std::function<bool()> m_delivered; // after each piece of a quick reading, while a sheet is streamed
    quint32 m_tokens = 0;              // of the careful reading, counting to the next turn
};

bool XlsxReader::Package::readPart(const QString& name, bool required,
                                   const std::function<bool(QXmlStreamReader&)>& parse, bool checked) {
    if (!checked) {
        beginPart();
        if (!claim(name))
            return false;
        QuickPart check;
        if (readQuickly(name, check) == Quick::Failed)
            return false;
    }
    if (!locate(name)) {
        if (required)
            return fail(QStringLiteral("A pasta de trabalho não contém a parte \"%1\".").arg(name));
        return true;
    }
    const qint64 limit = partLimit();
    ZipPart file(m_zip.get(), limit, &m_partInflated);
    if (!file.open())
        return fail(QStringLiteral("Não foi possível ler a parte \"%1\" da pasta de trabalho.").arg(name));
    QXmlStreamReader xml(&file);
    m_depth = 0;
    bool ok = parse(xml) && !xml.hasError();
    // What follows the document is read as well: a stream that fails to inflate or ends before its declared size is
    // damaged even when the XML inside came out whole.
    char rest[16384];
    while (ok && !file.atEnd() && file.pos() <= limit)
        ok = file.read(rest, sizeof rest) > 0;
    if (m_outOfTime)
        return fail(QStringLiteral("A leitura da pasta de trabalho excedeu o tempo aceito."));
    if (m_tooDeep)
        return fail(tooDeepMessage(name));
    if (file.pos() > limit || file.runTooLong())
        return fail(tooLargeMessage(name, file.pos() > limit));
    if (file.error() != UNZ_OK || (!ok && !xml.hasError() && !file.atEnd()))
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho está danificada (compressão).").arg(name));
    if (xml.hasError())
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho está danificada: %2 (linha %3).")
                        .arg(name, xml.errorString())
                        .arg(xml.lineNumber()));
    if (!ok)
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho não pôde ser lida.").arg(name));
    file.close();
    if (file.error() != UNZ_OK)
        return fail(QStringLiteral("A parte \"%1\" da pasta de trabalho está danificada (compressão).").arg(name));
    return true;
}

XlsxReader::Package::Quick XlsxReader::Package::readQuickly(const QString& name, QuickPart& part) {
    if (!locate(name))
        return Quick::Careful;
    const qint64 limit = partLimit();
    ZipPart file(m_zip.get(), limit, &m_partInflated);
    if (!file.open())
        return Quick::Careful;
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, NamespaceSeparator), &XML_ParserFree);
    if (!parser)
        return Quick::Careful;
    part.parser = parser.get();
    XML_SetUserData(part.parser, &part);
    XML_SetElementHandler(part.parser, quickStart, quickEnd);
    XML_SetCharacterDataHandler(part.parser, quickText);
    XML_SetCommentHandler(part.parser, quickComment);
    XML_SetProcessingInstructionHandler(part.parser, quickInstruction);
    XML_SetCdataSectionHandler(part.parser, quickCdata, quickCdata);
    XML_SetDoctypeDeclHandler(part.parser, quickDoctype, quickDoctypeEnd);
    XML_SetXmlDeclHandler(part.parser, quickDeclaration);
    XML_SetParamEntityParsing(part.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    qint64 inflated = 0;
    for (bool last = false; !last;) {
        // The time of a sheet streamed is mostly its caller's, and the part was read in time before.
        if (!m_delivered && m_clock.elapsed() >= m_limits.milliseconds)
            return Quick::Careful;
        void* buffer = XML_GetBuffer(part.parser, ChunkBytes);
        if (!buffer)
            return Quick::Careful;
        const qint64 n = file.read(static_cast<char*>(buffer), ChunkBytes);
        // The careful reading would give the same message, but only after holding the part's longest run whole.
        if (file.runTooLong())
            return tooLarge(name, false);
        if (n < 0 || (n == 0 && !file.atEnd()))
            return Quick::Careful;
        inflated += n;
        if (inflated > limit)
            return tooLarge(name, true);
        last = n == 0;
        const bool parsed = XML_ParseBuffer(part.parser, int(n), last) == XML_STATUS_OK;
        if (part.tooDeep) {
            fail(tooDeepMessage(name));
            return Quick::Failed;
        }
        if (inflated - qint64(part.lastMark) > MaxRunBytes)
            return tooLarge(name, false);
        if (!parsed)
            return Quick::Careful;
        if (m_delivered && (part.refused || !m_delivered()))
            return part.refused ? Quick::Careful : Quick::Read;
        if (turn)
            turn();
    }
    if (file.error() != UNZ_OK)
        return Quick::Careful;
    file.close();
    return file.error() == UNZ_OK && !part.refused ? Quick::Read : Quick::Careful;
}

class XlsxReader::Package::SharedReader : public QuickPart {
public:
    explicit SharedReader(Package& package) : m_package(package) {}

    void start(QByteArrayView name, const char**) override {
        if (m_inItem) {
            m_run.start(name);
        } else if (name == "si") {
            m_inItem = true;
            m_run.begin();
        }
    }
    void end(QByteArrayView name) override {
        if (!m_inItem || !m_run.end(name))
            return;
        m_inItem = false;
        bool tooLong = false;
        QString text = m_run.take(tooLong);
        if (tooLong)
            return refuse();
        m_package.m_sharedChars += text.size();
        m_package.m_shared.append(std::move(text));
        if (m_package.m_shared.size() > m_package.m_limits.sharedStrings ||
            m_package.m_sharedChars > m_package.m_limits.partBytes)
            refuse();
    }
    void text(const char* text, int length) override {
        if (m_inItem && !m_run.add(text, length))
            refuse();
    }

private:
    Package& m_package;
    bool m_inItem = false;
    TextRun m_run;
};

// Follows parseSheet() step by step: the same cells, or a refusal where it would raise an error or where a value is
// not in a plain form.
class XlsxReader::Package::SheetReader : public QuickPart {
public:
    SheetReader(Package& package, CellSink& sink) : m_package(package), m_sink(sink) {}

    void start(QByteArrayView name, const char** attributes) override {
        if (!m_inCell) {
            if (name == "row")
                startRow(attributes);
            else if (name == "c")
                startCell(attributes);
        } else if (m_inValue) {
            ++m_valueSkip; // what is inside a value is skipped
        } else if (m_inInline) {
            m_inlineRun.start(name);
        } else if (name == "v") {
            m_inValue = true;
            m_valueSkip = 0;
            m_raw.resize(0);
        } else if (name == "is") {
            m_inInline = true;
            m_inlineRun.begin();
        } else {
            ++m_depth;
        }
    }

    void end(QByteArrayView name) override {
        if (!m_inCell)
            return;
        if (m_inValue) {
            if (m_valueSkip > 0) {
                --m_valueSkip;
            } else {
                m_inValue = false;
                m_hasValue = true;
            }
        } else if (m_inInline) {
            if (m_inlineRun.end(name)) {
                m_inInline = false;
                bool tooLong = false;
                m_inlineText = m_inlineRun.take(tooLong);
                m_hasInline = true;
                if (tooLong)
                    refuse();
            }
        } else if (--m_depth == 0) {
            m_inCell = false;
            endCell();
        }
    }

    void text(const char* text, int length) override {
        if (m_inValue && m_valueSkip == 0)
            m_raw.append(text, length);
        else if (m_inInline && !m_inlineRun.add(text, length))
            refuse();
    }

private:
    // The kinds of cell, by their "t" attribute; a formula's text result and an error value are texts.
    enum class Type { Number, Shared, Text, Boolean, Date, InlineText, Unknown };
    static Type cellType(QByteArrayView t) {
        if (t.isEmpty() || t == "n")
            return Type::Number;
        if (t == "s")
            return Type::Shared;
        if (t == "str" || t == "e")
            return Type::Text;
        if (t == "b")
            return Type::Boolean;
        if (t == "d")
            return Type::Date;
        return t == "inlineStr" ? Type::InlineText : Type::Unknown;
    }

    void startRow(const char** attributes) {
        const QByteArrayView r = attribute(attributes, "r");
        qint64 n = 0;
        if (r.isEmpty())
            ++m_currentRow;
        else if (plainInteger(r, n) && n >= 1 && n <= Workbook::MaxRows)
            m_currentRow = int(n);
        else
            return refuse();
        if (m_currentRow > Workbook::MaxRows)
            return refuse();
        m_currentColumn = 0;
    }

    void startCell(const char** attributes) {
        const QByteArrayView ref = attribute(attributes, "r");
        m_row = m_currentRow > 0 ? m_currentRow : 1;
        m_column = m_currentColumn + 1;
        if (!ref.isEmpty() && !plainReference(ref, m_row, m_column))
            return refuse();
        if (m_column > Workbook::MaxColumns)
            return refuse();
        if (m_currentRow == 0)
            m_currentRow = m_row;
        m_currentColumn = m_column;
        m_type = cellType(attribute(attributes, "t"));
        const QByteArrayView styleText = attribute(attributes, "s");
        qint64 style = -1;
        if (!styleText.isEmpty() && (!plainInteger(styleText, style) || style > 999999999))
            return refuse();
        m_style = int(style);
        m_inCell = true;
        m_depth = 1;
        m_inValue = m_inInline = m_hasValue = m_hasInline = false;
        m_raw.resize(0); // keeps its room for the next cell
        m_inlineText.clear();
    }

    void endCell() {
        Workbook::Cell cell;
        QByteArrayView raw;
        const bool plain = trimmedAscii(m_raw, raw);
        if (m_type == Type::InlineText) {
            if (m_hasInline)
                cell.value = m_inlineText;
        } else if (!m_hasValue) {
            // No value: a formatted empty cell.
        } else if (m_type == Type::Shared) {
            qint64 index = 0;
            if (!plainInteger(raw, index) || index >= m_package.m_shared.size())
                return refuse();
            cell.value = m_package.m_shared.at(index);
        } else if (m_type == Type::Text) {
            cell.value = QString::fromUtf8(m_raw);
        } else if (m_type == Type::Boolean) {
            if (!plain)
                return refuse();
            cell.value = raw == "1" || raw == "true";
        } else if (m_type == Type::Date) {
            const QString text = QString::fromUtf8(m_raw).trimmed();
            QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
            if (!dt.isValid())
                return refuse();
            cell.value = Workbook::toSerial(dt);
        } else if (m_type == Type::Number) {
            double number = 0;
            if (!plainNumber(raw, number))
                return refuse();
            cell.value = number;
        } else {
            return refuse();
        }
        bool isDate = false;
        if (m_style >= 0 && m_style < m_package.m_styleFormats.size()) {
            cell.format = m_package.m_styleFormats.at(m_style);
            isDate = m_package.m_styleIsDate.at(m_style);
        }
        if (m_package.m_date1904 && isDate && cell.value.typeId() == QMetaType::Double)
            cell.value = cell.value.toDouble() + 1462.0;
        if (!cell.value.isValid() && cell.format.isEmpty())
            return;
        if (++m_package.m_cellCount > m_package.m_limits.cells || !m_sink.cell(m_row, m_column, cell))
            return refuse();
    }

    Package& m_package;
    CellSink& m_sink;
    int m_currentRow = 0;
    int m_currentColumn = 0;
    // The cell being read.
    bool m_inCell = false;
    int m_depth = 0;
    int m_row = 0;
    int m_column = 0;
    Type m_type = Type::Number;
    int m_style = -1;
    bool m_inValue = false;
    int m_valueSkip = 0;
    bool m_hasValue = false;
    QByteArray m_raw;
    bool m_inInline = false;
    bool m_hasInline = false;
    TextRun m_inlineRun;
    QString m_inlineText;
};

bool XlsxReader::Package::claim(const QString& name) {
    if (!locate(name))
        return true; // its reading says that it is missing when it must be there
    const ZPOS64_T entry = unzGetOffset64(m_zip.get());
    const auto taken = m_claimed.constFind(entry);
    if (taken != m_claimed.cend())
        return fail(QStringLiteral("A pasta de trabalho está danificada: a parte \"%1\" é nomeada mais de uma vez.")
                        .arg(*taken));
    m_claimed.insert(entry, name);
    return true;
}

bool XlsxReader::Package::readSharedStrings(const QString& name) {
    beginPart();
    if (!claim(name))
        return false;
    SharedReader quick(*this);
    const Quick result = readQuickly(name, quick);
    if (result != Quick::Careful)
        return result == Quick::Read;
    m_shared.clear();
    m_sharedChars = 0;
    return readPart(
        name, false, [&](QXmlStreamReader& x) { return parseSharedStrings(x); }, true);
}

// The cells of a sheet kept in it; they nearly always come in order, and go at its end.
class XlsxReader::Package::SheetCells : public CellSink {
public:
    explicit SheetCells(Workbook::Sheet& sheet) : m_sheet(sheet) {}
    bool cell(int row, int column, Workbook::Cell& cell) override {
        m_sheet.cells.insert(Workbook::key(row, column), std::move(cell));
        return true;
    }

private:
    Workbook::Sheet& m_sheet;
};

// The extent of a sheet's values and their number, as long as its cells come in order, each after the one before
// (the order in which Workbook::Cells keeps them); a cell out of order or given twice stops the scan.
class XlsxReader::Package::ScanSink : public CellSink {
public:
    explicit ScanSink(Scanned& scanned) : m_scanned(scanned) {}
    bool cell(int row, int column, Workbook::Cell& cell) override {
        if (row < m_row || (row == m_row && column <= m_column)) {
            outOfOrder = true;
            return false;
        }
        m_row = row;
        m_column = column;
        if (cell.value.isValid()) {
            m_scanned.extent.lastRow = std::max(m_scanned.extent.lastRow, row);
            m_scanned.extent.lastColumn = std::max(m_scanned.extent.lastColumn, column);
            ++m_scanned.values;
        }
        return true;
    }
    bool outOfOrder = false;

private:
    Scanned& m_scanned;
    int m_row = 0;
    int m_column = 0;
};

bool XlsxReader::Package::scanSheet(const QString& name, Scanned& scanned) {
    beginPart();
    ScanSink sink(scanned);
    SheetReader quick(*this, sink);
    const Quick result = readQuickly(name, quick);
    if (result == Quick::Careful || sink.outOfOrder)
        whole = true;
    return result == Quick::Read && !whole;
}

bool XlsxReader::Package::streamSheet(const QString& part, CellSink& sink, const std::function<bool()>& delivered) {
    // The part was read within every limit by the scan: only the part's own limit still holds.
    m_inflated = 0;
    m_partInflated = 0;
    m_cellCount = 0;
    SheetReader quick(*this, sink);
    m_delivered = delivered;
    const Quick result = readQuickly(part, quick);
    m_delivered = nullptr;
    return result == Quick::Read && !quick.refused;
}

bool XlsxReader::Package::readSheet(const QString& name, Workbook::Sheet& sheet) {
    beginPart();
    const qint64 cellsBefore = m_cellCount;
    SheetCells cells(sheet);
    SheetReader quick(*this, cells);
    const Quick result = readQuickly(name, quick);
    if (result != Quick::Careful)
        return result == Quick::Read;
    sheet.cells.clear();
    m_cellCount = cellsBefore;
    return readPart(
        name, true, [&](QXmlStreamReader& x) { return parseSheet(x, sheet); }, true);
}

// Moves to the next token of a part; false at the end of the document, on an error, and when a guard refuses: a
// DOCTYPE or an entity reference (no entity of any kind is expanded), a part inflating beyond its limit, a read out of
// time. A damaged stream leaves the XML reader waiting for data that never come, short of its end: an error or the
// end of the document must end every loop.
bool XlsxReader::Package::next(QXmlStreamReader& xml) {
    if (xml.atEnd() || xml.hasError() || xml.tokenType() == QXmlStreamReader::EndDocument)
        return false;
    xml.readNext();
    if (xml.hasError() || xml.tokenType() == QXmlStreamReader::EndDocument)
        return false;
    if (xml.tokenType() == QXmlStreamReader::DTD) {
        xml.raiseError(QStringLiteral("declaração DOCTYPE não é aceita"));
        return false;
    }
    if (xml.tokenType() == QXmlStreamReader::EntityReference) {
        xml.raiseError(QStringLiteral("referência a entidade não declarada"));
        return false;
    }
    // The stream reader keeps every open element: a part is refused at the depth the other readers of XML refuse.
    if (xml.isStartElement() && ++m_depth > XmlLimits::MaxDepth) {
        m_tooDeep = true;
        xml.raiseError(QStringLiteral("elementos aninhados demais"));
        return false;
    }
    if (xml.isEndElement())
        --m_depth;
    if (turn && (++m_tokens & 0xFFF) == 0)
        turn();
    if (xml.device() && xml.device()->pos() > partLimit()) {
        xml.raiseError(QStringLiteral("parte grande demais"));
        return false;
    }
    if (m_clock.elapsed() >= m_limits.milliseconds) {
        m_outOfTime = true;
        xml.raiseError(QStringLiteral("tempo esgotado"));
        return false;
    }
    return true;
}

QString XlsxReader::Package::readText(QXmlStreamReader& xml, bool skipPhonetic) {
    // Collects the text of every <t> below the current element (rich text runs), without phonetic runs.
    QString text;
    int depth = 1;
    bool inT = false;
    int phoneticDepth = 0;
    while (depth > 0 && next(xml)) {
        if (xml.isStartElement()) {
            ++depth;
            if (skipPhonetic && (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr")))
                ++phoneticDepth;
            if (xml.name() == QLatin1String("t"))
                inT = true;
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == QLatin1String("t"))
                inT = false;
            if (skipPhonetic && (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("phoneticPr")))
                --phoneticDepth;
        } else if (xml.isCharacters() && inT && phoneticDepth == 0) {
            text += xml.text();
            if (text.size() > MaxTextLength * 4) {
                xml.raiseError(QStringLiteral("texto longo demais"));
                return {};
            }
        }
    }
    return text;
}

// The text of the current element without its children's, as readElementText(SkipChildElements) gives it, read
// through next() so that its guards hold inside the element as well.
QString XlsxReader::Package::readValue(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    while (depth > 0 && next(xml)) {
        if (xml.isStartElement())
            ++depth;
        else if (xml.isEndElement())
            --depth;
        else if (xml.isCharacters() && depth == 1)
            text += xml.text();
    }
    return text;
}

bool XlsxReader::Package::parseRelationships(QXmlStreamReader& xml, QHash<QString, QPair<QString, QString>>& rels) {
    while (next(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const auto a = xml.attributes();
            rels.insert(a.value(QLatin1String("Id")).toString(),
                        {a.value(QLatin1String("Type")).toString(), a.value(QLatin1String("Target")).toString()});
            if (rels.size() > MaxRelationships) {
                xml.raiseError(QStringLiteral("relações demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::Package::parseWorkbook(QXmlStreamReader& xml, QList<QPair<QString, QString>>& sheetRefs) {
    while (next(xml)) {
        if (!xml.isStartElement())
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const QStringView v = a.value(QLatin1String("date1904"));
            m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            QString rid;
            for (const auto& attr : a)
                if (attr.name() == QLatin1String("id"))
                    rid = attr.value().toString();
            sheetRefs.append({a.value(QLatin1String("name")).toString(), rid});
            if (sheetRefs.size() > m_limits.sheets) {
                xml.raiseError(QStringLiteral("planilhas demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::Package::parseSharedStrings(QXmlStreamReader& xml) {
    while (next(xml)) {
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            const QString text = readText(xml, true);
            if (xml.hasError())
                return false;
            m_sharedChars += text.size();
            m_shared.append(text);
            if (m_shared.size() > m_limits.sharedStrings || m_sharedChars > m_limits.partBytes) {
                xml.raiseError(QStringLiteral("textos demais"));
                return false;
            }
        }
    }
    return !xml.hasError();
}

bool XlsxReader::Package::parseStyles(QXmlStreamReader& xml) {
    QHash<int, QString> custom;
    QList<int> xfFormats;
    bool inCellXfs = false;
    while (next(xml)) {
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              a.value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                xfFormats.append(a.value(QLatin1String("numFmtId")).toInt());
                if (xfFormats.size() > MaxStyles) {
                    xml.raiseError(QStringLiteral("estilos demais"));
                    return false;
                }
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.hasError())
        return false;
    for (int id : xfFormats) {
        const QString code = custom.contains(id) ? custom.value(id) : builtinFormat(id);
        QString format = code == QLatin1String("General") ? QString() : code;
        // A date format that the file names by number only: the date nature stays visible.
        if (!custom.contains(id) && builtinIsDate(id) && !Workbook::isDateFormat(format))
            format = Workbook::defaultDateFormat();
        m_styleFormats.append(format);
        m_styleIsDate.append(Workbook::isDateFormat(format));
    }
    return true;
}

bool XlsxReader::Package::parseSheet(QXmlStreamReader& xml, Workbook::Sheet& sheet) {
    int currentRow = 0;
    int currentColumn = 0;
    while (next(xml)) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            const QStringView r = xml.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                ++currentRow;
            } else {
                bool ok = false;
                const int n = r.toInt(&ok);
                if (!ok || n < 1 || n > Workbook::MaxRows) {
                    xml.raiseError(QStringLiteral("número de linha inválido \"%1\"").arg(r));
                    return false;
                }
                currentRow = n;
            }
            if (currentRow > Workbook::MaxRows) {
                xml.raiseError(QStringLiteral("linhas demais"));
                return false;
            }
            currentColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;

        const auto a = xml.attributes();
        const QStringView ref = a.value(QLatin1String("r"));
        int row = currentRow > 0 ? currentRow : 1;
        int column = currentColumn + 1;
        if (!ref.isEmpty() && !parseReference(ref, row, column)) {
            xml.raiseError(QStringLiteral("referência de célula inválida \"%1\"").arg(ref));
            return false;
        }
        if (column > Workbook::MaxColumns) {
            xml.raiseError(QStringLiteral("colunas demais"));
            return false;
        }
        if (currentRow == 0)
            currentRow = row;
        currentColumn = column;
        const QString type = a.value(QLatin1String("t")).toString();
        const QStringView styleText = a.value(QLatin1String("s"));
        const int style = styleText.isEmpty() ? -1 : styleText.toInt();
        Workbook::Cell cell;

        QString raw;
        bool hasV = false;
        QString inlineText;
        bool hasInline = false;
        int depth = 1;
        while (depth > 0 && next(xml)) {
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v")) {
                    raw = readValue(xml);
                    hasV = true;
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = readText(xml, true);
                    hasInline = true;
                } else {
                    ++depth;
                }
            } else if (xml.isEndElement()) {
                --depth;
            }
        }
        if (xml.hasError())
            return false;

        if (type == QLatin1String("inlineStr")) {
            if (hasInline)
                cell.value = inlineText;
        } else if (!hasV) {
            // No value: a formatted empty cell.
        } else if (type == QLatin1String("s")) {
            bool ok = false;
            const qlonglong index = raw.trimmed().toLongLong(&ok);
            if (!ok || index < 0 || index >= m_shared.size()) {
                xml.raiseError(QStringLiteral("texto compartilhado inexistente \"%1\"").arg(raw));
                return false;
            }
            cell.value = m_shared.at(index);
        } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
            cell.value = raw;
        } else if (type == QLatin1String("b")) {
            cell.value = raw.trimmed() == QLatin1String("1") || raw.trimmed() == QLatin1String("true");
        } else if (type == QLatin1String("d")) {
            QDateTime dt = QDateTime::fromString(raw.trimmed(), Qt::ISODateWithMs);
            if (!dt.isValid())
                dt = QDateTime(QDate::fromString(raw.trimmed(), Qt::ISODate), QTime(0, 0));
            if (!dt.isValid()) {
                xml.raiseError(QStringLiteral("data inválida \"%1\"").arg(raw));
                return false;
            }
            cell.value = Workbook::toSerial(dt);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = raw.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(number)) {
                xml.raiseError(QStringLiteral("número inválido \"%1\"").arg(raw));
                return false;
            }
            cell.value = number;
        } else {
            xml.raiseError(QStringLiteral("tipo de célula desconhecido \"%1\"").arg(type));
            return false;
        }
        bool isDate = false;
        if (style >= 0 && style < m_styleFormats.size()) {
            cell.format = m_styleFormats.at(style);
            isDate = m_styleIsDate.at(style);
        }
        // The 1904 date system: dates are kept as serials of the 1900 one.
        if (m_date1904 && isDate && cell.value.typeId() == QMetaType::Double)
            cell.value = cell.value.toDouble() + 1462.0;
        if (!cell.value.isValid() && cell.format.isEmpty())
            continue;
        if (++m_cellCount > m_limits.cells) {
            xml.raiseError(QStringLiteral("células demais"));
            return false;
        }
        // Cells come row by row: the end is where nearly every one goes.
        sheet.cells.insert(Workbook::key(row, column), std::move(cell));
    }
    return !xml.hasError();
}

bool XlsxReader::Package::read(Workbook& workbook, QString* error) {
    m_clock.start();
    auto done = [&](bool ok) {
        if (!ok)
            setError(error, m_error.isEmpty() ? QStringLiteral("A pasta de trabalho não pôde ser lida.") : m_error);
        return ok;
    };
    if (!m_device->isOpen())
        m_openedDevice = m_device->open(QIODevice::ReadOnly);
    if (m_device->isOpen())
        m_zip = openZip(m_device);
    if (!m_zip)
        return done(fail(m_name.isEmpty() ? QStringLiteral("O arquivo não é uma pasta de trabalho XLSX.")
                                          : QStringLiteral("O arquivo \"%1\" não é uma pasta de trabalho XLSX.")
                                                .arg(QDir::toNativeSeparators(m_name))));
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(m_zip.get(), &info) != UNZ_OK || info.number_entry > ZPOS64_T(MaxParts))
        return done(fail(QStringLiteral("A pasta de trabalho contém partes demais.")));

    // The workbook part: named by the package relationships, "xl/workbook.xml" by convention.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    QHash<QString, QPair<QString, QString>> rootRels;
    if (!readPart(QStringLiteral("_rels/.rels"), false,
                  [&](QXmlStreamReader& x) { return parseRelationships(x, rootRels); }))
        return done(false);
    for (const auto& rel : std::as_const(rootRels))
        if (rel.first.endsWith(QLatin1String("/officeDocument")))
            workbookPart = resolvePart(QString(), rel.second);
    const QString workbookFolder = QFileInfo(workbookPart).path();
    const QString relsPart =
        workbookFolder + QStringLiteral("/_rels/") + QFileInfo(workbookPart).fileName() + QStringLiteral(".rels");

    QList<QPair<QString, QString>> sheetRefs;
    if (!readPart(workbookPart, true, [&](QXmlStreamReader& x) { return parseWorkbook(x, sheetRefs); }))
        return done(false);
    if (sheetRefs.isEmpty())
        return done(fail(QStringLiteral("A pasta de trabalho não contém planilhas.")));
    QHash<QString, QPair<QString, QString>> rels;
    if (!readPart(relsPart, true, [&](QXmlStreamReader& x) { return parseRelationships(x, rels); }))
        return done(false);

    // Every sheet's part is taken before any is read: a part that two sheets name is refused at once.
    for (const auto& ref : std::as_const(sheetRefs)) {
        const auto rel = rels.value(ref.second);
        if (rel.first.endsWith(QLatin1String("/worksheet")) && !claim(resolvePart(workbookFolder, rel.second)))
            return done(false);
    }

    QString sharedPart = workbookFolder + QStringLiteral("/sharedStrings.xml");
    QString stylesPart = workbookFolder + QStringLiteral("/styles.xml");
    for (const auto& rel : std::as_const(rels)) {
        if (rel.first.endsWith(QLatin1String("/sharedStrings")))
            sharedPart = resolvePart(workbookFolder, rel.second);
        else if (rel.first.endsWith(QLatin1String("/styles")))
            stylesPart = resolvePart(workbookFolder, rel.second);
    }
    if (!readSharedStrings(sharedPart))
        return done(false);
    if (!readPart(stylesPart, false, [&](QXmlStreamReader& x) { return parseStyles(x); }))
        return done(false);

    for (const auto& ref : std::as_const(sheetRefs)) {
        if (!rels.contains(ref.second))
            return done(fail(QStringLiteral("A planilha \"%1\" não tem parte na pasta de trabalho.").arg(ref.first)));
        Workbook::Sheet sheet;
        sheet.name = ref.first;
        const QString part = resolvePart(workbookFolder, rels.value(ref.second).second);
        // Chart sheets and the like hold no cells: they are listed with an empty grid.
        const bool worksheet = rels.value(ref.second).first.endsWith(QLatin1String("/worksheet"));
        if (scanning) {
            Scanned s;
            s.part = part;
            s.worksheet = worksheet;
            if (worksheet && !scanSheet(part, s))
                return done(false);
            scanned.append(s);
        } else if (worksheet && !readSheet(part, sheet)) {
            return done(false);
        }
        workbook.m_sheets.append(std::move(sheet));
    }
    return done(true);
}

bool XlsxReader::read(QIODevice& device, Workbook& workbook, QString* error) {
    return read(device, QString(), workbook, Limits(), error);
}

bool XlsxReader::read(QIODevice& device, Workbook& workbook, const Limits& limits, QString* error) {
    return read(device, QString(), workbook, limits, error);
}

bool XlsxReader::read(const QString& path, Workbook& workbook, QString* error) {
    return read(path, workbook, Limits(), error);
}

bool XlsxReader::read(const QString& path, Workbook& workbook, const Limits& limits, QString* error) {
    workbook = Workbook();
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("O arquivo \"%1\" não foi encontrado.").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    QFile file(path);
    return read(file, path, workbook, limits, error);
}

bool XlsxReader::read(QIODevice& device, const QString& name, Workbook& workbook, const Limits& limits,
                      QString* error) {
    workbook = Workbook();
    workbook.m_sheets.clear();
    Package reader(&device, name, limits);
    if (!reader.read(workbook, error)) {
        workbook = Workbook();
        return false;
    }
    if (workbook.m_sheets.isEmpty())
        workbook.m_sheets.append(Workbook::Sheet{QStringLiteral("Planilha1"), {}, {}});
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading a row at a time

struct XlsxRowReader::State {
    QFile file;
    XlsxReader::Limits limits;
    Workbook sheets; // their names, without cells
    std::unique_ptr<XlsxReader::Package> package;
};

// The rows of a sheet whose cells come in order, made up as Workbook::forEachUsedRow() makes them: each row is
// complete once a cell of a later one comes, and the rows without a value after it go with it as one stretch.
class XlsxRowReader::Rows : public XlsxReader::Package::CellSink {
public:
    Rows(const Workbook::Extent& extent, bool datesAsDateTime)
        : m_extent(extent), m_dates(datesAsDateTime), m_values(extent.lastColumn), m_empty(extent.lastColumn) {}

    bool cell(int row, int column, Workbook::Cell& cell) override {
        if (!cell.value.isValid())
            return true;
        // Not the sheet that was scanned.
        if (row > m_extent.lastRow || column > m_extent.lastColumn)
            return false;
        ++values;
        if (row > m_row)
            upTo(row - 1);
        QVariant& v = m_values[column - 1];
        v = std::move(cell.value);
        if (m_dates && v.typeId() == QMetaType::Double && isDate(cell.format))
            v = Workbook::fromSerial(v.toDouble());
        return true;
    }

    // The rows up to `last` are complete.
    void upTo(int last) {
        if (last < m_row)
            return;
        m_ready.push_back({m_row, last, std::move(m_values)});
        m_values = QList<QVariant>(m_extent.lastColumn);
        m_row = last + 1;
    }

    // Hands the complete rows out; false once `visit` asked to stop.
    bool deliver(const std::function<bool(int row, const QList<QVariant>& values)>& visit) {
        for (const Stretch& stretch : m_ready) {
            if (!visit(stretch.first, stretch.values))
                return false;
            for (int row = stretch.first + 1; row <= stretch.last; ++row)
                if (!visit(row, m_empty))
                    return false;
        }
        m_ready.clear();
        return true;
    }

    qint64 values = 0; // the values read

private:
    struct Stretch {
        int first;
        int last;
        QList<QVariant> values; // of the first row; the others hold none
    };

    // A sheet uses a handful of formats: each is judged once.
    bool isDate(const QString& format) {
        auto it = m_dateFormats.constFind(format);
        if (it == m_dateFormats.constEnd())
            it = m_dateFormats.insert(format, Workbook::isDateFormat(format));
        return *it;
    }

    const Workbook::Extent m_extent;
    const bool m_dates;
    int m_row = 1; // the first row not complete
    QList<QVariant> m_values;
    const QList<QVariant> m_empty;
    std::vector<Stretch> m_ready;
    QHash<QString, bool> m_dateFormats;
};

XlsxRowReader::XlsxRowReader() = default;
XlsxRowReader::~XlsxRowReader() = default;

XlsxRowReader::Opened XlsxRowReader::open(const QString& path, QString* error, std::function<void()> turn) {
    return open(path, XlsxReader::Limits(), error, std::move(turn));
}

XlsxRowReader::Opened XlsxRowReader::open(const QString& path, const XlsxReader::Limits& limits, QString* error,
                                          std::function<void()> turn) {
    d.reset();
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("O arquivo \"%1\" não foi encontrado.").arg(QDir::toNativeSeparators(path)));
        return Opened::Failed;
    }
    auto state = std::make_unique<State>();
    state->limits = limits;
    state->file.setFileName(path);
    state->sheets.m_sheets.clear();
    state->package = std::make_unique<XlsxReader::Package>(&state->file, path, state->limits);
    state->package->scanning = true;
    state->package->turn = std::move(turn);
    QString failure;
    if (!state->package->read(state->sheets, &failure)) {
        if (state->package->whole)
            return Opened::Whole;
        setError(error, failure);
        return Opened::Failed;
    }
    d = std::move(state);
    return Opened::Rows;
}

int XlsxRowReader::sheetCount() const {
    return d ? d->sheets.sheetCount() : 0;
}

QString XlsxRowReader::sheetName(int sheet) const {
    return d ? d->sheets.sheetName(sheet) : QString();
}

bool XlsxRowReader::forEachUsedRow(int sheet, const std::function<bool(int row, const QList<QVariant>& values)>& visit,
                                   QString* error, bool datesAsDateTime) {
    if (sheet < 1 || sheet > sheetCount()) {
        setError(error, QStringLiteral("A planilha %1 não existe.").arg(sheet));
        return false;
    }
    const XlsxReader::Package::Scanned& scanned = d->package->scanned.at(sheet - 1);
    if (!Workbook::usedAreaFits(sheetName(sheet), scanned.extent, scanned.values, error))
        return false;
    if (scanned.extent.lastRow == 0)
        return true;
    Rows rows(scanned.extent, datesAsDateTime);
    bool stopped = false;
    const bool read = d->package->streamSheet(scanned.part, rows, [&] {
        stopped = !rows.deliver(visit);
        return !stopped;
    });
    if (stopped)
        return true;
    if (!read || rows.values != scanned.values) {
        setError(error, QStringLiteral("A planilha \"%1\" não pôde ser lida novamente do arquivo \"%2\".")
                            .arg(sheetName(sheet), QDir::toNativeSeparators(d->file.fileName())));
        return false;
    }
    rows.upTo(scanned.extent.lastRow);
    rows.deliver(visit);
    return true;
}
