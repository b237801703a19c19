// Fuzz target: the stream XML reader against expat. The first byte picks a block size; the rest is
// read by both, and our reader must answer as expat does, refuse, read leniently what expat gave up
// on, or refuse what it refuses by design (see tests/support/xml_against_expat.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "tests/support/xml_against_expat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::testing;
  if (size == 0) return 0;
  const std::size_t block = data[0] % 16 + 1;
  const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Comparison c = compare_with_expat(xml, block);
  if (c.agreement == Agreement::diverges) {
    std::fprintf(stderr, "diverges: %s\n", c.detail.c_str());
    __builtin_trap();
  }
  return 0;
}
