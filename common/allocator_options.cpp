// The settings of mimalloc, for every program that allocates through it.
#include <mimalloc.h>

namespace {

// Pages freed are given back to the system at once rather than a while later. A run's threads
// free in bursts what others allocated (fingerprints, texts, names); kept back, those pages added
// a fifth or more to a run's peak memory, and a different amount from one run to the next.
const bool frees_pages_at_once = [] {
  mi_option_set(mi_option_decommit_delay, 0);
  return true;
}();

}  // namespace
