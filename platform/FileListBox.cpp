#include "FileListBox.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::function<void(const QString&, const QString&)>& readAheadHook()
{
    static std::function<void(const QString&, const QString&)> hook;
    return hook;
}

bool isAscii(const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

QString decodedName(const char* name, size_t size)
{
    // As QFile::decodeName, without a copy of the bytes.
    return QString::fromLocal8Bit(QByteArrayView(name, qsizetype(size)));
}

// Whether a file name matches one of the mask's patterns, without regard to letter case, as
// the platform matches them. Each thread has its own.
class MaskMatcher {
public:
    explicit MaskMatcher(const QString& mask)
    {
        // "*.*" matches every file, with or without an extension. A pattern "*.ext" is a test
        // of the name's end; anything else a wildcard expression.
        for (const QString& pattern : mask.split(u';', Qt::SkipEmptyParts)) {
            const QString rest = pattern.mid(1);
            if (pattern == u"*.*" || pattern == u"*")
                m_everything = true;
            else if (pattern.startsWith(u'*') && !rest.contains(u'*') && !rest.contains(u'?') && !rest.contains(u'['))
                m_suffixes << rest;
            else
                m_others << QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern),
                                               QRegularExpression::CaseInsensitiveOption);
        }
        // An ASCII name ends in an ASCII suffix without regard to case exactly when its bytes
        // do; other letters fold in ways only the text can tell.
        m_bytesSuffice = m_others.isEmpty();
        for (const QString& suffix : std::as_const(m_suffixes)) {
            const QByteArray bytes = suffix.toUtf8();
            m_bytesSuffice = m_bytesSuffice && isAscii(bytes.constData(), size_t(bytes.size()));
            m_asciiSuffixes << bytes.toLower();
        }
    }
    bool Matches(const char* name, size_t size, bool ascii) const
    {
        if (m_everything)
            return true;
        if (!ascii || !m_bytesSuffice)
            return Matches(decodedName(name, size));
        for (const QByteArray& suffix : m_asciiSuffixes) {
            const size_t length = size_t(suffix.size());
            if (size >= length && std::equal(suffix.begin(), suffix.end(), name + (size - length), [](char s, char c) {
                    return s == asciiLower(c);
                }))
                return true;
        }
        return false;
    }
    bool Matches(const QString& name) const
    {
        bool match = m_everything;
        for (qsizetype i = 0; !match && i < m_suffixes.size(); ++i)
            match = name.size() > m_suffixes[i].size() - 1 && name.endsWith(m_suffixes[i], Qt::CaseInsensitive);
        for (qsizetype i = 0; !match && i < m_others.size(); ++i)
            match = m_others[i].match(name).hasMatch();
        return match;
    }

private:
    QStringList m_suffixes;
    QList<QByteArray> m_asciiSuffixes;
    QList<QRegularExpression> m_others;
    bool m_everything = false;
    bool m_bytesSuffice = false;
};

// Runs job(part) for each of parts parts at once; parts for which no thread can be had run
// on the calling thread.
void inParallel(int parts, const std::function<void(int)>& job)
{
    std::vector<std::thread> threads;
    int part = 1;
    try {
        for (; part < parts; ++part)
            threads.emplace_back(job, part);
    } catch (const std::system_error&) {
    }
    for (int rest = part; rest < parts; ++rest)
        job(rest);
    job(0);
    for (std::thread& t : threads)
        t.join();
}

// A matching name in the sort: where its key is, and its place in the folder, which orders
// equal keys as the folder has them.
struct SortItem {
    // The key's first bytes as numbers that compare as the bytes do, where the keys allow,
    // so that most comparisons need not reach the key.
    uint64_t head[2];
    const void* key;
    uint32_t size;
    uint32_t index : 31;
    // Whether the key is the name's own bytes, all of them.
    uint32_t keyIsName : 1;
};

