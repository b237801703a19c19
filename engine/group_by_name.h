// Name-variant rule: files in one folder whose names differ only by copy suffixes are one document.
#pragma once

#include <optional>
#include <string>

#include "engine/run_frame.h"

namespace dedup::engine {

/// The name-variant run. Processed count: keepers placed successfully.
RunResult dedupe_process_by_name(const RunParams& p, const Env& env);
inline RunResult dedupe_process_by_name(const RunParams& p) {
  return dedupe_process_by_name(p, real_env());
}

}  // namespace dedup::engine
