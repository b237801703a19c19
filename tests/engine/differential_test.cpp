// Differential tests: the three rules with fingerprints computed ahead from texts streamed out of
// the extractors and sources removed behind on several threads, against the same rules doing each
// step in turn on whole texts, over randomized trees with links among their files (to files, to a
// folder, dangling, in a loop, and hard links).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/log_queue.h"
#include "common/file_system_detail.h"
#include "common/path_forms.h"
#include "common/stop_flag.h"
#include "doctext/extract.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/group_by_text.h"
#include "engine/run_frame.h"
#include "tests/support/doc_builders.h"
#include "tests/support/log_capture.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

namespace fs = std::filesystem;

class Rand {
 public:
  explicit Rand(std::uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::string bytes(std::size_t n) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(next() & 0xFF);
    return out;
  }

 private:
  std::uint64_t s_;
};

std::string fixture(const char* name) {
  std::ifstream in(std::string(DEDUP_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// A DOCX of one text; built once per text, so both runs of a case see the very same bytes.
const std::string& docx_of(const std::string& text) {
  static std::map<std::string, std::string> built;
  auto it = built.find(text);
  if (it == built.end()) {
    it = built
             .emplace(text, testing::docx_bytes(testing::word_document_xml(
                                testing::word_paragraph(text) + testing::word_paragraph("附表"))))
             .first;
  }
  return it->second;
}

/// The files of a randomized tree, as (path relative to the source folder, bytes), in a seeded
/// order. Same-size files that differ only at the end, byte copies under copy-suffix names and in
/// other folders, one text in UTF-8, GBK, CRLF and DOCX form, byte-identical TXT and LOG files,
/// PDFs with and without text, and empty files of several kinds.
std::vector<std::pair<std::string, std::string>> random_tree(std::uint64_t seed) {
  Rand r(seed);
  const std::vector<std::string> folders = {"", "a/", "a/b/", "c/", "c/d/e/", "中文 目录/"};
  const std::vector<std::string> texts = {"年度报告", "会议纪要 2024", "budget plan",
                                          "季度总结\n第二行", "  前导空白\n\n中间空行\n"};
  const std::vector<std::string> gbk = {"\xC4\xEA\xB6\xC8\xB1\xA8\xB8\xE6",  // 年度报告
                                        "\xD6\xD0\xCE\xC4"};                 // 中文
  const std::vector<std::string> suffixes = {"(1)", " - 副本", "（2）", "_copy", ""};
  const std::vector<std::size_t> sizes = {1, 4096, 5000, 20000, 70000};
  std::vector<std::pair<std::string, std::string>> files;
  auto folder = [&] { return folders[r.below(folders.size())]; };
  auto add = [&](std::string name, std::string bytes) {
    std::string path = folder() + name;
    for (const auto& f : files) {
      if (f.first == path) path = folder() + "n" + std::to_string(files.size()) + "_" + name;
    }
    for (const auto& f : files) {
      if (f.first == path) return;
    }
    files.emplace_back(std::move(path), std::move(bytes));
  };
  const std::size_t count = 30 + r.below(40);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = "f" + std::to_string(i);
    switch (r.below(11)) {
      case 0:
      case 9:
        add(n + ".bin", r.bytes(sizes[r.below(sizes.size())]));
        break;
      case 1:  // a copy of an earlier file under a copy-suffix name or in another folder
        if (!files.empty()) {
          const auto& [path, bytes] = files[r.below(files.size())];
          const fs::path p(path);
          add(p.stem().string() + suffixes[r.below(suffixes.size())] + p.extension().string(),
              bytes);
        }
        break;
      case 2:  // the same size as an earlier file, another first or last byte
        if (!files.empty()) {
          std::string bytes = files[r.below(files.size())].second;
          if (!bytes.empty()) {
            char& c = r.below(2) ? bytes.front() : bytes.back();
            c = static_cast<char>(c ^ 1);
          }
          add(n + (r.below(2) ? ".dat" : ".txt"), std::move(bytes));
        }
        break;
      case 3: {
        std::string text = texts[r.below(texts.size())];
        // LF, CRLF or lone CR: a lone CR keeps the size of the LF text and reads as the same text.
        const std::size_t ends = r.below(3);
        if (ends > 0) text = std::regex_replace(text, std::regex("\n"), ends == 1 ? "\r\n" : "\r");
        if (r.below(3) == 0) text += "  \n";
        add(n + ".txt", text);
        break;
      }
      case 4:
        add(n + ".txt", gbk[r.below(gbk.size())]);
        break;
      case 5:
        add(n + ".docx", docx_of(texts[r.below(texts.size())]));
        break;
      case 6:
        add(n + ".pdf", fixture(r.below(2) ? "latin.pdf" : "no_text.pdf"));
        break;
      // A TXT and LOG files, short or longer than the digested start: the TXT's text (lone CRs
      // read as LFs) is the bytes of one LOG, and another LOG may end otherwise.
      case 7: {
        std::string text = texts[r.below(texts.size())];
        if (r.below(2)) {
          while (text.size() < 20000) text += "\nbudget plan 2024";
        }
        add(n + ".log", text);
        add(n + ".txt", r.below(2) ? text : std::regex_replace(text, std::regex("\n"), "\r"));
        if (r.below(2)) {
          text.back() = '!';
          add(n + "b.log", text);
        }
        break;
      }
      case 8:
        add(n + (r.below(2) ? ".txt" : ".docx"), "");
        break;
      case 10: {  // one text of its own with LF and with lone CR line ends: same size and text
        const std::string text = "报告 " + std::to_string(r.below(100000)) + "\n第二行\n";
        add(n + ".txt", text);
        add(n + "cr.txt", std::regex_replace(text, std::regex("\n"), "\r"));
        break;
      }
    }
  }
  // A crowd of same-size TXT files, enough that their texts are extracted side by side: LF and
  // lone-CR forms of one text, and blanks of the same size that are told apart by their bytes.
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string c = "crowd" + std::to_string(i);
    switch (r.below(4)) {
      case 0:
        add(c + ".txt", std::string(13, ' ') + "\n");
        add(c + "b.txt", std::string(12, ' ') + "\n\n");
        break;
      case 1:
        add(c + ".txt", "名单 " + std::to_string(10 + r.below(20)) + "\r乙\n");
        break;
      default:
        add(c + ".txt", "名单 " + std::to_string(10 + r.below(20)) + "\n乙\n");
        break;
    }
  }
  for (std::size_t i = files.size(); i > 1; --i) std::swap(files[i - 1], files[r.below(i)]);
  return files;
}

/// A link among a tree's files: a symbolic link (to `target`, a path below the source folder,
/// which need not exist) or a hard link, and the paths below the source folder that are listed
/// for it (the link itself, or files reached through a linked folder).
struct Link {
  std::string rel;
  std::string target;
  bool hard = false;
  std::vector<std::string> listed;
};

/// Links into a randomized tree, each listed: symbolic links to files (some under a copy-suffix
/// name beside their target), a linked folder whose files are listed through it, a dangling link,
/// a loop of two links, and hard links. Two listed paths then reach one file.
std::vector<Link> random_links(std::uint64_t seed,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  Rand r(seed * 31 + 7);
  std::vector<Link> links;
  std::set<std::string> taken;
  for (const auto& f : files) taken.insert(f.first);
  auto add = [&](Link link) {
    if (!taken.insert(link.rel).second) return;
    if (link.listed.empty()) link.listed.push_back(link.rel);
    links.push_back(std::move(link));
  };
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string& target = files[r.below(files.size())].first;
    const fs::path t(target);
    const std::string beside =
        (t.parent_path() / (t.stem().string() + "(9)" + t.extension().string())).string();
    add({k % 2 ? beside : "ln" + std::to_string(k) + "_" + t.filename().string(), target, false,
         {}});
  }
  std::vector<std::string> through;
  for (const auto& f : files) {
    if (f.first.rfind("a/", 0) == 0 && f.first.find('/', 2) == std::string::npos) {
      through.push_back("lnkdir/" + f.first.substr(2));
    }
  }
  if (!through.empty()) add({"lnkdir", "a", false, through});
  add({"dangling.txt", "nowhere.txt", false, {}});
  add({"loop1.txt", "loop2.txt", false, {}});
  add({"loop2.txt", "loop1.txt", false, {}});
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string& target = files[r.below(files.size())].first;
    add({"hl" + std::to_string(k) + "_" + fs::path(target).filename().string(), target, true, {}});
  }
  return links;
}

