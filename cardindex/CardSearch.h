#pragma once
// The search's match rule, and the reading of the cards' text and table for a contents search.

#include "Parallel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The search text as the match rule compares it: its bytes in the code page, upper-cased.
QByteArray SearchKey(const QString& text);
// True when key occurs in the card's file name, both upper-cased; an empty key matches nothing.
bool NameMatches(const QString& fileName, const QByteArray& key);
// The number of lines of a table or text file's bytes that hold key, compared upper-cased.
// Lines end at CR LF, a lone LF or a lone CR, and a NUL byte ends the text, as the editor
// reads the files; a line counts once however often it holds key. bytes is folded in place.
int MatchingLines(QByteArray& bytes, const QByteArray& key);

// The member of a card archive named after its file name with the last three characters
// replaced by extension ("txt", "tbl").
QString CardMember(const QString& fileName, const QString& extension);

// The hits of one card: those of its text, then those of its table.
struct TCardHits {
    int note = 0;
    int table = 0;
};

// Sets the allocator up for the contents search, once at the program's start, before any
// thread: the workers' threads share a few heaps, so that what the heaps keep of the big
// members read is bounded however many workers there are.
void SetUpSearchMemory();

// Test seam: runs before each worker of a contents search is started, with the worker's
// number; a std::system_error thrown from it stands for a thread that cannot be started.
void SetSearchWorkerStartHook(std::function<void(int)> hook);

// Reads the text and table members of the archives on worker threads, in memory only, and
// hands out each card's hits in the archives' order. The workers run at most a fixed window
// of cards (a few runs per thread) ahead of the one being handed out, and only the small hits
// of those cards are held, so memory stays bounded however many cards there are. The members
// being read are bounded too, however many workers there are: a worker reads a card only
// when the most its reading can hold, by the sizes its directory declares, fits into what the
// others hold. Where no worker can be started, each card is read when its hits are asked for.
class TContentsSearch {
public:
    // threads 0: one per core.
    TContentsSearch(QStringList archives, QByteArray key, int threads = 0);
    // The archives named in folder (which ends in a separator), each path made by the worker
    // that reads it.
    TContentsSearch(QString folder, QStringList names, QByteArray key, int threads = 0);
    ~TContentsSearch();
    TContentsSearch(const TContentsSearch&) = delete;
    TContentsSearch& operator=(const TContentsSearch&) = delete;

    // The hits of the next archive, waiting for them; a card that cannot be read raises its
    // error here (ESevenZipError). Past the last archive there are none.
    TCardHits Next();

    // The most bytes the readings of all workers may hold at once; a card that may hold more
    // is read alone.
    static constexpr qint64 kBytesInFlight = qint64(160) << 20;
    // The most that the workers' readings could hold at once so far, by their reservations.
    qint64 PeakBytesInFlight();

private:
    struct Slot {
        bool done = false;
        TCardHits hits;
        QString error;
    };
    void work();
    // Whether the next run lies beyond the window; under the lock.
    bool mustWait() const;
    void stopWorkers();
    // Waits until bytes fit into the budget and takes them; false when the search stops.
    bool reserve(qint64 bytes);
    void release(qint64 bytes);
    TCardHits readCard(qsizetype card, QString& error) const;

    const QString m_folder;
    const QStringList m_archives;
    const QByteArray m_key;
    std::shared_ptr<const class SevenZipModule> m_module;
    std::vector<Slot> m_slots;  // card i in slot i % size
    std::mutex m_mutex;
    std::condition_variable m_produced;
    std::condition_variable m_consumed;
    qsizetype m_claimed = 0;    // cards given to a worker
    qsizetype m_handedOut = 0;  // cards handed out by Next
    qsizetype m_awaited = -1;   // the card Next waits for
    int m_blocked = 0;          // workers waiting for room
    std::atomic<bool> m_stop = false;
    static constexpr qsizetype kChunk = 32;
    // What a reader holds besides the members: the archive's directory, inflate buffers.
    static constexpr qint64 kReaderBytes = qint64(256) << 10;
    std::mutex m_budgetMutex;
    std::condition_variable m_budgetFreed;
    qint64 m_inFlight = 0;
    qint64 m_peakInFlight = 0;
    int m_threads = 0;  // workers on threads of their own
    // Last, so that the workers end before what they use.
    TJobs m_workers;
};
