#pragma once

#include <glib.h>

#include <functional>

#include "system/glib_handle.h"

namespace orvel::platform {

// A fixed set of threads that run host commands and blocking facility work,
// so the main thread never waits for them. Tasks may run concurrently and in
// any order.
class WorkerPool {
  public:
    explicit WorkerPool(int threads);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    WorkerPool(WorkerPool&&) = delete;
    WorkerPool& operator=(WorkerPool&&) = delete;
    // Waits for the tasks already queued and running.
    ~WorkerPool();

    // The task must not throw.
    void run(std::function<void()> task);

  private:
    GlibHandle<GThreadPool> m_pool;
};

}  // namespace orvel::platform