/// The real disk, except that the stop flag is set when the n-th new file is created (0: never),
/// and that sources whose name starts with "f1" (f1, f10 to f19, ...) cannot be removed, as a file
/// held open elsewhere on Windows: their moves and deletions fail after the copy, which frees the
/// copy's name for the next duplicate of that name. Only the rule's own thread creates files, so
/// the stop lands at the same point in every run.
class RunDisk : public RealFileSystem {
 public:
  RunDisk(StopFlag& stop, std::size_t n, std::string sources)
      : stop_(stop), n_(n), sources_(std::move(sources)) {}
  std::unique_ptr<StagedFile> create_staged(const std::string& dst) override {
    if (++created_ == n_) stop_.set();
    return RealFileSystem::create_staged(dst);
  }
  std::unique_ptr<StagedFile> create_staged_empty(const std::string& dst) override {
    if (++created_ == n_) stop_.set();
    return RealFileSystem::create_staged_empty(dst);
  }
  std::optional<FileState> remove_unchanged(const std::string& path,
                                            const FileState& expected) override {
    if (path.rfind(sources_, 0) == 0 && base_name(path).rfind("f1", 0) == 0) {
      // Slow as well, so that the run goes on while this removal is still behind.
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      throw FileError("remove", path, std::make_error_code(std::errc::device_or_resource_busy));
    }
    return RealFileSystem::remove_unchanged(path, expected);
  }

