// Content rule: same size and same content fingerprint.
#pragma once

#include <string>

#include "engine/run_frame.h"

namespace dedup::engine {

/// The fingerprint of a file: MD5 of its document text when it has non-blank text, else of its
/// bytes. Throws: FileError only when the bytes cannot be read.
std::string content_hash(const std::string& path, const Env& env);
inline std::string content_hash(const std::string& path) { return content_hash(path, real_env()); }

/// The content run. Processed count: keepers placed successfully.
RunResult dedupe_process(const RunParams& p, const Env& env);
inline RunResult dedupe_process(const RunParams& p) { return dedupe_process(p, real_env()); }

}  // namespace dedup::engine