// Where no collation is set, names sort by their case-folded texts, compared by UTF-16
// units. The key of a name is that text with each unit written as UTF-8 writes a code point
// of the same value, so that keys compare bytewise in the same order. An ASCII name is its
// own key, its capitals read as small letters when compared; a folded text has no capitals,
// so the same comparison serves both.
class FoldedKeys {
public:
    static constexpr bool kAllocationEach = false;
    void Reserve(size_t names) { m_items.reserve(names); }
    void Add(const char* name, size_t size, bool ascii, uint32_t index)
    {
        if (ascii) {
            m_items.push_back({{}, name, uint32_t(size), index, 1});
            setHead(m_items.back());
            return;
        }
        const size_t start = m_folded.size();
        for (const QChar c : decodedName(name, size).toCaseFolded()) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                m_folded.push_back(char(u));
            } else if (u < 0x800) {
                m_folded.push_back(char(0xC0 | (u >> 6)));
                m_folded.push_back(char(0x80 | (u & 0x3F)));
            } else {
                m_folded.push_back(char(0xE0 | (u >> 12)));
                m_folded.push_back(char(0x80 | ((u >> 6) & 0x3F)));
                m_folded.push_back(char(0x80 | (u & 0x3F)));
            }
        }
        // The key's place is known once every key is made.
        m_foldedItems.emplace_back(m_items.size(), start);
        m_items.push_back({{}, nullptr, uint32_t(m_folded.size() - start), index, 0});
    }
    // The items, in the order added; valid while the keys live.
    std::vector<SortItem> TakeItems()
    {
        for (const auto& [item, start] : m_foldedItems) {
            m_items[item].key = m_folded.data() + start;
            setHead(m_items[item]);
        }
        return std::move(m_items);
    }
    static bool Less(const SortItem& a, const SortItem& b)
    {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // Keys hold no NUL: where the heads are equal, a key no longer than a head is the
        // other's beginning.
        if (a.size > kHead && b.size > kHead) {
            const int order =
                compareFolded(static_cast<const unsigned char*>(a.key) + kHead,
                              static_cast<const unsigned char*>(b.key) + kHead, std::min(a.size, b.size) - kHead);
            if (order != 0)
                return order < 0;
        }
        return a.size != b.size ? a.size < b.size : a.index < b.index;
    }

private:
    static constexpr uint32_t kHead = 16;

    static void setHead(SortItem& item)
    {
        unsigned char bytes[kHead] = {};
        std::memcpy(bytes, item.key, std::min(item.size, kHead));
        item.head[0] = __builtin_bswap64(lowered(bytes));
        item.head[1] = __builtin_bswap64(lowered(bytes + 8));
    }

    // Eight bytes at a time, capitals made small: 'A' to 'Z' gain 0x20, every other byte
    // stays.
    static uint64_t lowered(const unsigned char* p)
    {
        uint64_t x;
        std::memcpy(&x, p, 8);
        constexpr uint64_t ones = 0x0101010101010101ULL;
        const uint64_t low7 = x & (0x7F * ones);
        const uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
        const uint64_t aboveZ = low7 + (0x7F - 'Z') * ones;
        const uint64_t capital = atLeastA & ~aboveZ & ~x & (0x80 * ones);
        return x | (capital >> 2);
    }
    static int compareFolded(const unsigned char* a, const unsigned char* b, size_t n)
    {
        for (; n >= 8; a += 8, b += 8, n -= 8) {
            const uint64_t x = lowered(a), y = lowered(b);
            if (x != y)
                return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
        }
        for (; n > 0; ++a, ++b, --n) {
            const unsigned char x = static_cast<unsigned char>(asciiLower(char(*a)));
            const unsigned char y = static_cast<unsigned char>(asciiLower(char(*b)));
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }

    std::vector<SortItem> m_items;
    std::string m_folded;
    std::vector<std::pair<size_t, size_t>> m_foldedItems;  // an item, where its key starts
};

// Under a collation, the collator's keys, which compare as the collator does at a fraction of
// its cost. A collator serves one thread.
class CollatorKeys {
public:
    static constexpr bool kAllocationEach = true;
    CollatorKeys() { m_collator.setCaseSensitivity(Qt::CaseInsensitive); }
    void Reserve(size_t names)
    {
        m_keys.reserve(names);
        m_items.reserve(names);
    }
    void Add(const char* name, size_t size, bool, uint32_t index)
    {
        // Reserved: the keys stay where they are made.
        m_keys.push_back(m_collator.sortKey(decodedName(name, size)));
        m_items.push_back({{}, &m_keys.back(), 0, index, 0});
    }
    std::vector<SortItem> TakeItems() { return std::move(m_items); }
    static bool Less(const SortItem& a, const SortItem& b)
    {
        const int order =
            static_cast<const QCollatorSortKey*>(a.key)->compare(*static_cast<const QCollatorSortKey*>(b.key));
        return order != 0 ? order < 0 : a.index < b.index;
    }

private:
    QCollator m_collator;
    std::vector<QCollatorSortKey> m_keys;
    std::vector<SortItem> m_items;
};

