// Jobs on other cores: every job runs, also where no thread can be started, and the error of
// a job reaches the one who waits for the jobs.

#include "Parallel.h"

#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

class TstParallel : public QObject {
    Q_OBJECT
private slots:
    void errorReachesCaller_data();
    void errorReachesCaller();
    void jobsRunWithoutThreads_data();
    void jobsRunWithoutThreads();
};

namespace {
[[noreturn]] void noThread()
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
}  // namespace

void TstParallel::errorReachesCaller_data()
{
    QTest::addColumn<bool>("threads");
    QTest::addColumn<int>("failing");  // the parts that fail: bit i for part i
    QTest::newRow("a part on the calling thread") << true << 0b0001;
    QTest::newRow("a part on a thread of its own") << true << 0b0100;
    QTest::newRow("several parts, the first one's error") << true << 0b1010;
    QTest::newRow("no thread can be started") << false << 0b0100;
}

void TstParallel::errorReachesCaller()
{
    // Every part runs to its end however the others end; the caller sees the first error.
    QFETCH(bool, threads);
    QFETCH(int, failing);
    if (!threads)
        SetThreadStartHook(noThread);
    const auto restore = qScopeGuard([] { SetThreadStartHook({}); });
    std::atomic<int> ran = 0;
    const auto job = [&](int part) {
        ++ran;
        if (failing & (1 << part)) {
            if (part % 2)
                throw std::runtime_error("part " + std::to_string(part));
            throw std::bad_alloc();
        }
    };
    const int first = __builtin_ctz(unsigned(failing));
    if (first % 2) {
        try {
            RunInParallel(4, job);
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()), "part " + QString::number(first));
        }
    } else {
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, RunInParallel(4, job));
    }
    QCOMPARE(ran.load(), 4);

    // The same through the jobs one starts and waits for.
    ran = 0;
    TJobs jobs;
    for (int part = 0; part < 4; ++part)
        QCOMPARE(jobs.Start([&job, part] { job(part); }), threads);
    if (first % 2)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobs.Wait());
    else
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, jobs.Wait());
    QCOMPARE(ran.load(), 4);

    // And through a job in the background.
    std::future<void> background = StartInBackground(job, first);
    if (first % 2)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, background.get());
    else
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, background.get());
}

void TstParallel::jobsRunWithoutThreads_data()
{
    QTest::addColumn<int>("startable");  // threads that can be started; -1: any number
    QTest::newRow("threads to spare") << -1;
    QTest::newRow("no thread can be started") << 0;
    QTest::newRow("two threads can be started") << 2;
}

void TstParallel::jobsRunWithoutThreads()
{
    // Each job runs once; those without a thread of their own on the calling thread.
    QFETCH(int, startable);
    int started = 0;
    if (startable >= 0)
        SetThreadStartHook([&] {
            if (started == startable)
                noThread();
            ++started;
        });
    const auto restore = qScopeGuard([] { SetThreadStartHook({}); });
    const std::thread::id here = std::this_thread::get_id();
    std::mutex lock;
    std::vector<int> runs(6);
    int onCaller = 0;
    RunInParallel(6, [&](int part) {
        const std::lock_guard guard(lock);
        ++runs[size_t(part)];
        onCaller += std::this_thread::get_id() == here;
    });
    QCOMPARE(runs, std::vector<int>(6, 1));
    QCOMPARE(onCaller, startable < 0 ? 1 : 6 - startable);

    bool ranHere = false;
    started = 0;
    StartInBackground([&] { ranHere = std::this_thread::get_id() == here; }).get();
    QCOMPARE(ranHere, startable == 0);
}

QTEST_GUILESS_MAIN(TstParallel)
#include "tst_parallel.moc"
