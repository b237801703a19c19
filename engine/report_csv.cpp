// The duplicate report: a UTF-8 CSV (BOM, minimal quoting, CRLF) grouped by kept destination.
#include "engine/report_csv.h"

#include <exception>
#include <optional>
#include <unordered_map>

#include "common/md5.h"
#include "common/path_forms.h"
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

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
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
                         const std::string& name) {
  ensure_dir(report_dir, fs);  // not caught: a report folder that cannot be made ends the run
  const std::string path = join_path(report_dir, name);
  try {
    auto out = fs.create_or_truncate(path);
    std::string text = "\xEF\xBB\xBF";
    append_record(text, "group_hash(内容哈希)", "保留文件(已放到输出)", "重复源文件(原路径)");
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

}  // namespace dedup::engine
