/*
 * Worker threads loop in work, taking jobs from a queue that submit fills; one mutex guards both
 * the queue and the stopping flag.
 */
#include "worker_pool.h"

#include <algorithm>

namespace orvel::service {

WorkerPool::WorkerPool(std::size_t threads) {
    // With no threads, jobs would be accepted but never run.
    const std::size_t count = std::max<std::size_t>(threads, 1);
    m_threads.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        m_threads.emplace_back([this] { work(); });
    }
}

WorkerPool::~WorkerPool() {
    stop();
}

bool WorkerPool::submit(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_queued.notify_one();
    return true;
}

void WorkerPool::stop() {
    std::deque<Job> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Emptied under the lock that sets the flag, so no job can slip in afterwards.
        dropped.swap(m_jobs);
    }
    m_queued.notify_all();
    for (auto& thread : m_threads) {
        // False for threads an earlier stop has joined.
        if (thread.joinable()) {
            thread.join();
        }
    }
    // Destroyed here, outside the lock: a job may own a connection whose
    // destructor takes other locks.
    dropped.clear();
}

void WorkerPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock, so other threads can go on. A job must not throw: an exception
        // leaving the thread ends the process.
        job();
    }
}

}  // namespace orvel::service