// Part of a folder's names, in the folder's order, in one block of bytes, each name ending in
// a NUL.
struct NameChunk {
    std::string bytes;
    std::vector<uint32_t> starts;

    const char* Name(size_t i, size_t* size) const
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        *size = end - starts[i] - 1;
        return bytes.data() + starts[i];
    }
};

constexpr size_t kChunkNames = 4096;

// The names of a folder's files that match a mask, sorted by their keys; equal keys keep the
// folder's order. Files are ordinary files, also hidden ones, links to files and the other
// non-folders; "." and ".." and folders are left out. The folder is read in chunks of names,
// and workers match, key and sort each chunk while the next is being read, so that in a big
// folder little is left once the reading ends; then each core merges one range of keys from
// every chunk and makes its names in their places. A name becomes a text only once its place
// is known.
template <typename Keys> class FolderSort {
public:
    explicit FolderSort(const QString& mask) : m_mask(mask) {}
    FolderSort(const FolderSort&) = delete;
    FolderSort& operator=(const FolderSort&) = delete;
    ~FolderSort() { endWorkers(); }

    QStringList Run(DIR* dir)
    {
        readChunks(dir);
        // What the workers have not taken is sorted here.
        endWorkers();
        const MaskMatcher matcher(m_mask);
        for (const std::unique_ptr<Chunk>& chunk : m_chunks) {
            if (!chunk->sorted)
                sortChunk(*chunk, matcher);
        }
        QStringList names = merged();
        // Keys of an allocation each go on all cores; the others are a few blocks a chunk.
        const size_t parts =
            Keys::kAllocationEach && m_chunks.size() > 1 ? size_t(qBound(1, QThread::idealThreadCount(), 16)) : 1;
        inParallel(int(parts), [&](int part) {
            for (size_t k = size_t(part); k < m_chunks.size(); k += parts)
                m_chunks[k].reset();
        });
        return names;
    }

private:
    struct Chunk {
        size_t first = 0;  // the folder's place of its first name
        NameChunk names;
        Keys keys;
        std::vector<SortItem> run;
        bool sorted = false;
    };

    static bool less(const SortItem& a, const SortItem& b) { return Keys::Less(a, b); }

    void readChunks(DIR* dir)
    {
        const int fd = ::dirfd(dir);
        size_t bytesReserve = 1024;
        auto chunk = std::make_unique<Chunk>();
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            bool folderEntry = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat st;
                // A link counts as what it points at; a broken link as a file.
                folderEntry = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            }
            if (folderEntry)
                continue;
            NameChunk& names = chunk->names;
            if (names.starts.empty()) {
                names.starts.reserve(kChunkNames);
                names.bytes.reserve(bytesReserve);
            }
            names.starts.push_back(uint32_t(names.bytes.size()));
            names.bytes.append(name, std::strlen(name) + 1);
            if (names.starts.size() == kChunkNames) {
                // The next chunk's names take about as many bytes.
                bytesReserve = names.bytes.size() + names.bytes.size() / 8;
                Chunk* full = chunk.get();
                m_chunks.push_back(std::move(chunk));
                chunk = std::make_unique<Chunk>();
                chunk->first = m_chunks.size() * kChunkNames;
                hand(full);
            }
        }
        if (!chunk->names.starts.empty())
            m_chunks.push_back(std::move(chunk));
    }

    // Gives a chunk to the workers. A worker is started when no other is free to take it, up
    // to one for each core but the reading one: a small folder has none.
    void hand(Chunk* chunk)
    {
        bool wanted = false;
        {
            const std::lock_guard guard(m_lock);
            m_queue.push_back(chunk);
            wanted = m_queue.size() > m_waiting && !m_cannotStart
                     && int(m_workers.size()) < qBound(1, QThread::idealThreadCount() - 1, 15);
        }
        if (wanted) {
            try {
                m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // What no worker takes, the reading thread sorts when it has read.
                const std::lock_guard guard(m_lock);
                m_cannotStart = true;
            }
        }
        m_ready.notify_one();
    }

    void work()
    {
        const MaskMatcher matcher(m_mask);
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock guard(m_lock);
                ++m_waiting;
                m_ready.wait(guard, [this] { return !m_queue.empty() || m_closed; });
                --m_waiting;
                if (m_queue.empty())
                    return;
                chunk = m_queue.front();
                m_queue.pop_front();
            }
            sortChunk(*chunk, matcher);
        }
    }

    void endWorkers()
    {
        {
            const std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_ready.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
        m_workers.clear();
    }

    static void sortChunk(Chunk& chunk, const MaskMatcher& matcher)
    {
        const NameChunk& names = chunk.names;
        chunk.keys.Reserve(names.starts.size());
        for (size_t i = 0; i < names.starts.size(); ++i) {
            size_t size = 0;
            const char* name = names.Name(i, &size);
            const bool ascii = isAscii(name, size);
            if (matcher.Matches(name, size, ascii))
                chunk.keys.Add(name, size, ascii, uint32_t(chunk.first + i));
        }
        chunk.run = chunk.keys.TakeItems();
        std::sort(chunk.run.begin(), chunk.run.end(), less);
        chunk.sorted = true;
    }

    const char* nameOf(const SortItem& item, size_t* size) const
    {
        if (item.keyIsName) {
            *size = item.size;
            return static_cast<const char*>(item.key);
        }
        return nameAt(item.index, size);
    }

    const char* nameAt(size_t index, size_t* size) const
    {
        return m_chunks[index / kChunkNames]->names.Name(index % kChunkNames, size);
    }

    // The sorted chunks merged into one list of names, by ranges of keys on all cores.
    QStringList merged() const
    {
        const size_t runs = m_chunks.size();
        size_t total = 0;
        for (const std::unique_ptr<Chunk>& chunk : m_chunks)
            total += chunk->run.size();
        // A range is worth a thread from some four chunks of names on.
        const size_t ranges =
            std::clamp<size_t>(total / (4 * kChunkNames), 1, size_t(qBound(1, QThread::idealThreadCount(), 16)));
        // The ranges' bounds, from a sample of every chunk; no two items are equal, as the
        // folder's place decides between equal keys.
        std::vector<SortItem> sample;
        for (const std::unique_ptr<Chunk>& chunk : m_chunks) {
            const std::vector<SortItem>& run = chunk->run;
            for (size_t k = 1; k <= ranges && !run.empty(); ++k)
                sample.push_back(run[run.size() * k / (ranges + 1)]);
        }
        std::sort(sample.begin(), sample.end(), less);
        // cut[range][run]: where in that run the range begins.
        std::vector<std::vector<size_t>> cut(ranges + 1, std::vector<size_t>(runs));
        std::vector<size_t> placeOf(ranges + 1);
        for (size_t range = 0; range <= ranges; ++range) {
            for (size_t r = 0; r < runs; ++r) {
                const std::vector<SortItem>& run = m_chunks[r]->run;
                if (range == ranges)
                    cut[range][r] = run.size();
                else if (range > 0)
                    cut[range][r] =
                        size_t(std::lower_bound(run.begin(), run.end(), sample[sample.size() * range / ranges], less)
                               - run.begin());
                placeOf[range] += cut[range][r];
            }
        }
        // The list's texts are made in place on all cores, each range's characters in one
        // block that its texts share: a hundred thousand small allocations, and a list filled
        // by one thread, cost more than the folder's reading. Each text ends in a NUL, as a
        // text of its own would; changing one copies it out first, as the block is shared.
        const auto [listHeader, listData] = QTypedArrayData<QString>::allocate(qsizetype(total));
        if (total > 0 && !listHeader)
            throw std::bad_alloc();
        inParallel(int(ranges), [&](int range) {
            struct Cursor {
                const SortItem* at;
                const SortItem* end;
            };
            const QStringDecoder probe(QStringDecoder::System, QStringDecoder::Flag::Stateless);
            std::vector<Cursor> heap;
            size_t units = 0;
            for (size_t r = 0; r < runs; ++r) {
                const SortItem* run = m_chunks[r]->run.data();
                const Cursor cursor{run + cut[size_t(range)][r], run + cut[size_t(range) + 1][r]};
                if (cursor.at == cursor.end)
                    continue;
                heap.push_back(cursor);
                for (const SortItem* item = cursor.at; item != cursor.end; ++item) {
                    size_t size = 0;
                    nameOf(*item, &size);
                    units += size_t(probe.requiredSpace(qsizetype(size))) + 1;
                }
            }
            const size_t count = placeOf[size_t(range) + 1] - placeOf[size_t(range)];
            if (count == 0)
                return;
            const auto [header, chars] = QTypedArrayData<char16_t>::allocate(qsizetype(units));
            if (!header)
                throw std::bad_alloc();
            // One reference for each text made from it.
            header->ref_.storeRelaxed(int(count));
            QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
            char16_t* at = chars;
            QString* place = listData + placeOf[size_t(range)];
            // A heap whose top is the cursor at the least item.
            const auto later = [](const Cursor& a, const Cursor& b) { return less(*b.at, *a.at); };
            std::make_heap(heap.begin(), heap.end(), later);
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), later);
                Cursor& least = heap.back();
                size_t size = 0;
                const char* name = nameOf(*least.at, &size);
                char16_t* const text = at;
                if (least.at->keyIsName || isAscii(name, size))
                    at = std::copy(name, name + size, at);
                else
                    at = reinterpret_cast<char16_t*>(
                        decoder.appendToBuffer(reinterpret_cast<QChar*>(at), QByteArrayView(name, qsizetype(size))));
                new (place++) QString(QString::DataPointer(header, text, at - text));
                *at++ = 0;
                if (++least.at == least.end)
                    heap.pop_back();
                else
                    std::push_heap(heap.begin(), heap.end(), later);
            }
        });
        return QStringList(QArrayDataPointer<QString>(listHeader, listData, qsizetype(total)));
    }

    const QString m_mask;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Chunk*> m_queue;
    size_t m_waiting = 0;  // workers free to take a chunk
    bool m_cannotStart = false;
    bool m_closed = false;
};

