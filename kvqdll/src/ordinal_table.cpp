// The ordinal table: export number -> function address.
#include <algorithm>
#include <iterator>

#include "kvqdll/kvqdll.h"

namespace {

struct Entry {
  int ordinal;
  KVQDllProc proc;
};

template <typename F>
KVQDllProc P(F* f) {
  return reinterpret_cast<KVQDllProc>(f);
}

// Sorted by ordinal.
const Entry kTable[] = {
    {1, P(KVQDll_1)},     {3, P(KVQDll_3)},     {5, P(KVQDll_5)},     {6, P(KVQDll_6)},
    {7, P(KVQDll_7)},     {8, P(KVQDll_8)},     {9, P(KVQDll_9)},     {10, P(KVQDll_10)},
    {11, P(KVQDll_11)},   {13, P(KVQDll_13)},   {15, P(KVQDll_15)},   {16, P(KVQDll_16)},
    {17, P(KVQDll_17)},   {18, P(KVQDll_18)},   {23, P(KVQDll_23)},   {24, P(KVQDll_24)},
    {25, P(KVQDll_25)},   {27, P(KVQDll_27)},   {29, P(KVQDll_29)},   {31, P(KVQDll_31)},
    {32, P(KVQDll_32)},   {33, P(KVQDll_33)},   {36, P(KVQDll_36)},   {38, P(KVQDll_38)},
    {45, P(KVQDll_45)},   {48, P(KVQDll_48)},   {56, P(KVQDll_56)},   {57, P(KVQDll_57)},
    {59, P(KVQDll_59)},   {60, P(KVQDll_60)},   {61, P(KVQDll_61)},   {62, P(KVQDll_62)},
    {63, P(KVQDll_63)},   {64, P(KVQDll_64)},   {65, P(KVQDll_65)},   {67, P(KVQDll_67)},
    {69, P(KVQDll_69)},   {74, P(KVQDll_74)},   {75, P(KVQDll_75)},   {89, P(KVQDll_89)},
    {90, P(KVQDll_90)},   {91, P(KVQDll_91)},   {110, P(KVQDll_110)}, {113, P(KVQDll_113)},
    {114, P(KVQDll_114)}, {115, P(KVQDll_115)}, {116, P(KVQDll_116)}, {117, P(KVQDll_117)},
    {118, P(KVQDll_118)}, {131, P(KVQDll_131)}, {132, P(KVQDll_132)}, {133, P(KVQDll_133)},
    {161, P(KVQDll_161)}, {163, P(KVQDll_163)}, {164, P(KVQDll_164)}, {170, P(KVQDll_170)},
    {182, P(KVQDll_182)}, {183, P(KVQDll_183)}, {208, P(KVQDll_208)}, {226, P(KVQDll_226)},
    {229, P(KVQDll_229)}, {231, P(KVQDll_231)}, {232, P(KVQDll_232)}, {233, P(KVQDll_233)},
};
static_assert(std::size(kTable) == 64, "the library has 64 exports");

}  // namespace

extern "C" KVQDLL_API KVQDllProc KVQDll_GetProc(int ordinal) {
  const auto it = std::lower_bound(std::begin(kTable), std::end(kTable), ordinal,
                                   [](const Entry& e, int n) { return e.ordinal < n; });
  return it != std::end(kTable) && it->ordinal == ordinal ? it->proc : nullptr;
}
