#include "FolderSort.h"

#include "Parallel.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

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

// A matching name in the sort: where its key is, and its place in the folder, which orders
// equal keys as the folder has them.
struct SortItem {
    // The key's first bytes as numbers that compare as the bytes do, where the keys allow,
    // so that most comparisons need not reach the key.
    uint64_t head[2];
    const void* key;
    uint32_t size;
    uint32_t index;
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
    void Add(const char* name, size_t size, bool ascii, uint32_t index, const QString& text)
    {
        if (ascii) {
            m_items.push_back({{}, name, uint32_t(size), index});
            setHead(m_items.back());
            return;
        }
        const size_t start = m_folded.size();
        for (const QChar c : text.toCaseFolded()) {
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
        m_items.push_back({{}, nullptr, uint32_t(m_folded.size() - start), index});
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
    void Add(const char*, size_t, bool, uint32_t index, const QString& text)
    {
        // Reserved: the keys stay where they are made.
        m_keys.push_back(m_collator.sortKey(text));
        m_items.push_back({{}, &m_keys.back(), 0, index});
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

// The names of a folder's files that match a mask, sorted by their keys; equal keys keep the
// folder's order. The folder is read in chunks of names, and workers match, make the texts
// and keys of, and sort each chunk while the next is being read, so that in a big folder
// little is left once the reading ends; then each thread merges one range of keys from
// every chunk.
template <typename Keys> class FolderSort {
public:
    FolderSort(const QString& mask, size_t chunkNames, int threads)
        : m_mask(mask), m_chunkNames(chunkNames), m_threads(threads)
    {
    }
    FolderSort(const FolderSort&) = delete;
    FolderSort& operator=(const FolderSort&) = delete;
    ~FolderSort() { closeQueue(); }

    QStringList Run(DIR* dir)
    {
        readChunks(dir);
        // What the workers have not taken is sorted here.
        closeQueue();
        m_workers.Wait();
        const MaskMatcher matcher(m_mask);
        for (const std::unique_ptr<Chunk>& chunk : m_chunks) {
            if (!chunk->sorted)
                sortChunk(*chunk, matcher);
        }
        QStringList names = merged();
        // A collator's key is an allocation of its own, and freeing a big folder's keys
        // takes one core longer than the merge; folded keys are a few blocks a chunk.
        const size_t parts = Keys::kAllocationEach && m_chunks.size() > 1 ? size_t(m_threads) : 1;
        RunInParallel(int(parts), [&](int part) {
            for (size_t k = size_t(part); k < m_chunks.size(); k += parts)
                m_chunks[k].reset();
        });
        return names;
    }

private:
    struct Chunk {
        size_t first = 0;  // the folder's place of its first name
        NameChunk names;
        // The texts of the matching names, by their place in the chunk: made while the
        // folder is still being read, so that the merge only moves them.
        std::vector<QString> texts;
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
                names.starts.reserve(m_chunkNames);
                names.bytes.reserve(bytesReserve);
            }
            names.starts.push_back(uint32_t(names.bytes.size()));
            names.bytes.append(name, std::strlen(name) + 1);
            if (names.starts.size() == m_chunkNames) {
                // The next chunk's names take about as many bytes.
                bytesReserve = names.bytes.size() + names.bytes.size() / 8;
                Chunk* full = chunk.get();
                m_chunks.push_back(std::move(chunk));
                chunk = std::make_unique<Chunk>();
                chunk->first = m_chunks.size() * m_chunkNames;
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
            wanted = m_queue.size() > m_waiting && !m_cannotStart && m_started < std::max(1, m_threads - 1);
        }
        if (wanted) {
            // What no worker takes, the reading thread sorts when it has read.
            if (m_workers.Start([this] { work(); })) {
                ++m_started;
            } else {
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

    // Lets the workers end once the chunks are taken.
    void closeQueue()
    {
        {
            const std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    static void sortChunk(Chunk& chunk, const MaskMatcher& matcher)
    {
        const NameChunk& names = chunk.names;
        chunk.keys.Reserve(names.starts.size());
        chunk.texts.resize(names.starts.size());
        for (size_t i = 0; i < names.starts.size(); ++i) {
            size_t size = 0;
            const char* name = names.Name(i, &size);
            const bool ascii = isAscii(name, size);
            if (!matcher.Matches(name, size, ascii))
                continue;
            chunk.texts[i] = ascii ? QString::fromLatin1(name, qsizetype(size)) : decodedName(name, size);
            chunk.keys.Add(name, size, ascii, uint32_t(chunk.first + i), chunk.texts[i]);
        }
        chunk.run = chunk.keys.TakeItems();
        std::sort(chunk.run.begin(), chunk.run.end(), less);
        chunk.sorted = true;
    }

    // The sorted chunks merged into one list of names, by ranges of keys on several threads.
    QStringList merged()
    {
        const size_t runs = m_chunks.size();
        size_t total = 0;
        for (const std::unique_ptr<Chunk>& chunk : m_chunks)
            total += chunk->run.size();
        // A range is worth a thread from some four chunks of names on.
        const size_t ranges = std::clamp<size_t>(total / (4 * m_chunkNames), 1, size_t(m_threads));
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
        // Each range is merged on a thread of its own while this one makes the list, whose
        // fresh pages alone cost as much as a range.
        std::vector<std::vector<QString>> texts(ranges);
        TJobs merges;
        for (size_t range = 1; range < ranges; ++range)
            merges.Start([&, range] { mergeRange(cut[range], cut[range + 1], texts[range]); });
        QStringList names(static_cast<qsizetype>(total));
        mergeRange(cut[0], cut[1], texts[0]);
        merges.Wait();
        QString* const places = names.data();
        RunInParallel(int(ranges), [&](int range) {
            std::move(texts[size_t(range)].begin(), texts[size_t(range)].end(), places + placeOf[size_t(range)]);
            texts[size_t(range)] = {};
        });
        return names;
    }

    // Merges the items from begin[r] to end[r] of each run r into texts, in order.
    void mergeRange(const std::vector<size_t>& begin, const std::vector<size_t>& end, std::vector<QString>& texts)
    {
        struct Cursor {
            const SortItem* at;
            const SortItem* end;
        };
        std::vector<Cursor> heap;
        size_t count = 0;
        for (size_t r = 0; r < m_chunks.size(); ++r) {
            const SortItem* run = m_chunks[r]->run.data();
            if (begin[r] != end[r])
                heap.push_back({run + begin[r], run + end[r]});
            count += end[r] - begin[r];
        }
        texts.reserve(count);
        // A heap whose top is the cursor at the least item.
        const auto later = [](const Cursor& a, const Cursor& b) { return less(*b.at, *a.at); };
        std::make_heap(heap.begin(), heap.end(), later);
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), later);
            Cursor& least = heap.back();
            const size_t index = least.at->index;
            texts.push_back(std::move(m_chunks[index / m_chunkNames]->texts[index % m_chunkNames]));
            if (++least.at == least.end)
                heap.pop_back();
            else
                std::push_heap(heap.begin(), heap.end(), later);
        }
    }

    const QString m_mask;
    const size_t m_chunkNames;
    const int m_threads;  // at most at work at once, this one included
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Chunk*> m_queue;
    size_t m_waiting = 0;  // workers free to take a chunk
    bool m_cannotStart = false;
    bool m_closed = false;
    int m_started = 0;  // workers started, on the reading thread
    // Last, so that the workers end before what they use.
    TJobs m_workers;
};

}  // namespace

QStringList SortedFolder(const QString& folder, const QString& mask, size_t chunkNames, int threads)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return {};
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    chunkNames = std::max<size_t>(chunkNames, 1);
    threads = threads > 0 ? threads : qMin(CoreCount(), 16);
    // Where the locale sets no collation, Qt's collator compares the case-folded texts.
    if (QLocale().language() == QLocale::C)
        return FolderSort<FoldedKeys>(mask, chunkNames, threads).Run(dir);
    return FolderSort<CollatorKeys>(mask, chunkNames, threads).Run(dir);
}