// The folder's matching names in the list's order.
QStringList sortedMatchingFiles(const QString& folder, const QString& mask)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    // Where the locale sets no collation, Qt's collator compares the case-folded texts.
    if (QLocale().language() == QLocale::C)
        return FolderSort<FoldedKeys>(mask).Run(dir);
    return FolderSort<CollatorKeys>(mask).Run(dir);
}

}  // namespace

void SetFolderReadAheadHook(std::function<void(const QString&, const QString&)> hook)
{
    readAheadHook() = std::move(hook);
}

// One reading of a folder on a thread of its own. The mask may still change until the
// worker starts on the folder, as it does at start-up right after the folder is set.
class FolderReading {
public:
    FolderReading(const QString& folder, const QString& mask) : m_folder(folder), m_mask(mask)
    {
        try {
            m_worker = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the list reads the folder itself when it is first used.
            m_started = true;
            m_finished = true;
        }
    }
    FolderReading(const FolderReading&) = delete;
    FolderReading& operator=(const FolderReading&) = delete;
    ~FolderReading()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    // Takes another mask for the same folder; false when the reading is under way already.
    bool Retarget(const QString& folder, const QString& mask)
    {
        const std::lock_guard guard(m_lock);
        if (m_started || folder != m_folder)
            return false;
        m_mask = mask;
        return true;
    }

