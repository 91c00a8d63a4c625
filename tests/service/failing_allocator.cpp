/*
 * Replaces the program's global new and delete with versions over malloc and free that can be told
 * to fail. The throwing and nothrow forms all end in Allocate, which compares the size with one
 * atomic threshold that FailLargeAllocations sets and clears.
 */
#include "failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: nothing fails.
std::atomic<std::size_t> fail_from{0};

void* Allocate(std::size_t n) {
  const std::size_t limit = fail_from.load(std::memory_order_relaxed);
  if (limit != 0 && n >= limit) throw std::bad_alloc();
  // malloc(0) may return null, which would look like exhaustion, so a zero-size request asks for
  // one byte.
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t n) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

namespace kvq::ws::testing {

// The threshold is shared by all threads and not stacked: destroying an inner object would also
// end an outer one's effect.
FailLargeAllocations::FailLargeAllocations(std::size_t from_bytes) { fail_from.store(from_bytes); }
FailLargeAllocations::~FailLargeAllocations() { fail_from.store(0); }

}  // namespace kvq::ws::testing

// Every non-aligned form is replaced, so that memory from these functions is
// always given back through them (sanitizers check that the pairs match).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
