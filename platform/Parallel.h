#pragma once
// Work on other cores. Every thread the programs start is started here, so that each user
// gets the same fallback where the system has no thread to spare, and the errors of its jobs.

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

// The number of cores the system reports, at least 1.
int CoreCount();

// Test seam: runs on the starting thread before each thread is started; a std::system_error
// thrown from it stands for a thread that cannot be started.
void SetThreadStartHook(std::function<void()> hook);

// Jobs on threads of their own. A job for which no thread can be started runs on the thread
// that waits for the jobs, when it waits. Used from one thread.
class TJobs {
public:
    TJobs();
    // Waits for the jobs that run; a job that never had a thread and was not waited for is
    // dropped, and so are the errors no one waited for.
    ~TJobs();
    TJobs(const TJobs&) = delete;
    TJobs& operator=(const TJobs&) = delete;

    // False when no thread could be started: the job then runs at Wait.
    bool Start(std::function<void()> job);
    // Waits for every job started so far, running here those that had no thread; then raises
    // the error of the first of them, in the order they were started, that failed.
    void Wait();

private:
    struct Job;
    std::vector<std::unique_ptr<Job>> m_jobs;
};

// Runs job(part) for each of parts parts at once, part 0 on the calling thread; returns when
// all have ended and raises the error of the first part that failed.
void RunInParallel(int parts, const std::function<void(int)>& job);

std::future<void> StartInBackgroundJob(std::function<void()> job);

// As std::async on a thread of its own, but where no thread can be started, the call is made
// here and now. The future's last holder waits for the call's end.
template <typename F, typename... Args> std::future<void> StartInBackground(F&& f, Args&&... args)
{
    return StartInBackgroundJob(
        [f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable { std::invoke(f, args...); });
}
