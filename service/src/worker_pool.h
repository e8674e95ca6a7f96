#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::service {

// A fixed number of threads that run jobs in the order they were queued.
// Request handlers run here because they block on the database and on
// password hashing; the threads that read and write sockets never do.
class WorkerPool {
  public:
    using Job = std::function<void()>;

    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False once the pool is stopping; the job is then dropped.
    bool submit(Job job);
    // Lets the running jobs finish, drops the queued ones and joins the
    // threads. Safe to call more than once.
    void stop();

  private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

}  // namespace orvel::service