 private:
  StopFlag& stop_;
  std::size_t n_;
  std::string sources_;
  std::size_t created_ = 0;
};

/// Everything a run leaves that a user can see, times aside.
struct Outcome {
  RunResult result;
  std::vector<std::string> lines;
  std::map<std::string, std::string> disk;  // path below the case's folder -> bytes
  bool operator==(const Outcome&) const = default;
};

/// Path below `root` -> bytes of every file, or "link to {target}" for a symbolic link (never
/// followed: a loop or a dangling link is a value like any other).
std::map<std::string, std::string> read_tree(const std::string& root) {
#ifdef _WIN32
  return testing::tree(root);  // no symbolic links there (see make_link)
#else
  std::map<std::string, std::string> out;
  std::vector<fs::path> folders = {root};
  while (!folders.empty()) {
    const fs::path folder = folders.back();
    folders.pop_back();
    for (const auto& e : fs::directory_iterator(folder)) {
      const fs::file_status st = e.symlink_status();
      const std::string rel = e.path().lexically_relative(root).string();
      if (fs::is_symlink(st)) {
        out[rel] = "link to " + fs::read_symlink(e.path()).string();
      } else if (fs::is_directory(st)) {
        folders.push_back(e.path());
      } else if (fs::is_regular_file(st)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[rel] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  return out;
#endif
}

struct Case {
  const char* rule;
  const char* mode;
  std::size_t stop_at_create;  // 0: no stop
  bool blocked = false;        // a file stands where out/c/d must be a folder: the run ends there
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.rule << " " << c.mode << " stop at " << c.stop_at_create << (c.blocked ? " blocked" : "");
}

/// One run over a fresh copy of the tree in `root` (the same folder for both runs of a case, so
/// that paths in lines and the report agree).
Outcome run_once(const std::string& root, const Case& c, std::uint64_t seed, std::size_t threads) {
  fs::remove_all(testing::literal_path(root));
  std::vector<std::string> list;
  const auto files = random_tree(seed);
  for (const auto& [rel, bytes] : files) {
    const std::string path = absolute_form(join_path(root, "src/" + rel));
    const fs::path p = testing::literal_path(path);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    list.push_back(path);
  }
  Rand at(seed * 17 + 3);
  for (const Link& link : random_links(seed, files)) {
#ifdef _WIN32
    if (!link.hard) continue;  // Wine makes no symbolic links
    const fs::path src = testing::literal_path(absolute_form(join_path(root, "src")));
#else
    const fs::path src = fs::path(root) / "src";
#endif
    const auto in_src = [&](const std::string& rel) {
      return (src / detail::fs_path(rel)).make_preferred();  // UTF-8, whatever the code page
    };
    fs::create_directories(in_src(link.rel).parent_path());
    if (link.hard) {
      fs::create_hard_link(in_src(link.target), in_src(link.rel));
    } else if (std::error_code ec; fs::is_directory(src / link.target, ec)) {
      fs::create_directory_symlink(src / link.target, src / link.rel);
    } else {
      fs::create_symlink(src / link.target, src / link.rel);
    }
    for (const std::string& rel : link.listed) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at.below(list.size() + 1)),
                  absolute_form(join_path(root, "src/" + rel)));
    }
  }
  if (c.blocked) {
    const std::string blocker = absolute_form(join_path(root, "out/c/d"));
    fs::create_directories(testing::literal_path(folder_of(blocker)));
    std::ofstream(testing::literal_path(blocker)) << "not a folder";
  }
  LogQueue qlog;
  StopFlag stop;
  testing::LogCapture log(qlog);
  RunDisk disk(stop, c.stop_at_create, absolute_form(join_path(root, "src")));
  // The sequential run reads every document for its whole text; the other takes the text as it
  // streams out of the extractors, from the bytes it has read where it can.
  Env env{disk, [](const std::string& path) { return doctext::extract_text(path); }, threads};
  if (threads > 1) {
    env.stream = [](const std::string& path, doctext::TextSink& sink) {
      return doctext::stream_text(path, sink);
    };
    env.stream_bytes = [](const std::string& path, std::string_view bytes,
                          doctext::TextSink& sink) {
      return doctext::stream_text_of_bytes(path, bytes, sink);
    };
  }
  const RunParams p{.src_dir = join_path(root, "src"),
                    .out_dir = join_path(root, "out"),
                    .repeat_dir = join_path(root, "rep"),
                    .report_dir = root,
                    .op_mode = parse_mode(c.mode).value(),
                    .qlog = qlog,
                    .stop_flag = stop,
                    .files_list = list};
  Outcome o;
  const std::string rule = c.rule;
  std::string escaped;  // what ends a run early, as the window's worker logs it after the rule
  try {
    o.result = rule == "text"   ? dedupe_process_text_only(p, env)
               : rule == "name" ? dedupe_process_by_name(p, env)
                                : dedupe_process(p, env);
  } catch (const std::exception& e) {
    escaped = std::string("escaped: ") + e.what();
  }
  const std::regex elapsed("耗时 [0-9]+\\.[0-9]s");
  for (const std::string& line : log.lines())
    o.lines.push_back(std::regex_replace(line, elapsed, "耗时 Ts"));
  if (!escaped.empty()) o.lines.push_back(escaped);
  o.disk = read_tree(root);
  return o;
}

