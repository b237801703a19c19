// Runs on a real disk whose files do not hold still or are not files at all: a program saving
// files while a run goes, pipes and devices, dangling links, and a path listed twice. Nothing may
// be lost, torn, hung on or paired with itself.
#include "engine/source_states.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/log_queue.h"
#include "common/stop_flag.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/group_by_text.h"
#include "engine/run_frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

/// The parameters of a run over `list` in `dir` (none: src/ walked): its sources under src/, the
/// output, duplicates and report beside them.
RunParams run_in(const testing::TempDir& dir, Mode mode, LogQueue& qlog, StopFlag& stop,
                 Snapshot<std::vector<std::string>> list) {
  return RunParams{.src_dir = dir.at("src"),
                   .out_dir = dir.at("out"),
                   .repeat_dir = dir.at("rep"),
                   .report_dir = dir.path(),
                   .op_mode = mode,
                   .qlog = qlog,
                   .stop_flag = stop,
                   .files_list = std::move(list)};
}

namespace fs = std::filesystem;

RunResult run_rule(const std::string& rule, const RunParams& p, const Env& env) {
  if (rule == "text") return dedupe_process_text_only(p, env);
  if (rule == "name") return dedupe_process_by_name(p, env);
  return dedupe_process(p, env);
}

/// Every regular file below `dir` (relative path -> bytes), hidden names included.
std::map<std::string, std::string> files_below(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file(/*follows links*/) || e.is_symlink()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out[fs::relative(e.path(), dir).string()] = bytes.str();
  }
  return out;
}

// A writer in a child process, pipes, devices and symbolic links: POSIX only (the Windows
// file system's own cases are in windows_cases_test.cpp and file_system_win_test.cpp).
#ifndef _WIN32
// ---------------------------------------------------------------------------------------------
// A program that saves files while a run moves, copies or deletes them.
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kVersionBytes = 96 * 1024;

/// Version `v` of the file named `name`: a header naming both, then filler that depends on them,
/// so that a copy holding parts of two versions is recognised as torn.
std::string version_bytes(const std::string& name, int v) {
  std::string bytes = "V" + std::to_string(v) + "|" + name + "|";
  std::uint32_t x = static_cast<std::uint32_t>(v) * 2654435761u + static_cast<std::uint32_t>(name.size());
  while (bytes.size() < kVersionBytes) {
    x = x * 1664525u + 1013904223u;
    bytes.push_back(static_cast<char>('a' + (x >> 24) % 26));
  }
  return bytes;
}

/// The (name, version) a file's bytes are, or none when they are no whole version of any file.
std::optional<std::pair<std::string, int>> version_of(const std::string& bytes) {
  const std::size_t bar1 = bytes.find('|');
  const std::size_t bar2 = bytes.find('|', bar1 + 1);
  if (bytes.empty() || bytes[0] != 'V' || bar1 == std::string::npos || bar2 == std::string::npos) {
    return std::nullopt;
  }
  const int v = std::atoi(bytes.substr(1, bar1 - 1).c_str());
  const std::string name = bytes.substr(bar1 + 1, bar2 - bar1 - 1);
  if (version_bytes(name, v) != bytes) return std::nullopt;
  return std::pair{name, v};
}

std::atomic<bool> writer_stop{false};

/// The writer, in a child process: saves the files again and again, in place (truncate, then
/// write in two halves) or, for every third file, as a new file renamed over the old; never
/// creates a file that is gone. After each complete save it appends "name version" to `log`.
[[noreturn]] void run_writer(const std::string& src, const std::vector<std::string>& names,
                             const std::string& log) {
  ::signal(SIGTERM, [](int) { writer_stop = true; });
  std::map<std::string, int> version;
  std::set<std::string> gone;
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  for (unsigned round = 0; !writer_stop && gone.size() < names.size(); ++round) {
    for (std::size_t i = 0; i < names.size() && !writer_stop; ++i) {
      const std::string& name = names[i];
      if (gone.contains(name)) continue;
      const std::string path = src + "/" + name;
      const std::string bytes = version_bytes(name, ++version[name]);
      bool saved = false;
      if (i % 3 == 2) {
        const std::string tmp = src + "/.save-" + name;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        saved = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        struct stat st;
        // A file the run has moved away stays away: the user saves only what is still there.
        if (::stat(path.c_str(), &st) != 0) {
          ::unlink(tmp.c_str());
          gone.insert(name);
          continue;
        }
        saved = saved && ::rename(tmp.c_str(), path.c_str()) == 0;
      } else {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) {
          gone.insert(name);
          continue;
        }
        const std::size_t half = bytes.size() / 2;
        saved = ::write(fd, bytes.data(), half) == ssize_t(half);
        ::usleep(200);
        saved = saved && ::write(fd, bytes.data() + half, bytes.size() - half) ==
                             ssize_t(bytes.size() - half);
        saved = ::close(fd) == 0 && saved;
      }
      if (saved) {
        const std::string line = name + " " + std::to_string(version[name]) + "\n";
        (void)!::write(log_fd, line.data(), line.size());
      }
      ::usleep(300);
    }
  }
  ::_exit(0);
}

