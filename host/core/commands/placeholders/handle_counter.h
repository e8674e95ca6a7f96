#pragma once

#include <atomic>
#include <cstdint>

namespace orvel::commands {

// Hands out terminal handles: one atomic fetch-and-add, so concurrent callers
// never receive the same handle until the 32-bit counter wraps to 0.
class HandleCounter {
  public:
    explicit HandleCounter(std::uint32_t first = 1) : m_next(first) {}

    std::uint32_t take() { return m_next.fetch_add(1, std::memory_order_relaxed); }

    [[nodiscard]] std::uint32_t peek() const { return m_next.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint32_t> m_next;
};

}  // namespace orvel::commands
