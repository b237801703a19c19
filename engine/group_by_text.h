// Text-only rule: same normalised document text, whatever the format or size.
#pragma once

#include <optional>
#include <string>

#include "engine/run_frame.h"

namespace dedup::engine {

/// MD5 of the normalised text (line ends unified, trailing blanks of lines and blank lines at both
/// ends removed, the whole stripped); none when the file has no usable text.
std::optional<std::string> normalized_text_hash(const std::string& path, const Env& env);
inline std::optional<std::string> normalized_text_hash(const std::string& path) {
  return normalized_text_hash(path, real_env());
}

/// The text-only run. Processed count: files scanned.
RunResult dedupe_process_text_only(const RunParams& p, const Env& env);
inline RunResult dedupe_process_text_only(const RunParams& p) {
  return dedupe_process_text_only(p, real_env());
}

}  // namespace dedup::engine
