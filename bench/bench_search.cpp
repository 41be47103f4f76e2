// Times a contents search through the real search dialog over generated cards, ugrep over the
// same archives, and the floor: the least work the search must do (one thread per core opens
// each archive, reads its central directory, reads and inflates the card's two text members
// with zlib, folds letter case by the search's table and searches the bytes; no window, no
// libzip, no allocation per card). Prints the medians, the search's peak memory beside the
// program's at rest, whether all found the same cards, and as the last two lines "ratio R"
// (GTivona's median over ugrep's) and "floor F" (GTivona's median over the floor's).
//
//   bench_search [--cards N] [--no-pictures]      a generated corpus (10,000 cards, 30 % with
//                                                  a picture), the word "hvězdárna"
//   bench_search FOLDER WORD                       the card archives in FOLDER, searched for WORD
//   bench_search --generate FOLDER [--cards N] [--no-pictures]   writes the corpus and ends
//   --big-members                                  adds 200 cards of two 2 MiB members each
//   --workers N                                    only the search's memory: N workers read
//                                                  the cards, without the dialog

#include "Application.h"
#include "BenchSupport.h"
#include "CardSearch.h"
#include "Cp1250.h"
#include "Dialogs.h"
#include "Unit1.h"
#include "Unit6.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <zip.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each timed pass is the median of five runs; with an odd count, median() at index size / 2 takes
// the true middle (index 2 of 5).
constexpr int kRuns = 5;

// The vocabulary of generated sentences, each word picked with equal chance; "hvězdárna" is not
// among them, so only spelled() puts the searched word into a card.
const QStringList kWords = {
    QStringLiteral("kočka"),    QStringLiteral("pes"),    QStringLiteral("dům"),     QStringLiteral("zahrada"),
    QStringLiteral("řeka"),     QStringLiteral("město"),  QStringLiteral("úterý"),   QStringLiteral("čtvrtek"),
    QStringLiteral("žlutý"),    QStringLiteral("kůň"),    QStringLiteral("příliš"),  QStringLiteral("úpěl"),
    QStringLiteral("ďábelské"), QStringLiteral("ódy"),    QStringLiteral("šťastný"), QStringLiteral("hřebík"),
    QStringLiteral("náměstí"),  QStringLiteral("škola"),  QStringLiteral("věž"),     QStringLiteral("čaj"),
    QStringLiteral("mléko"),    QStringLiteral("chléb"),  QStringLiteral("sýr"),     QStringLiteral("okno"),
    QStringLiteral("dveře"),    QStringLiteral("stůl"),   QStringLiteral("židle"),   QStringLiteral("kniha"),
    QStringLiteral("píseň"),    QStringLiteral("hvězda"), QStringLiteral("měsíc"),   QStringLiteral("slunce"),
    QStringLiteral("déšť"),     QStringLiteral("sníh"),   QStringLiteral("vítr"),    QStringLiteral("bouřka"),
    QStringLiteral("les"),      QStringLiteral("hora"),   QStringLiteral("údolí"),   QStringLiteral("potok"),
    QStringLiteral("a"),        QStringLiteral("v"),      QStringLiteral("na"),      QStringLiteral("je"),
    QStringLiteral("byl"),      QStringLiteral("když"),   QStringLiteral("ještě"),   QStringLiteral("již"),
};
// Keys for the left side of the table rows, written as "key=value".
const QStringList kKeys = {
    QStringLiteral("Jméno"),   QStringLiteral("Příjmení"), QStringLiteral("Adresa"), QStringLiteral("Město"),
    QStringLiteral("Telefon"), QStringLiteral("Poznámka"), QStringLiteral("Barva"),  QStringLiteral("Počet"),
    QStringLiteral("Cena"),    QStringLiteral("Datum"),    QStringLiteral("Místo"),  QStringLiteral("Stav"),
};

// Joins the given number of words with single spaces and no trailing space; zero words give an
// empty string.
QString sentence(std::mt19937& rnd, int words)
{
    QString s;
    for (int i = 0; i < words; ++i) {
        if (i)
            s += u' ';
        s += kWords[int(rnd() % kWords.size())];
    }
    return s;
}

