#include "CardSearch.h"

#include "Cp1250.h"
#include "SevenZip.h"
#include "VclErrors.h"

#include <QThread>

#include <cstring>
#include <system_error>

namespace {
std::function<void(int)>& workerStartHook()
{
    static std::function<void(int)> hook;
    return hook;
}
}  // namespace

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
        threads = QThread::idealThreadCount();
    threads = int(qMin(qsizetype(qMax(1, threads)), m_archives.size()));
    // Results are small, so the workers may run this far ahead of the window thread; each
    // holds the text members of only the card it reads.
    m_slots.resize(size_t(2 * threads * kChunk));
    try {
        for (int i = 0; i < threads; ++i) {
            if (workerStartHook())
                workerStartHook()(i);
            m_workers.emplace_back([this] { work(); });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the cards are read on the calling thread, one at each Next.
        stopWorkers();
        m_workers.clear();
        m_slots.clear();
        m_stop = false;
    }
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
    for (std::thread& t : m_workers)
        t.join();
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
            Slot result;
            result.hits = readCard(card, result.error);
            result.done = true;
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
    if (m_workers.empty()) {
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
