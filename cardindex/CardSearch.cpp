#include "CardSearch.h"

#include "Cp1250.h"
#include "SevenZip.h"
#include "VclErrors.h"

#include <ArchiveLimits.h>

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::function<void(int)>& workerStartHook()
{
    static std::function<void(int)> hook;
    return hook;
}
uint32_t le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// The most bytes one member of the archive at path can be read to: no member gives more than
// its directory entry declares, nor more than the module allows. Where the directory cannot
// be read here as surely as the module reads it, the module's limit.
qint64 largestMember(const QString& path)
{
    constexpr qint64 most = qint64(SZ_MAX_MEMBER_SIZE);
    // Not waiting for a writer where the file is a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return most;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22)
        return most;
    // A card has a few members and no comment: its directory is in its last kilobyte.
    off_t wanted = 1024;
    std::vector<unsigned char> tail;
    for (;;) {
        const off_t start = st.st_size - std::min<off_t>(st.st_size, wanted);
        tail.resize(size_t(st.st_size - start));
        if (::pread(fd, tail.data(), tail.size(), start) != ssize_t(tail.size()))
            return most;
        qint64 largest = -1;
        // Each end record in the tail must lead to a whole directory that ends where it begins.
        for (size_t end = tail.size() - 22 + 1; end > 0;) {
            const void* found = ::memrchr(tail.data(), 'P', end);
            if (!found)
                break;
            end = size_t(static_cast<const unsigned char*>(found) - tail.data());
            const unsigned char* e = tail.data() + end;
            if (le32(e) != 0x06054b50)
                continue;
            const qint64 size = le32(e + 12);
            const qint64 first = qint64(end) - size;
            // A bigger directory is read whole, once.
            const off_t whole = off_t(tail.size() - end) + off_t(size);
            if (first < 0 && start > 0 && size < (1 << 20) && whole > wanted) {
                wanted = whole;
                largest = -2;
                break;
            }
            if (first < 0 || qint64(le32(e + 16)) != start + first)
                return most;
            largest = std::max<qint64>(largest, 0);
            qint64 at = first;
            while (at + 46 <= qint64(end)) {
                const unsigned char* c = tail.data() + at;
                if (le32(c) != 0x02014b50)
                    return most;
                const uint32_t declared = le32(c + 24);
                largest = std::max(largest, declared == 0xFFFFFFFF ? most : qint64(declared));
                at += 46 + le16(c + 28) + le16(c + 30) + le16(c + 32);
            }
            if (at != qint64(end))
                return most;
        }
        if (largest != -2)
            return largest < 0 ? most : std::min(largest, most);
    }
}
}  // namespace

void SetUpSearchMemory()
{
    // glibc gives each thread a heap of its own, up to eight per core, and each keeps freed
    // big blocks once its threshold for mapping them has grown. Mapping them instead (a fixed
    // M_MMAP_THRESHOLD) makes a search of big members several times slower.
    mallopt(M_ARENA_MAX, 8);
}

void SetSearchWorkerStartHook(std::function<void(int)> hook)
{
    workerStartHook() = std::move(hook);
}

QByteArray SearchKey(const QString& text)
{
    return Cp1250UpperCase(ToCp1250(text));
}

bool NameMatches(const QString& fileName, const QByteArray& key)
{
    return !key.isEmpty() && Cp1250UpperCase(ToCp1250(fileName)).contains(key);
}

int MatchingLines(QByteArray& bytes, const QByteArray& key)
{
    const size_t k = size_t(key.size());
    // No line holds a line end or a NUL.
    if (k == 0 || std::memchr(key.constData(), '\r', k) || std::memchr(key.constData(), '\n', k)
        || std::memchr(key.constData(), '\0', k))
        return 0;
    char* data = bytes.data();
    size_t size = size_t(bytes.size());
    if (const void* nul = std::memchr(data, '\0', size))
        size = size_t(static_cast<const char*>(nul) - data);
    const unsigned char* upper = Cp1250UpperTable();
    for (size_t i = 0; i < size; ++i)
        data[i] = char(upper[static_cast<unsigned char>(data[i])]);
    int lines = 0;
    const char* pos = data;
    const char* end = data + size;
    while (pos < end) {
        const auto* hit = static_cast<const char*>(::memmem(pos, size_t(end - pos), key.constData(), k));
        if (!hit)
            break;
        ++lines;
        // On to the start of the next line: the hit cannot span a line end.
        const char* p = hit + k;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        if (p == end)
            break;
        pos = p + 1;
    }
    return lines;
}

QString CardMember(const QString& fileName, const QString& extension)
{
    return fileName.chopped(qMin<qsizetype>(3, fileName.size())) + extension;
}

TContentsSearch::TContentsSearch(QStringList archives, QByteArray key, int threads)
    : TContentsSearch(QString(), std::move(archives), std::move(key), threads)
{
}

