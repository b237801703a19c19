// The duplicate report: write_report and the CSV dialect it uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/log_queue.h"
#include "engine/dup_groups.h"
#include "engine/work_pool.h"

namespace dedup::engine {

inline constexpr const char* REPORT_NAME = "duplicate_report.csv";

/// One CSV field: quoted only when it holds a comma, a double quote, CR or LF; inner quotes doubled.
std::string csv_field(std::string_view text);

/// Digests of kept files already read while the run went on, by kept destination path.
using KnownDigests = std::unordered_map<std::string, std::string>;

/// Writes `report_dir`/`name` (duplicate_report.csv unless told otherwise; BOM, CRLF records, grouped by kept destination in
/// first-occurrence order, each group's digest taken from the kept file on disk, or from `known`
/// when it was read there already) and logs "✅ 已生成报告：{path}". Returns the path, or "" after
/// logging "⚠️ 报告写入失败：{e}". The other digests are read ahead on `pool`, when given (then
/// `fs` must be safe to call from its threads).
/// Throws: FileError only when `report_dir` cannot be created.
std::string write_report(const DupGroups& dup_groups, const std::string& report_dir, LogQueue& qlog,
                         FileSystem& fs = real_file_system(), WorkPool* pool = nullptr,
                         const KnownDigests& known = {}, const std::string& name = REPORT_NAME);

}  // namespace dedup::engine
