#include "transport/worker_pool.h"

#include <memory>

namespace orvel::platform {

WorkerPool::WorkerPool(int threads)
    // Exclusive threads start at once and stay, so a call never waits for a
    // thread to be created.
    : m_pool(g_thread_pool_new(
          [](gpointer task, gpointer /*pool*/) {
              const std::unique_ptr<std::function<void()>> owned(
                  static_cast<std::function<void()>*>(task));
              (*owned)();
          },
          nullptr, threads, TRUE, nullptr)) {}

WorkerPool::~WorkerPool() = default;

void WorkerPool::run(std::function<void()> task) {
    g_thread_pool_push(m_pool.get(),
                       new std::function<void()>(std::move(task)),  // NOLINT: owned by the pool.
                       nullptr);
}

}  // namespace orvel::platform