class Differential : public ::testing::TestWithParam<Case> {};

TEST_P(Differential, WorkDoneAheadAndBehindGivesTheSequentialRun) {
  const testing::TempDir dir;
  bool some_failed = false;
  bool some_escaped = false;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome sequential = run_once(dir.at("case"), GetParam(), seed, 1);
    const Outcome ahead = run_once(dir.at("case"), GetParam(), seed, 3);
    EXPECT_EQ(ahead.result, sequential.result);
    EXPECT_EQ(ahead.lines, sequential.lines);
    EXPECT_EQ(ahead.disk, sequential.disk);
    const bool stopped =
        std::any_of(sequential.lines.begin(), sequential.lines.end(),
                    [](const std::string& l) {
                      return l.rfind("⚠️", 0) == 0 && l.find("停止") != l.npos;
                    });
    EXPECT_EQ(stopped, GetParam().stop_at_create != 0);  // the case tests what it says
    some_escaped = some_escaped || (!sequential.lines.empty() &&
                                    sequential.lines.back().rfind("escaped: ", 0) == 0);
    some_failed = some_failed ||
                  std::any_of(sequential.lines.begin(), sequential.lines.end(),
                              [](const std::string& l) { return l.find("失败") != l.npos; });
  }
  // Removals that fail are among what the case compares.
  if (std::string(GetParam().mode) != "copy") {
    EXPECT_TRUE(some_failed);
  }
  EXPECT_EQ(some_escaped, GetParam().blocked);
}

// A stop at the n-th created file lands while a bucket's files are being placed: the next poll
// (the next bucket, or its next fingerprint) must see it with fingerprints computed ahead as well,
// and the removals still behind must be finished and logged before the stop line. A run that ends
// with a failure must likewise finish them before the failure escapes.
INSTANTIATE_TEST_SUITE_P(RulesModesAndStops, Differential,
                         ::testing::Values(Case{"content", "copy", 0}, Case{"content", "move", 0},
                                           Case{"content", "delete", 0}, Case{"content", "copy", 5},
                                           Case{"content", "move", 12}, Case{"text", "copy", 0},
                                           Case{"text", "move", 0}, Case{"text", "delete", 0},
                                           Case{"text", "copy", 7}, Case{"text", "move", 9},
                                           Case{"name", "move", 0}, Case{"name", "delete", 0},
                                           Case{"name", "move", 6}, Case{"content", "move", 0, true},
                                           Case{"name", "delete", 0, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           auto title = [](std::string w) {
                             w[0] = static_cast<char>(w[0] - 'a' + 'A');
                             return w;
                           };
                           return title(info.param.rule) + title(info.param.mode) +
                                  (info.param.stop_at_create
                                       ? "StopAt" + std::to_string(info.param.stop_at_create)
                                       : "") +
                                  (info.param.blocked ? "Blocked" : "");
                         });

}  // namespace
}  // namespace dedup::engine