    const QString& Folder() const { return m_folder; }
    QString Mask()
    {
        const std::lock_guard guard(m_lock);
        return m_mask;
    }

    bool Finished() const { return m_finished; }

    // Waits for the reading; the names when it was made for this folder and mask.
    std::optional<QStringList> Take(const QString& folder, const QString& mask)
    {
        if (m_worker.joinable())
            m_worker.join();
        if (!m_done || folder != m_folder || mask != m_mask)
            return std::nullopt;
        return std::move(m_names);
    }

private:
    void run()
    {
        QString mask;
        {
            const std::lock_guard guard(m_lock);
            m_started = true;
            mask = m_mask;
        }
        if (readAheadHook())
            readAheadHook()(m_folder, mask);
        // A failure here is met again, and reported, when the list reads the folder itself.
        try {
            m_names = sortedMatchingFiles(m_folder, mask);
            m_done = true;
        } catch (...) {
        }
        m_finished = true;
    }

    std::mutex m_lock;
    const QString m_folder;
    QString m_mask;
    bool m_started = false;
    bool m_done = false;  // written by the worker, read after joining it
    std::atomic<bool> m_finished = false;
    QStringList m_names;
    std::thread m_worker;
};

namespace {
// The reading started before any list was given its folder.
std::unique_ptr<FolderReading>& readingAhead()
{
    static std::unique_ptr<FolderReading> reading;
    return reading;
}
}  // namespace

void ReadFolderAhead(const QString& folder, const QString& mask)
{
    readingAhead() = std::make_unique<FolderReading>(folder, mask);
}