struct WriterCase {
  const char* rule;
  const char* mode;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.rule << " " << c.mode; }

class SavedDuringTheRun : public ::testing::TestWithParam<WriterCase> {};

TEST_P(SavedDuringTheRun, NothingIsLostAndNothingTornLandsUnderARealName) {
  const WriterCase c = GetParam();
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const testing::TempDir dir;
    const std::string src = dir.at("src");
    fs::create_directories(src);
    // Pairs that start alike, so that every rule groups them: x{i}.txt and its copy x{i}(1).txt.
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
      for (const std::string& name :
           {"x" + std::to_string(i) + ".txt", "x" + std::to_string(i) + "(1).txt"}) {
        names.push_back(name);
      }
    }
    std::vector<std::string> list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A copy holds its original's version 0, so that the pair groups at first.
      const std::string& origin = names[i - i % 2];
      dir.write("src/" + names[i], version_bytes(origin, 0));
      list.push_back(src + "/" + names[i]);
    }
    const std::string log = dir.at("saved.log");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) run_writer(src, names, log);

    LogQueue qlog;
    StopFlag stop;
    testing::LogCapture lines(qlog);
    const RunParams p = run_in(dir, parse_mode(c.mode).value(), qlog, stop, list);
    EXPECT_NO_THROW(run_rule(c.rule, p, real_env()));
    ::kill(writer, SIGTERM);
    int status = 0;
    ::waitpid(writer, &status, 0);

    // The last version the writer saved of each file, and every version the disk now holds.
    std::map<std::string, int> last_saved;
    for (const std::string& name : names) last_saved[name] = 0;
    std::ifstream saved(log);
    for (std::string name; saved >> name;) saved >> last_saved[name];
    std::map<std::string, std::set<int>> held;  // file name -> versions found anywhere
    for (const std::string folder : {"src", "out", "rep"}) {
      for (const auto& [rel, bytes] : files_below(dir.at(folder))) {
        if (rel.find("/.") != std::string::npos || rel[0] == '.') {
          // A private name: only the writer's own save in progress may stand in the sources.
          EXPECT_EQ(folder, std::string("src")) << rel;
          continue;
        }
        const auto v = version_of(bytes);
        // A copy's bytes are its original's version 0; every other version is its own file's.
        ASSERT_TRUE(v.has_value()) << folder << "/" << rel << " is torn";
        held[v->first].insert(v->second);
        if (v->second > 0 && folder == "src") {
          EXPECT_EQ(v->first, rel);
        }
      }
    }
    for (const auto& [name, v] : last_saved) {
      // Version 0 of a copy is its original's; a later one names the file itself.
      const std::string& owner = v == 0 ? names[static_cast<std::size_t>(
                                              std::find(names.begin(), names.end(), name) -
                                              names.begin()) / 2 * 2]
                                        : name;
      EXPECT_TRUE(held[owner].contains(v)) << name << " lost version " << v;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RulesAndModes, SavedDuringTheRun,
                         ::testing::Values(WriterCase{"content", "move"},
                                           WriterCase{"content", "copy"},
                                           WriterCase{"name", "move"},
                                           WriterCase{"text", "delete"}),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                           return std::string(info.param.rule) + "_" + info.param.mode;
                         });

// ---------------------------------------------------------------------------------------------
// Pipes and devices, dangling links and a path listed twice.
// ---------------------------------------------------------------------------------------------

