// The ordinal table: export number -> function address.
#include <algorithm>
#include <iterator>

#include "kvqdll/kvqdll.h"

namespace {

struct Entry {
  int ordinal;
  KVQDllProc proc;
};

// Erases each export's own signature so that one table can hold them all; a caller must cast back
// to the real type before calling.
template <typename F>
KVQDllProc P(F* f) {
  return reinterpret_cast<KVQDllProc>(f);
}

// Sorted by ordinal, as the list is.
#define KVQDLL_ENTRY(n, name, params) {n, P(KVQDll_##n)},
const Entry kTable[] = {KVQDLL_EXPORTS(KVQDLL_ENTRY)};
#undef KVQDLL_ENTRY

#define KVQDLL_ORDINAL(n, name, params) n,
// Ordinals alone, because the reinterpret_cast in P keeps kTable out of constant expressions.
constexpr int kOrdinals[] = {KVQDLL_EXPORTS(KVQDLL_ORDINAL)};
#undef KVQDLL_ORDINAL
constexpr bool SortedByOrdinal() {
  for (std::size_t i = 1; i < std::size(kOrdinals); ++i) {
    // Equal neighbours fail too, so 4, 4 is rejected like 5, 4.
    if (kOrdinals[i - 1] >= kOrdinals[i]) return false;
  }
  return true;
}
static_assert(SortedByOrdinal(), "the export list is sorted by ordinal");
static_assert(std::size(kOrdinals) == 64, "the library has 64 exports");

}  // namespace

extern "C" KVQDLL_API KVQDllProc KVQDll_GetProc(int ordinal) {
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), ordinal,
                                   [](const Entry& e, int n) { return e.ordinal < n; });
  // A search for 2 among 1, 3 stops at 3, hence the equality test.
  return it != std::end(kTable) && it->ordinal == ordinal ? it->proc : nullptr;
}