TFileListBox::TFileListBox(QWidget* parent) : QListView(parent), m_model(new QStringListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    m_directory = QDir::currentPath();
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (!m_programmatic)
            emit Change();
    });
    // Until it is pointed elsewhere the list shows the current folder.
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::dropReading()
{
    std::erase_if(m_dropped, [](const std::unique_ptr<FolderReading>& r) { return r->Finished(); });
    if (m_reading && !m_reading->Finished())
        m_dropped.push_back(std::move(m_reading));
    m_reading.reset();
}

void TFileListBox::SetDirectory(const QString& folder)
{
    m_directory = folder;
    QDir::setCurrent(folder);
    stale();
}

void TFileListBox::SetMask(const QString& mask)
{
    m_mask = mask;
    stale();
}

void TFileListBox::stale()
{
    m_stale = true;
    // A list on the screen shows the change at once.
    if (isVisible()) {
        Update();
        return;
    }
    if (m_reading && m_reading->Retarget(m_directory, m_mask))
        return;
    dropReading();
    std::unique_ptr<FolderReading>& ahead = readingAhead();
    if (ahead && ahead->Folder() == m_directory) {
        if (ahead->Mask() == m_mask)
            m_reading = std::move(ahead);
        // Else its mask is about to be set, as at start-up; until then a use of the list reads
        // the folder itself.
        return;
    }
    m_reading = std::make_unique<FolderReading>(m_directory, m_mask);
}

void TFileListBox::fillWhenStale()
{
    if (!m_stale)
        return;
    std::optional<QStringList> names;
    if (m_reading)
        names = m_reading->Take(m_directory, m_mask);
    if (names)
        fill(*names);
    else
        Update();
}

namespace {
// The events by which the list, or its viewport, is first seen or used.
bool seenOrUsed(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
    case QEvent::Paint:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}
}  // namespace

bool TFileListBox::event(QEvent* event)
{
    if (seenOrUsed(event->type()))
        fillWhenStale();
    return QListView::event(event);
}

bool TFileListBox::viewportEvent(QEvent* event)
{
    if (seenOrUsed(event->type()))
        fillWhenStale();
    return QListView::viewportEvent(event);
}

void TFileListBox::Update()
{
    fill(sortedMatchingFiles(m_directory, m_mask));
}

void TFileListBox::fill(const QStringList& names)
{
    m_stale = false;
    dropReading();
    m_programmatic = true;
    m_model->setStringList(names);
    setCurrentIndex(QModelIndex());
    clearSelection();
    m_programmatic = false;
    emit Change();
}

int TFileListBox::Count()
{
    fillWhenStale();
    return m_model->rowCount();
}

QString TFileListBox::Entry(int index)
{
    fillWhenStale();
    return index >= 0 && index < m_model->rowCount() ? m_model->index(index).data().toString() : QString();
}

QStringList TFileListBox::Entries()
{
    fillWhenStale();
    return m_model->stringList();
}

int TFileListBox::ItemIndex()
{
    fillWhenStale();
    const QModelIndex current = currentIndex();
    return current.isValid() && selectionModel()->isSelected(current) ? current.row() : -1;
}

void TFileListBox::SetItemIndex(int index)
{
    fillWhenStale();
    m_programmatic = true;
    if (index >= 0 && index < m_model->rowCount()) {
        selectionModel()->setCurrentIndex(m_model->index(index), QItemSelectionModel::ClearAndSelect);
    } else {
        setCurrentIndex(QModelIndex());
        clearSelection();
    }
    m_programmatic = false;
}

int TFileListBox::IndexOfName(const QString& name)
{
    fillWhenStale();
    const QStringList& names = m_model->stringList();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        m_pressed.insert(event->key());
    QListView::keyPressEvent(event);
}

void TFileListBox::keyReleaseEvent(QKeyEvent* event)
{
    QListView::keyReleaseEvent(event);
    if (event->isAutoRepeat() || !m_pressed.remove(event->key()))
        return;
    // The class library passes the platform's virtual-key codes; Qt's key numbers are not
    // those (the "." key is 0x2E, the code of Delete), so only the keys named here map.
    const int code = VirtualKeyCode(event->key());
    if (code != 0)
        emit KeyUp(code);
}

void TFileListBox::focusOutEvent(QFocusEvent* event)
{
    // Their releases come elsewhere.
    m_pressed.clear();
    QListView::focusOutEvent(event);
}

int TFileListBox::VirtualKeyCode(int key)
{
    switch (key) {
    case Qt::Key_Delete:  // the keypad's Delete too, which differs only by its modifier
        return 46;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    default:
        return 0;
    }
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}
