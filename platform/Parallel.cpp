/*
 * Starts jobs on std::thread and, when a thread cannot be made (std::system_error), runs the job
 * on the thread that waits instead. A process-wide hook, set with SetThreadStartHook, runs before
 * each thread start in both TJobs::Start and StartInBackgroundJob, so it can trigger that
 * fallback. TJobs keeps its jobs in start order; Wait joins or runs them in that order and
 * rethrows the earliest failure. RunInParallel and StartInBackgroundJob are built on the same
 * paths.
 */
#include "Parallel.h"

#include <QThread>

#include <system_error>
#include <thread>

namespace {
std::function<void()>& threadStartHook()
{
    static std::function<void()> hook;
    return hook;
}

void beforeThreadStart()
{
    // An empty hook is skipped. A std::system_error thrown by the hook takes the same path as a
    // thread that failed to start.
    if (threadStartHook())
        threadStartHook()();
}
}  // namespace

int CoreCount()
{
    return qMax(1, QThread::idealThreadCount());
}

void SetThreadStartHook(std::function<void()> hook)
{
    threadStartHook() = std::move(hook);
}

// Each Job is held through a unique_ptr, so its address stays fixed while m_jobs grows; the
// thread's lambda keeps a raw pointer to it.
struct TJobs::Job {
    std::function<void()> work;
    std::thread thread;
    std::exception_ptr error;
    bool deferred = false;

    void run()
    {
        try {
            work();
        } catch (...) {
            // The error is kept for Wait rather than leaving the thread, where an uncaught
            // exception would call std::terminate.
            error = std::current_exception();
        }
    }
};

TJobs::TJobs() = default;

TJobs::~TJobs()
{
    for (const std::unique_ptr<Job>& job : m_jobs) {
        if (job->thread.joinable())
            job->thread.join();
    }
}

bool TJobs::Start(std::function<void()> work)
{
    // The job is recorded before the thread is tried, so a failed start still leaves it for Wait
    // to run as deferred.
    m_jobs.push_back(std::make_unique<Job>());
    Job* job = m_jobs.back().get();
    job->work = std::move(work);
    try {
        beforeThreadStart();
        job->thread = std::thread([job] { job->run(); });
        return true;
    } catch (const std::system_error&) {
        job->deferred = true;
        return false;
    }
}

void TJobs::Wait()
{
    std::exception_ptr first;
    for (const std::unique_ptr<Job>& job : m_jobs) {
        if (job->thread.joinable())
            job->thread.join();
        else if (job->deferred)
            job->run();
        if (job->error && !first)
            first = job->error;
    }
    // Clearing the list means a later Wait covers only the jobs started after this one.
    m_jobs.clear();
    if (first)
        std::rethrow_exception(first);
}

void RunInParallel(int parts, const std::function<void(int)>& job)
{
    TJobs jobs;
    for (int part = 1; part < parts; ++part)
        jobs.Start([&job, part] { job(part); });
    std::exception_ptr here;
    try {
        job(0);
    } catch (...) {
        here = std::current_exception();
    }
    // Wait is still called when part 0 failed, so every thread is joined before leaving; part 0's
    // error takes precedence over any worker's.
    try {
        jobs.Wait();
    } catch (...) {
        if (!here)
            throw;
    }
    if (here)
        std::rethrow_exception(here);
}

std::future<void> StartInBackgroundJob(std::function<void()> job)
{
    try {
        beforeThreadStart();
        // A future from std::async with launch::async blocks in its last holder's destructor until
        // the call ends. On the fallback, the result comes through an already ready future
        // instead.
        return std::async(std::launch::async, job);
    } catch (const std::system_error&) {
        std::promise<void> done;
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
        return done.get_future();
    }
}