TContentsSearch::TContentsSearch(QString folder, QStringList names, QByteArray key, int threads)
    : m_folder(std::move(folder)), m_archives(std::move(names)), m_key(std::move(key))
{
    if (m_archives.isEmpty())
        return;
    m_module = LoadArchiveModule();
    if (threads <= 0)
        threads = CoreCount();
    threads = int(qMin(qsizetype(qMax(1, threads)), m_archives.size()));
    // Results are small, so the workers may run this far ahead of the window thread; each
    // holds the text members of only the card it reads.
    m_slots.resize(size_t(2 * threads * kChunk));
    for (int i = 0; i < threads; ++i) {
        try {
            if (workerStartHook())
                workerStartHook()(i);
        } catch (const std::system_error&) {
            break;
        }
        // A worker with no thread of its own would run only when the workers are waited for,
        // which the search never does: those with threads read every card.
        if (!m_workers.Start([this] { work(); }))
            break;
        ++m_threads;
    }
    // No thread to be had: the cards are read on the calling thread, one at each Next.
    if (m_threads == 0)
        m_slots.clear();
}

TContentsSearch::~TContentsSearch()
{
    stopWorkers();
}

void TContentsSearch::stopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_consumed.notify_all();
    {
        // Under its lock, so that no worker misses it between its test and its wait.
        const std::lock_guard lock(m_budgetMutex);
    }
    m_budgetFreed.notify_all();
}

TCardHits TContentsSearch::readCard(qsizetype card, QString& error) const
{
    TCardHits hits;
    try {
        const QString path = m_folder + m_archives.at(card);
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        QList<TArchiveMember> members = ReadArchiveMembers(
            *m_module, path, {CardMember(name, QStringLiteral("txt")), CardMember(name, QStringLiteral("tbl"))});
        if (members[0].found)
            hits.note = MatchingLines(members[0].data, m_key);
        if (members[1].found)
            hits.table = MatchingLines(members[1].data, m_key);
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Out of memory");
    }
    return hits;
}

bool TContentsSearch::reserve(qint64 bytes)
{
    std::unique_lock lock(m_budgetMutex);
    // A card bigger than the whole budget is read alone.
    m_budgetFreed.wait(lock, [&] { return m_stop || m_inFlight == 0 || m_inFlight + bytes <= kBytesInFlight; });
    if (m_stop)
        return false;
    m_inFlight += bytes;
    m_peakInFlight = std::max(m_peakInFlight, m_inFlight);
    return true;
}

void TContentsSearch::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_budgetMutex);
        m_inFlight -= bytes;
    }
    m_budgetFreed.notify_all();
}

qint64 TContentsSearch::PeakBytesInFlight()
{
    const std::lock_guard lock(m_budgetMutex);
    return m_peakInFlight;
}

bool TContentsSearch::mustWait() const
{
    const qsizetype count = m_archives.size();
    return m_claimed < count && qMin(m_claimed + kChunk, count) > m_handedOut + qsizetype(m_slots.size());
}

void TContentsSearch::work()
{
    const qsizetype window = qsizetype(m_slots.size());
    const qsizetype count = m_archives.size();
    std::vector<Slot> done;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Cards go out in runs, so that the window thread wakes once a run, not once a card.
        while (!m_stop && mustWait()) {
            ++m_blocked;
            m_consumed.wait(lock);
            --m_blocked;
        }
        if (m_stop || m_claimed >= count)
            return;
        const qsizetype first = m_claimed;
        const qsizetype last = qMin(first + kChunk, count);
        m_claimed = last;
        lock.unlock();
        done.clear();
        for (qsizetype card = first; card < last && !m_stop; ++card) {
            // Reading a card holds its members twice, as the module gives them and as copied
            // out, besides the reader's own buffers.
            const qint64 bytes = 4 * largestMember(m_folder + m_archives.at(card)) + kReaderBytes;
            if (!reserve(bytes))
                break;
            Slot result;
            result.hits = readCard(card, result.error);
            result.done = true;
            release(bytes);
            done.push_back(std::move(result));
        }
        lock.lock();
        if (m_stop)
            return;
        for (qsizetype card = first; card < last; ++card)
            m_slots[size_t(card % window)] = std::move(done[size_t(card - first)]);
        // Only the window thread waits for a card, and only for the next one in order.
        if (m_awaited >= first && m_awaited < last)
            m_produced.notify_one();
    }
}

TCardHits TContentsSearch::Next()
{
    Slot result;
    if (m_handedOut >= m_archives.size())
        return result.hits;
    if (m_threads == 0) {
        result.hits = readCard(m_handedOut++, result.error);
    } else {
        std::unique_lock lock(m_mutex);
        Slot& slot = m_slots[size_t(m_handedOut % qsizetype(m_slots.size()))];
        while (!slot.done) {
            m_awaited = m_handedOut;
            m_produced.wait(lock);
        }
        m_awaited = -1;
        result = std::exchange(slot, Slot{});
        ++m_handedOut;
        // A blocked worker waits for room for a whole run: waking it at every card would
        // only send it back to sleep.
        if (m_blocked > 0 && !mustWait())
            m_consumed.notify_one();
    }
    if (!result.error.isEmpty())
        throw ESevenZipError(result.error);
    return result.hits;
}
