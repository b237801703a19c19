// The duplicate report: a UTF-8 CSV (BOM, minimal quoting, CRLF) grouped by kept destination.
#include "engine/report_csv.h"

#include <exception>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "common/errors.h"
#include "common/md5.h"
#include "common/path_forms.h"
#include "common/printable_text.h"
#include "engine/act_on_files.h"
#include "engine/fingerprint_pool.h"

namespace dedup::engine {
namespace {

void append_record(std::string& out, std::string_view a, std::string_view b, std::string_view c) {
  out += csv_field(a);
  out += ',';
  out += csv_field(b);
  out += ',';
  out += csv_field(c);
  out += "\r\n";
}

/// How many kept files' digests may be read ahead of the row being written.
constexpr std::size_t kDigestLookahead = 64;

struct KeptGroup {
  std::string_view kept;
  std::vector<std::string_view> dups;
};

// Pairs grouped by kept destination, groups in the order each destination first occurs.
std::vector<KeptGroup> group_by_kept(const DupGroups& dup_groups) {
  std::vector<KeptGroup> groups;
  std::unordered_map<std::string_view, std::size_t> index;
  for (const auto& [kept, dup] : dup_groups) {
    auto [it, fresh] = index.try_emplace(kept, groups.size());
    if (fresh) groups.push_back({kept, {}});
    groups[it->second].dups.push_back(dup);
  }
  return groups;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string header_record() {
  std::string text;
  append_record(text, "group_hash(内容哈希)", "保留文件(已放到输出)", "重复源文件(原路径)");
  return text;
}

/// Whether the file at `path` is a report this tool wrote (it begins as every report does) that
/// stood there when the run began, unchanged since: `at_start` null when the report is written on
/// its own, and no run placed anything meanwhile.
bool is_earlier_report(const std::string& path, FileSystem& fs,
                       const std::optional<FileState>* at_start) {
  try {
    if (at_start != nullptr && !(*at_start && unchanged(**at_start, fs.state(path)))) return false;
    const std::string start = std::string(kBom) + header_record();
    auto in = fs.open_read(path);
    std::string head(start.size(), '\0');
    std::size_t got = 0;
    while (got < head.size()) {
      const std::size_t n = in->read(head.data() + got, head.size() - got);
      if (n == 0) break;
      got += n;
    }
    return got == head.size() && head == start;
  } catch (const std::exception&) {
    return false;  // a folder, or nothing to be read: not a report
  }
}

/// How many names beside the report's own are tried before writing it is given up.
constexpr int kReportNameAttempts = 1000;

/// Opens the report at `path`, where nothing stands or only an earlier report that may be
/// replaced; anything else there (a file of the user's, or one the run placed) is kept, and the
/// report takes the first free name "{stem}({i}){ext}" beside it, with a line that says so.
/// Sets `path` to where the report is written.
std::unique_ptr<OutputFile> open_report(std::string& path, FileSystem& fs, LogQueue& qlog,
                                        const std::optional<FileState>* at_start) {
  if (fs.kind(path) == FileKind::none || is_earlier_report(path, fs, at_start)) {
    return fs.create_or_truncate(path);
  }
  const std::string wanted = path;
  const auto [stem, ext] = split_ext(base_name(wanted));
  for (int i = 1;; ++i) {
    path = join_path(folder_of(wanted), stem + "(" + std::to_string(i) + ")" + ext);
    if (fs.kind(path) != FileKind::none) continue;
    try {
      auto out = fs.create_new(path);
      qlog.put("⚠️ 报告目录中已有同名文件，报告改存为：" + path + "（未覆盖：" + wanted + "）");
      return out;
    } catch (const FileError& e) {
      // Taken meanwhile by another program: the next name.
      if (e.code() != std::errc::file_exists || i >= kReportNameAttempts) throw;
    }
  }
}

}  // namespace

std::string csv_field(std::string_view given) {
  // The report promises UTF-8: a Linux file name that is not UTF-8 is written escaped.
  const std::string text = printable_text(std::string(given));
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string write_report(const DupGroups& dup_groups, const std::string& report_dir, LogQueue& qlog,
                         FileSystem& fs, WorkPool* pool, const KnownDigests& known,
                         const std::string& name, const std::optional<FileState>* at_start) {
  ensure_dir(report_dir, fs);  // not caught: a report folder that cannot be made ends the run
  std::string path = join_path(report_dir, name);
  try {
    auto out = open_report(path, fs, qlog, at_start);
    std::string text = std::string(kBom) + header_record();
    out->write(text.data(), text.size());
    const std::vector<KeptGroup> groups = group_by_kept(dup_groups);
    auto digest_of = [&groups, &fs, &known](std::size_t i) {
      const std::string kept(groups[i].kept);
      if (auto it = known.find(kept); it != known.end()) return it->second;
      try {
        return md5_file_binary(kept, fs);
      } catch (const std::exception&) {
        return std::string();  // a kept file that cannot be read (its placing failed): empty
      }
    };
    // The kept files' digests are the report's only real work: with several threads they are
    // read ahead, in order, while the rows are written.
    std::optional<FingerprintPool<std::string>> ahead;
    if (pool != nullptr) ahead.emplace(groups.size(), digest_of, pool, kDigestLookahead);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const KeptGroup& g = groups[i];
      const std::string digest = ahead ? ahead->take(i) : digest_of(i);
      text.clear();
      for (const std::string_view dup : g.dups) append_record(text, digest, g.kept, dup);
      out->write(text.data(), text.size());
    }
    out->close();
  } catch (const std::exception& e) {
    qlog.put(std::string("⚠️ 报告写入失败：") + e.what());
    return "";
  }
  qlog.put("✅ 已生成报告：" + path);
  return path;
}

std::optional<FileState> report_state_at_start(const std::string& report_dir, FileSystem& fs,
                                               const std::string& name) {
  const std::string path = join_path(report_dir, name);
  if (fs.kind(path) != FileKind::file) return std::nullopt;
  try {
    return fs.state(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::engine
