// The settings of mimalloc, for every program that allocates through it.
#include <mimalloc.h>

namespace {

// Pages freed are given back to the system after 2 ms rather than 25. A run's threads free in
// bursts what others allocated (fingerprints, texts, names); kept back that long, those pages
// added a fifth or more to a run's peak memory, and a different amount from one run to the next.
// Given back at once, they cost the content grouping half again its CPU time in system calls.
const bool frees_pages_soon = [] {
  mi_option_set(mi_option_decommit_delay, 2);
  return true;
}();

}  // namespace
