// Makes memory run out on demand: this test program replaces the global
// allocation functions, and while a FailLargeAllocations is alive every
// allocation of at least the given size, on any thread, throws
// std::bad_alloc. Aligned allocations are left alone.
#pragma once
#include <cstddef>

namespace kvq::ws::testing {

class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t from_bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace kvq::ws::testing