// The word in one of several spellings of letter case.
QString spelled(const QString& word, std::mt19937& rnd)
{
    // Four spellings with equal chance, so that the search must fold case; for "hvězdárna" they
    // are "hvězdárna", "HVĚZDÁRNA", "Hvězdárna" and, with every even index upper, "HvĚzDáRnA".
    switch (rnd() % 4) {
    case 0:
        return word;
    case 1:
        return word.toUpper();
    case 2:
        return word.left(1).toUpper() + word.mid(1);
    default: {
        QString w = word;
        for (qsizetype i = 0; i < w.size(); i += 2)
            w[i] = w[i].toUpper();
        return w;
    }
    }
}

// A 320 x 240 bitmap of a gradient with noise, which deflate packs poorly, as photographs.
QByteArray noisyBitmap(std::mt19937& rnd)
{
    // Written through scanLine at three bytes a pixel, which RGB888 guarantees.
    QImage image(320, 240, QImage::Format_RGB888);
    // A phase per picture, so that no two pictures in the corpus repeat the same blue channel.
    const int phase = int(rnd() % 256);
    for (int y = 0; y < 240; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < 320; ++x) {
            // Noise from -16 to 16, clamped to 0..255 by qBound on each channel.
            const int noise = int(rnd() % 33) - 16;
            line[3 * x] = uchar(qBound(0, x * 255 / 320 + noise, 255));
            line[3 * x + 1] = uchar(qBound(0, y * 255 / 240 + noise, 255));
            line[3 * x + 2] = uchar(qBound(0, (phase + x + y) % 256 + noise, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

void addMember(zip_t* zip, const QString& name, const QByteArray& data)
{
    // libzip frees the buffer with free() when it is done, because freep is 1, and it reads the
    // data only at zip_close, so the member needs its own malloc'd copy that outlives data.
    void* copy = ::malloc(size_t(data.size()));
    std::memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t* source = zip_source_buffer(zip, copy, zip_uint64_t(data.size()), 1);
    const zip_int64_t index = zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // Deflate at level 2; the member is compressed when zip_close writes the archive.
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 2);
}

// One card as the program saves it; returns whether it holds the word.
bool writeCard(const QString& folder, int number, const QString& word, bool pictures, std::mt19937& rnd)
{
    // The number is zero-padded to five digits, so names sort in number order: 42 gives "záznam
    // 00042".
    const QString name = QStringLiteral("záznam %1").arg(number, 5, 10, QLatin1Char('0'));
    // About one card in 100 holds the word.
    const bool hit = rnd() % 100 == 0;
    // 10 to 30 table rows and 5 to 40 text lines.
    const int rows = 10 + int(rnd() % 21);
    const int lines = 5 + int(rnd() % 36);
    // A hit goes into a random table row half the time and otherwise into a random text line,
    // never both; a card that is no hit draws no extra numbers here.
    const int hitRow = hit && rnd() % 2 ? int(rnd() % rows) : -1;
    const int hitLine = hit && hitRow < 0 ? int(rnd() % lines) : -1;
    QStringList table;
    for (int r = 0; r < rows; ++r) {
        QString value = sentence(rnd, 1 + int(rnd() % 4));
        if (r == hitRow)
            value += u' ' + spelled(word, rnd);
        table << kKeys[int(rnd() % kKeys.size())] + u'=' + value;
    }
    QStringList text;
    for (int l = 0; l < lines; ++l) {
        QString line = sentence(rnd, 3 + int(rnd() % 12));
        if (l == hitLine)
            line = spelled(word, rnd) + u' ' + line;
        text << line;
    }
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(folder + name + QStringLiteral(".tvn")).constData(),
                          ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        qFatal("cannot create a card in %s", qPrintable(folder));
    // Table rows each end with CRLF, the last included; text lines are joined by CRLF with none
    // after the last; both are stored in CP1250.
    addMember(zip, name + QStringLiteral(".tbl"),
              ToCp1250(table.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    addMember(zip, name + QStringLiteral(".txt"), ToCp1250(text.join(QStringLiteral("\r\n"))));
    // rnd() is drawn before pictures is tested and the bitmap is the card's last use of rnd, so
    // --no-pictures leaves every card's text, table and hit the same.
    if (rnd() % 10 < 3 && pictures)
        addMember(zip, name + QStringLiteral("1.bmp"), noisyBitmap(rnd));
    // zip_close is where libzip writes the archive, so write errors show here and end the program.
    if (zip_close(zip) != 0)
        qFatal("cannot write a card in %s", qPrintable(folder));
    return hit;
}

// 200 big cards, each member 2 << 20 = 2,097,152 bytes.
constexpr int kBigCards = 200;
constexpr qsizetype kBigMember = qsizetype(2) << 20;

// A big member of lines of words in the code page: a few kilobytes of them over and over,
// which deflate packs tightly, so that the cards are quick to write and to read.
QByteArray bigText(std::mt19937& rnd, const QByteArray& prefix)
{
    // A block of at least 8 KiB is repeated until the member reaches 2 MiB, then cut to exactly 2
    // MiB, so the last line may be broken; reserve keeps the text from regrowing.
    QByteArray lines;
    while (lines.size() < 8192)
        lines += prefix + ToCp1250(sentence(rnd, 3 + int(rnd() % 12))) + "\r\n";
    QByteArray text;
    text.reserve(kBigMember + lines.size());
    while (text.size() < kBigMember)
        text += lines;
    text.truncate(kBigMember);
    return text;
}

// A card whose text and table are each a big member, named to sort among the others, so that
// the runs of cards of every worker hold some.
void writeBigCard(const QString& folder, int number, int cards, std::mt19937& rnd)
{
    // Big cards are spread evenly among the others: with 10,000 cards the spacing is 50, so big
    // card 3 takes the number 50 * 3 + 25 = 175, "záznam 00175 velký"; below 200 cards the spacing
    // is 1.
    const int spacing = qMax(1, cards / kBigCards);
    const QString name = QStringLiteral("záznam %1 velký").arg(spacing * number + spacing / 2, 5, 10, QLatin1Char('0'));
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(folder + name + QStringLiteral(".tvn")).constData(),
                          ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        qFatal("cannot create a card in %s", qPrintable(folder));
    // The table member's lines start with "Poznámka=" so they read as table rows; the text member
    // has no prefix.
    addMember(zip, name + QStringLiteral(".tbl"), bigText(rnd, ToCp1250(QStringLiteral("Poznámka="))));
    addMember(zip, name + QStringLiteral(".txt"), bigText(rnd, ""));
    if (zip_close(zip) != 0)
        qFatal("cannot write a card in %s", qPrintable(folder));
}

void generateCorpus(const QString& folder, const QString& word, int cards, bool pictures, bool bigMembers)
{
    // Cards are striped across the threads (thread t writes t, t + threads, ...); each card seeds
    // its own generator from its number, so the corpus is the same whatever the thread count or
    // timing.
    const int threads = qMax(1, QThread::idealThreadCount());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The lambda holds the arguments by reference, which stays valid because every thread is
        // joined before the function returns.
        workers.emplace_back([&, t] {
            for (int i = t; i < cards; i += threads) {
                std::mt19937 rnd(quint32(i) * 2654435761u + 17);
                writeCard(folder, i, word, pictures, rnd);
            }
            for (int i = t; bigMembers && i < kBigCards; i += threads) {
                // Big cards use a different seed formula, so their streams differ from those of
                // the ordinary cards of the same number.
                std::mt19937 rnd(quint32(i) * 40503u + 5);
                writeBigCard(folder, i, cards, rnd);
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
}

// Wraps the text in single quotes for /bin/sh, turning each quote inside into '\'' (close, escaped
// quote, reopen): it's becomes 'it'\''s'.
QString shellQuoted(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The card archives that ugrep names, once each.
QSet<QString> ugrepCards(const QByteArray& output)
{
    // A line is cut at its first '{', which leaves the archive's path where ugrep names a member
    // as path{member}; only the file name is kept, and the set counts a card with hits in both
    // members once.
    QSet<QString> cards;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        QString path = QString::fromUtf8(line);
        const qsizetype brace = path.indexOf(u'{');
        if (brace >= 0)
            path.truncate(brace);
        cards.insert(path.section(u'/', -1));
    }
    return cards;
}

// --- the floor ---

quint16 le16(const unsigned char* p)
{
    // ZIP fields are little-endian: the bytes 50 4b 05 06 read by le32 give 0x06054b50, the end
    // record's signature.
    return quint16(p[0] | p[1] << 8);
}

quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// What one floor worker keeps from card to card.
struct FloorWorker {
    // The last 64 KiB of the archive, where the end record and usually the whole central directory
    // lie; like the other buffers it only grows and is reused for every card.
    std::vector<unsigned char> tail = std::vector<unsigned char>(64 * 1024);
    std::vector<unsigned char> packed;
    std::vector<char> text;
    std::string name;
    // A raw deflate stream (-MAX_WBITS, no zlib header), as ZIP stores it, set up once per worker;
    // the type owns it, so it cannot be copied.
    z_stream z{};
    FloorWorker() { inflateInit2(&z, -MAX_WBITS); }
    ~FloorWorker() { inflateEnd(&z); }
    FloorWorker(const FloorWorker&) = delete;
    FloorWorker& operator=(const FloorWorker&) = delete;
};

// Whether the inflated member holds key, folded.
bool floorMemberHits(FloorWorker& w, const unsigned char* data, size_t packedSize, size_t size, int method,
                     const QByteArray& key, const unsigned char* upper)
{
    // One byte more than the member, so a member of size 0 still has a buffer.
    if (w.text.size() < size + 1)
        w.text.resize(size + 1);
    char* out = w.text.data();
    // Method 0 is stored: the bytes are copied, capped at the packed size.
    if (method == 0) {
        size = std::min(size, packedSize);
        std::memcpy(out, data, size);
    } else {
        // inflateReset reuses the stream and its window; one Z_FINISH call inflates at most size
        // bytes, and size becomes what was written, so a short or broken stream yields only its
        // inflated part.
        inflateReset(&w.z);
        w.z.next_in = const_cast<unsigned char*>(data);
        w.z.avail_in = uInt(packedSize);
        w.z.next_out = reinterpret_cast<unsigned char*>(out);
        w.z.avail_out = uInt(size);
        inflate(&w.z, Z_FINISH);
        size -= w.z.avail_out;
    }
    // Only the bytes before the first zero byte are searched.
    if (const void* nul = std::memchr(out, 0, size))
        size = size_t(static_cast<const char*>(nul) - out);
    // Each byte is folded through the 256-entry table, so key must already be in the folded form
    // to match.
    for (size_t i = 0; i < size; ++i)
        out[i] = char(upper[static_cast<unsigned char>(out[i])]);
    return ::memmem(out, size, key.constData(), size_t(key.size())) != nullptr;
}

// Whether the card's text or table holds key.
bool floorCard(FloorWorker& w, const std::string& path, const QByteArray& key, const unsigned char* upper)
{
    // Any card that cannot be opened, is shorter than the 22-byte end record, or whose tail cannot
    // be read counts as no hit.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool hit = false;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size >= 22) {
        const size_t fileSize = size_t(st.st_size);
        // tailStart is where the tail buffer begins in the file: 0 for archives of 64 KiB or less.
        const size_t tailSize = std::min(fileSize, w.tail.size());
        const size_t tailStart = fileSize - tailSize;
        const unsigned char* tail = w.tail.data();
        if (::pread(fd, w.tail.data(), tailSize, off_t(tailStart)) == ssize_t(tailSize)) {
            // Scans backward from the last place a 22-byte record fits, since an archive comment
            // may follow the record; with no comment it is found at once.
            size_t e = tailSize - 22;
            while (e > 0 && le32(tail + e) != 0x06054b50)
                --e;
            // At offset 10 of the end record is the number of entries, at 16 the central
            // directory's file offset.
            const size_t entries = le16(tail + e + 10);
            size_t cd = le32(tail + e + 16);
            // The archive's file name without "tvn", dot kept: "záznam 00042.tvn" gives "záznam
            // 00042.", 14 bytes in UTF-8, so only members named that plus "txt" or "tbl" match and
            // "záznam 000421.bmp" does not.
            const size_t stem = path.size() - path.rfind('/') - 1 - 3;
            // Stops at the first hit, after the last entry, or at an entry whose fixed 46-byte
            // header is not inside the tail buffer.
            for (size_t i = 0; i < entries && !hit && cd >= tailStart && cd + 46 <= fileSize; ++i) {
                const unsigned char* c = tail + (cd - tailStart);
                const size_t nameSize = le16(c + 28);
                // The next entry follows the name, extra and comment lengths at offsets 28, 30 and
                // 32; cd moves on before any continue.
                const size_t next = cd + 46 + nameSize + le16(c + 30) + le16(c + 32);
                cd = next;
                if (nameSize < 3)
                    continue;
                const char* n = reinterpret_cast<const char*>(c + 46);
                const std::string_view ext(n + nameSize - 3, 3);
                if (nameSize != stem + 3 || (ext != "txt" && ext != "tbl")
                    || std::memcmp(n, path.data() + path.size() - stem - 3, stem) != 0)
                    continue;
                // Central header offsets: 20 packed size, 24 full size, 42 the local header's
                // offset, 10 the method.
                const size_t packedSize = le32(c + 20);
                const size_t size = le32(c + 24);
                const size_t local = le32(c + 42);
                // The local header and the data, from the tail when they lie in it.
                const size_t span = 30 + 1024 + packedSize;
                const unsigned char* at;
                // A member whose local header and data lie in the tail needs no second read, so a
                // card of 64 KiB or less is read with one pread.
                if (local >= tailStart && local + span <= fileSize) {
                    at = tail + (local - tailStart);
                } else {
                    if (w.packed.size() < span)
                        w.packed.resize(span);
                    // The read is capped at the end of the file.
                    const size_t want = std::min(span, fileSize - local);
                    if (::pread(fd, w.packed.data(), want, off_t(local)) != ssize_t(want))
                        continue;
                    at = w.packed.data();
                }
                // The data begins after the local header's name and extra, whose lengths are at
                // offsets 26 and 28.
                const unsigned char* data = at + 30 + le16(at + 26) + le16(at + 28);
                hit = floorMemberHits(w, data, packedSize, size, le16(c + 10), key, upper);
            }
        }
    }
    ::close(fd);
    return hit;
}

// The floor over the archives: which hold key.
std::vector<char> floorPass(const std::vector<std::string>& archives, const QByteArray& key)
{
    // char rather than bool, so that each thread writes its own byte; vector<bool> packs flags
    // into shared words.
    std::vector<char> hits(archives.size());
    // Workers take the next card from one counter, so a slow card holds up no fixed share; relaxed
    // order suffices because each index is handed out once and join publishes hits.
    std::atomic<size_t> nextCard = 0;
    const unsigned char* upper = Cp1250UpperTable();
    std::vector<std::thread> workers;
    for (int t = 0; t < qMax(1, QThread::idealThreadCount()); ++t) {
        workers.emplace_back([&] {
            // One FloorWorker per thread, so its buffers and stream serve all that thread's cards.
            FloorWorker w;
            for (size_t i; (i = nextCard.fetch_add(1, std::memory_order_relaxed)) < archives.size();)
                hits[i] = floorCard(w, archives[i], key, upper);
        });
    }
    for (std::thread& w : workers)
        w.join();
    return hits;
}

// The process's memory in MB: its resident size now, or its peak since the last reset.
double memoryMb(const char* field)
{
    // field includes its colon; the value in kB is divided by 1024, so "VmHWM:   51200 kB" gives
    // 50.0; an unreadable file or an absent field gives 0.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void resetPeakMemory()
{
    // Writing 5 to clear_refs sets the peak resident size (VmHWM) back to the present one, on
    // Linux.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen unless a platform is already set, so the dialog runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    SetUpSearchMemory();
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(ProgramTitle);
    QStringList args = app.arguments().mid(1);
    int cardCount = 10000;
    bool pictures = true;
    bool bigMembers = false;
    int workers = 0;
    QString generate;
    bool usage = false;
    // Known options are removed from args; only unknown ones advance i and remain as FOLDER and
    // WORD; an option missing its value is left as a positional and so fails the check below.
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == u"--no-pictures") {
            pictures = false;
            args.removeAt(i);
        } else if (args[i] == u"--big-members") {
            bigMembers = true;
            args.removeAt(i);
        } else if (args[i] == u"--workers" && i + 1 < args.size()) {
            // toInt's success flag is stored in usage and inverted: usage ends true when the
            // number doesn't parse or isn't positive.
            workers = args[i + 1].toInt(&usage);
            usage = !usage || workers <= 0;
            args.remove(i, 2);
        } else if (args[i] == u"--cards" && i + 1 < args.size()) {
            cardCount = args[i + 1].toInt(&usage);
            usage = !usage || cardCount <= 0;
            args.remove(i, 2);
        } else if (args[i] == u"--generate" && i + 1 < args.size()) {
            generate = args[i + 1];
            args.remove(i, 2);
        } else {
            ++i;
        }
    }
    // Accepted: no positionals, or exactly FOLDER and WORD without --generate; otherwise exit code
    // 2.
    if (usage || (args.size() != 0 && (args.size() != 2 || !generate.isEmpty()))) {
        std::fprintf(stderr, "usage: bench_search [--workers N] [FOLDER WORD | [--generate FOLDER] [--cards N] "
                             "[--no-pictures] [--big-members]]\n");
        return 2;
    }
    // --generate writes the corpus to the folder's absolute path and ends without timing anything.
    if (!generate.isEmpty()) {
        QDir().mkpath(generate);
        generateCorpus(QDir(generate).absolutePath() + u'/', QStringLiteral("hvězdárna"), cardCount, pictures,
                       bigMembers);
        return 0;
    }
    QTemporaryDir program;
    const QString folder = program.path() + u'/';
    QFile::copy(QStringLiteral(SEVENZIP_MODULE), folder + QStringLiteral("7z.dll"));
    SetProgramFolder(folder);
    SetEndProcessHandler([](int) {});
    SetScriptedBoxes(true);
    QString word = QStringLiteral("hvězdárna");
    QString cards = folder + QStringLiteral("FILES");
    // A given folder becomes FILES through a symbolic link, so its cards are searched in place and
    // not copied.
    if (args.size() == 2) {
        cards = QDir(args.at(0)).absolutePath();
        word = args.at(1);
        QFile::link(cards, folder + QStringLiteral("FILES"));
    } else {
        QDir(folder).mkdir(QStringLiteral("FILES"));
        QElapsedTimer t;
        t.start();
        generateCorpus(cards + u'/', word, cardCount, pictures, bigMembers);
        std::printf("generated %d cards%s%s in %.1f s\n", cardCount, pictures ? "" : " without pictures",
                    bigMembers ? " and 200 of two 2 MiB members" : "", t.nsecsElapsed() / 1e9);
    }

    auto* form = new TForm1();
    FindForm = new TFindForm(form);
    FindForm->show();
    FindForm->InFil->setChecked(true);
    FindForm->Edit1->setText(word);
    QCoreApplication::processEvents();
    // Full encoded paths in the List's order, so floor hit i maps back to Entry(i).
    std::vector<std::string> archives;
    for (int i = 0; i < form->List->Count(); ++i)
        archives.push_back(QFile::encodeName(FilesDir + form->List->Entry(i)).toStdString());
    // TContentsSearch is driven directly: Next once per entry, each card's note and table hits
    // added; the peak covers all runs since the one reset.
    if (workers > 0) {
        // The search's own memory with as many workers as asked for, whatever the cores.
        const QByteArray key = SearchKey(word);
        const QStringList entries = form->List->Entries();
        const double atRest = memoryMb("VmRSS:");
        resetPeakMemory();
        int hits = 0;
        const double ms = medianMs(kRuns, [&] {
            hits = 0;
            TContentsSearch search(FilesDir, entries, key, workers);
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const TCardHits card = search.Next();
                hits += card.note + card.table;
            }
        });
        const double peak = memoryMb("VmHWM:");
        std::printf("cards: %d, workers: %d, cores: %d\n", form->List->Count(), workers, QThread::idealThreadCount());
        std::printf("search median: %.1f ms (%d hits)\n", ms, hits);
        std::printf("search memory: %.1f MB at rest, %.1f MB peak (%.1f MB more)\n", atRest, peak, peak - atRest);
        std::printf("peak above rest %.1f\n", peak - atRest);
        delete FindForm;
        FindForm = nullptr;
        delete form;
        return 0;
    }
    // At rest is read before the reset; the peak after all runs, so the difference is what the
    // search adds.
    const double atRest = memoryMb("VmRSS:");
    resetPeakMemory();
    bool failed = false;
    const double ours = medianMs(kRuns, [&] {
        // With scripted boxes, the message of a failure is the last box shown, printed below.
        if (!Guarded([] { SearchCards(FindForm->Edit1->text()); }))
            failed = true;
    });
    const double peak = memoryMb("VmHWM:");
    if (failed)
        std::printf("GTivona's search failed: %s\n", qPrintable(ShownBoxes().constLast().text));
    // lBox after the last run; the set merges repeated cards, so the hit count printed can exceed
    // the card count.
    QSet<QString> found;
    for (int i = 0; i < FindForm->lBox->count(); ++i)
        found.insert(FindForm->lBox->item(i)->text());

    // ugrep searches inside the archives (-z) without case (-i), in CP1250, listing only file
    // names (-l) of .tvn archives and their .tbl and .txt members.
    const QString command = QStringLiteral("ugrep -z -P -i -l --encoding=CP1250 -g '*.tvn,*.tbl,*.txt' ")
                            + shellQuoted(word) + u' ' + shellQuoted(cards) + QStringLiteral(" | cat");
    QByteArray output;
    const double theirs = medianMs(kRuns, [&] {
        QProcess ugrep;
        ugrep.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        // No timeout: -1 waits as long as ugrep runs.
        ugrep.waitForFinished(-1);
        output = ugrep.readAllStandardOutput();
    });
    // Only the last run's output is parsed.
    const QSet<QString> theirCards = ugrepCards(output);

    const QByteArray key = SearchKey(word);
    std::vector<char> floorHits;
    const double bare = medianMs(kRuns, [&] { floorHits = floorPass(archives, key); });
    QSet<QString> floorCards;
    for (size_t i = 0; i < archives.size(); ++i)
        if (floorHits[i])
            floorCards.insert(form->List->Entry(int(i)));

    std::printf("cards: %d, threads: %d\n", form->List->Count(), QThread::idealThreadCount());
    std::printf("GTivona median: %.1f ms (%lld hits in %lld cards)\n", ours,
                static_cast<long long>(FindForm->lBox->count()), static_cast<long long>(found.size()));
    std::printf("GTivona memory: %.1f MB at rest, %.1f MB peak in the search (%.1f MB more)\n", atRest, peak,
                peak - atRest);
    std::printf("ugrep median: %.1f ms (%lld cards)\n", theirs, static_cast<long long>(theirCards.size()));
    std::printf("floor median: %.1f ms (%lld cards)\n", bare, static_cast<long long>(floorCards.size()));
    // "yes" only when all three sets are equal.
    std::printf("same cards found: %s\n", found == theirCards && found == floorCards ? "yes" : "no");
    if (found != theirCards) {
        for (const QString& c : found - theirCards)
            std::printf("  only GTivona: %s\n", qPrintable(c));
        for (const QString& c : theirCards - found)
            std::printf("  only ugrep: %s\n", qPrintable(c));
    }
    // Counts the cards in one set but not the other, both ways.
    if (found != floorCards)
        std::printf("  the floor differs in %lld cards\n",
                    static_cast<long long>((found - floorCards).size() + (floorCards - found).size()));
    // Above 1 means GTivona's search is slower than ugrep's.
    std::printf("ratio %.3f\n", ours / theirs);
    std::printf("floor %.3f\n", ours / bare);
    // The global FindForm is deleted and cleared before the form, so it never points to a deleted
    // dialog.
    delete FindForm;
    FindForm = nullptr;
    delete form;
    return failed ? 1 : 0;
}
