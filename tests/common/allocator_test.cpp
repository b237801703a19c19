// The programs' allocator: where mimalloc is linked, it serves the whole process's allocations,
// those made inside the C and C++ runtime libraries included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifdef DEDUP_MIMALLOC
#include <mimalloc.h>

namespace {

TEST(Allocator, MimallocServesTheRuntimesAllocations) {
  void* const by_malloc = std::malloc(100);
  const auto text = std::make_unique<std::string>(1000, 'x');  // operator new in libstdc++
  char* const by_libc = strdup("a copy made inside the C library");
  EXPECT_TRUE(mi_is_in_heap_region(by_malloc));
  EXPECT_TRUE(mi_is_in_heap_region(text.get()));
  EXPECT_TRUE(mi_is_in_heap_region(text->data()));
  EXPECT_TRUE(mi_is_in_heap_region(by_libc));
  std::free(by_libc);
  std::free(by_malloc);
}

TEST(Allocator, GivesFreedPagesBackSoon) {
  EXPECT_EQ(mi_option_get(mi_option_decommit_delay), 2);
}

}  // namespace
#endif
