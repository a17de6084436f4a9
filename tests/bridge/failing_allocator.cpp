/*
 * Replaces the global operator new and delete to count live blocks and to fail on request.
 * fail_allocation sets a countdown that each allocation lowers through should_fail, until
 * stop_failing disarms it and tells whether it ran out. The state is global, so allocations of all
 * threads share one countdown.
 */
#include "failing_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vantrel::testing {
namespace {

// These have constant initialisers, so allocations made during static initialisation already find
// them set.
std::atomic<bool> armed{false};
std::atomic<bool> keep_failing{false};
std::atomic<bool> reached{false};
std::atomic<std::size_t> countdown{0};
std::atomic<std::ptrdiff_t> live{0};

bool should_fail() {
  if (!armed.load(std::memory_order_relaxed)) return false;
  if (reached.load(std::memory_order_relaxed)) return keep_failing.load(std::memory_order_relaxed);
  // fetch_sub returns the old value: with index 2 the calls see 2, 1, 0 and the third fails.
  if (countdown.fetch_sub(1, std::memory_order_relaxed) == 0) {
    reached.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

}  // namespace

void fail_allocation(std::size_t index, bool and_all_after) {
  countdown.store(index);
  keep_failing.store(and_all_after);
  reached.store(false);
  armed.store(true);
}

bool stop_failing() {
  armed.store(false);
  return reached.load();
}

std::ptrdiff_t live_allocations() { return live.load(); }

void count_freed(void* p) {
  if (p != nullptr) live.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vantrel::testing

void* operator new(std::size_t size) {
  if (vantrel::testing::should_fail()) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhausted memory.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    vantrel::testing::live.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
  vantrel::testing::count_freed(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
