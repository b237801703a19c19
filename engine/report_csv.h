// The duplicate report: write_report and the CSV dialect it uses.
#pragma once

#include <cstddef>
#include <optional>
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

/// One CSV field: quoted only when it holds a comma, a double quote, CR or LF; inner quotes doubled;
/// bytes that are not UTF-8 written as "\xHH" (printable_text).
std::string csv_field(std::string_view text);

/// Digests of kept files already read while the run went on, by kept destination path.
using KnownDigests = std::unordered_map<std::string, std::string>;

/// Writes `report_dir`/`name` (duplicate_report.csv unless told otherwise; BOM, CRLF records, grouped by kept destination in
/// first-occurrence order, each group's digest taken from the kept file on disk, or from `known`
/// when it was read there already) and logs "✅ 已生成报告：{path}". Returns the path, or "" after
/// logging "⚠️ 报告写入失败：{e}". The other digests are read ahead on `pool`, when given (then
/// `fs` must be safe to call from its threads).
/// The report replaces only an earlier report: anything else standing at its path is kept, and
/// the report takes the first free name beside it ("duplicate_report(1).csv"), with a "⚠️" line.
/// `at_start`: for a run, what stood at the path when it began (report_state_at_start), so that
/// nothing the run placed there since is taken for an earlier report; null for a report written
/// on its own.
/// Throws: FileError only when `report_dir` cannot be created.
std::string write_report(const DupGroups& dup_groups, const std::string& report_dir, LogQueue& qlog,
                         FileSystem& fs = real_file_system(), WorkPool* pool = nullptr,
                         const KnownDigests& known = {}, const std::string& name = REPORT_NAME,
                         const std::optional<FileState>* at_start = nullptr);

/// The state of the regular file at `report_dir`/`name` as a run begins; none when nothing, or
/// something other than a regular file, stands there.
std::optional<FileState> report_state_at_start(const std::string& report_dir, FileSystem& fs,
                                               const std::string& name = REPORT_NAME);

}  // namespace dedup::engine