struct SpecialCase {
  const char* rule;
  const char* mode;
  bool listed;  // the special files are in the list; otherwise the run walks the folder
};

void PrintTo(const SpecialCase& c, std::ostream* os) {
  *os << c.rule << " " << c.mode << (c.listed ? " listed" : " walked");
}

class NotRegularFiles : public ::testing::TestWithParam<SpecialCase> {};

// A pipe would hang any read, a device would fill the disk or copy as an empty file: no rule
// reads, copies, moves or deletes either. Listed, each gets its rule's failure line and stays;
// in a walked folder they are not even taken.
TEST_P(NotRegularFiles, AreNeverOpenedCopiedMovedOrDeleted) {
  const SpecialCase c = GetParam();
  const testing::TempDir dir;
  dir.write("src/a.txt", "same text");
  dir.write("src/a(1).txt", "same text");
  ASSERT_EQ(::mkfifo(dir.at("src/pipe.txt").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(dir.at("src/pipe(1).txt").c_str(), 0600), 0);
  std::vector<std::string> specials = {dir.at("src/pipe.txt"), dir.at("src/pipe(1).txt")};
  // Devices can be made only with the right to (CI runs as root); without it, pipes alone.
  if (::mknod(dir.at("src/zero.txt").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0 &&
      ::mknod(dir.at("src/null.txt").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    specials.push_back(dir.at("src/zero.txt"));
    specials.push_back(dir.at("src/null.txt"));
  }
  std::optional<std::vector<std::string>> list;
  if (c.listed) {
    list = std::vector<std::string>{dir.at("src/a.txt"), dir.at("src/a(1).txt")};
    list->insert(list->end(), specials.begin(), specials.end());
  }
  LogQueue qlog;
  StopFlag stop;
  testing::LogCapture lines(qlog);
  const RunParams p = run_in(dir, parse_mode(c.mode).value(), qlog, stop, list);
  const RunResult r = run_rule(c.rule, p, real_env());

  EXPECT_EQ(r.duplicates, 1u);  // a(1).txt, in every rule
  for (const std::string& s : specials) {
    SCOPED_TRACE(s);
    struct stat st;
    ASSERT_EQ(::lstat(s.c_str(), &st), 0);  // still there, still what it was
    EXPECT_FALSE(S_ISREG(st.st_mode));
    const auto mentions = std::count_if(lines.lines().begin(), lines.lines().end(),
                                        [&](const std::string& l) { return l.find(s) != l.npos; });
    EXPECT_EQ(mentions, c.listed ? 1 : 0);
  }
  for (const std::string folder : {"out", "rep"}) {
    for (const auto& [rel, bytes] : files_below(dir.at(folder))) {
      EXPECT_EQ(rel.rfind("a", 0), 0u) << rel;  // only a.txt and a(1).txt were placed
    }
  }
  const std::string failed_line =
      "⚠️ 有 " + std::to_string(specials.size()) + " 个文件处理失败，详见上方日志。";
  EXPECT_EQ(lines.lines().back() == failed_line, c.listed);
}

INSTANTIATE_TEST_SUITE_P(
    RulesModesAndLists, NotRegularFiles,
    ::testing::Values(SpecialCase{"content", "move", true}, SpecialCase{"content", "delete", false},
                      SpecialCase{"text", "move", true}, SpecialCase{"text", "copy", false},
                      SpecialCase{"name", "delete", true}, SpecialCase{"name", "move", false}),
    [](const ::testing::TestParamInfo<SpecialCase>& info) {
      return std::string(info.param.rule) + "_" + info.param.mode +
             (info.param.listed ? "_listed" : "_walked");
    });

// A duplicate that is a link whose target is gone has nothing left to compare: "delete" says so
// and leaves the link, rather than counting a deletion that did not happen.
TEST(DanglingLinks, AreNeitherDeletedNorCountedAsDeleted) {
  struct Case {
    const char* rule;
    const char* link;    // the duplicate, a link to `target`
    const char* target;  // gone before the run, or the keeper the run itself moves away
  };
  const Case cases[] = {
      {"name", "src/a(1).txt", "src/gone.txt"},
      {"content", "src/b.txt", "src/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const testing::TempDir dir;
    dir.write("src/a.txt", "text");
    fs::create_symlink(dir.at(c.target), dir.at(c.link));
    LogQueue qlog;
    StopFlag stop;
    testing::LogCapture lines(qlog);
    const std::vector<std::string> list = {dir.at("src/a.txt"), dir.at(c.link)};
    const RunParams p = run_in(dir, Mode::delete_duplicates, qlog, stop, list);
    const RunResult r = run_rule(c.rule, p, real_env());
    EXPECT_EQ(r.duplicates, 0u);
    EXPECT_TRUE(fs::is_symlink(dir.at(c.link)));
    EXPECT_TRUE(lines.has_line_starting(std::string(c.rule == std::string("name")
                                                        ? "[按名称去重]"
                                                        : "[阶段2]") +
                                        " 删除重复失败: " + dir.at(c.link)));
    EXPECT_EQ(dir.read("out/a.txt"), "text");
  }
}

// A keeper that is its duplicate's own file under another name (a link to it, or the file reached
// through a linked folder) leaves with the duplicate: when the keeper cannot be placed, deleting
// the duplicate would delete the only copy. The output disk is full here (a child process with a
// 4-byte file-size limit), so every keeper's placement fails.
TEST(KeeperIsTheDuplicate, TheDuplicateStaysWhenTheKeeperCannotBePlaced) {
  struct Case {
    const char* rule;
    bool linked_folder;  // else a link to the file itself, sorting before it, is the keeper
    std::size_t threads;
  };
  const Case cases[] = {{"content", false, 1}, {"text", false, 1}, {"content", true, 1},
                        {"text", true, 1},     {"content", false, 2}, {"text", true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + (c.linked_folder ? " linked folder" : " linked file") +
                 " threads " + std::to_string(c.threads));
    const testing::TempDir dir;
    std::vector<std::string> list;
    std::string only_copy;
    if (c.linked_folder) {
      only_copy = dir.write("src/real/a.txt", "only copy");
      fs::create_directory_symlink(dir.at("src/real"), dir.at("src/lnk"));
      list = {dir.at("src/lnk/a.txt"), only_copy};
    } else {
      only_copy = dir.write("src/a.txt", "only copy");
      fs::create_symlink(only_copy, dir.at("src/0link.txt"));
      list = {dir.at("src/0link.txt"), only_copy};
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4, 4};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
      LogQueue qlog;
      StopFlag stop;
      testing::LogCapture lines(qlog);
      const RunParams p = run_in(dir, Mode::delete_duplicates, qlog, stop, list);
      Env env = real_env();
      env.threads = c.threads;
      const RunResult r = run_rule(c.rule, p, env);
      if (r.duplicates != 0) _exit(11);
      const std::string tag = c.rule == std::string("text") ? "[阶段2-文本]" : "[阶段2]";
      if (!lines.has_line_starting(tag + " 删除重复失败: " + only_copy)) _exit(12);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(dir.read(c.linked_folder ? "src/real/a.txt" : "src/a.txt"), "only copy");
  }
}

#endif  // _WIN32

// A path listed twice is one file: it is neither its own duplicate nor placed twice.
TEST(RepeatedPaths, AreTakenOnce) {
  for (const std::string rule : {"content", "text", "name"}) {
    SCOPED_TRACE(rule);
    const testing::TempDir dir;
    dir.write("src/a.txt", "text");
    LogQueue qlog;
    StopFlag stop;
    testing::LogCapture lines(qlog);
    const std::vector<std::string> list = {dir.at("src/a.txt"), dir.at("src/./a.txt"),
                                           dir.at("src/a.txt")};
    const RunParams p = run_in(dir, Mode::move, qlog, stop, list);
    const RunResult r = run_rule(rule, p, real_env());
    EXPECT_EQ(r.processed, 1u);
    EXPECT_EQ(r.duplicates, 0u);
    EXPECT_EQ(files_below(dir.at("out")), (std::map<std::string, std::string>{{"a.txt", "text"}}));
    EXPECT_EQ(files_below(dir.at("rep")).size(), 0u);
    EXPECT_FALSE(fs::exists(dir.at("src/a.txt")));
  }
}

}  // namespace
}  // namespace dedup::engine
