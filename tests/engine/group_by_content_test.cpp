// Tests of the content rule: content_hash, size buckets, grouping and whole runs.
#include "engine/group_by_content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/md5.h"
#include "doctext/extract.h"
#include "doctext/pdf_backends.h"
#include "engine/run_rule.h"
#include "tests/support/doc_builders.h"
#include "tests/support/pdf_builders.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using dedup::testing::as_sets;
using dedup::testing::as_written;
using dedup::testing::CountingExtractor;
using dedup::testing::fake_text_of;
using dedup::testing::FakeFileSystem;
using dedup::testing::FsOp;
using dedup::testing::Harness;
using dedup::testing::HookedFileSystem;
using dedup::testing::report_rows;
using dedup::testing::TempDir;
using dedup::testing::tree;
namespace fs = std::filesystem;

TEST(ContentHash, DigestsNonBlankTextElseTheBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string bytes;
    std::string expected;
  };
  // When the text is used, the bytes differ from it, so a digest of the wrong source cannot pass.
  // U+3000 and U+00A0 count as blank and lead to the bytes, while U+200B does not, so a text of
  // that one character is hashed as text.
  const Case cases[] = {
      {"text as extracted, not normalised", std::string(" a\nb "), "ignored", md5_bytes(" a\nb ")},
      {"no text", std::nullopt, "raw", md5_bytes("raw")},
      {"empty text", std::string(), "raw", md5_bytes("raw")},
      {"white space only", std::string("\u3000 \n\u00A0"), "raw", md5_bytes("raw")},
      {"zero-width space is text", std::string("\u200B"), "raw", md5_bytes("\u200B")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem disk;
    disk.add_file("/d/f.x", c.bytes);
    // The extractor is a stand-alone function that ignores the path, so the case alone decides
    // whether there is text; the disk supplies the bytes for the fallback.
    const Env env{disk, [&](const std::string&) { return c.text; }};
    EXPECT_EQ(content_hash("/d/f.x", env), c.expected);
  }
}

TEST(ContentHash, ThrowsOnlyWhenTheBytesAreNeededAndUnreadable) {
  FakeFileSystem disk;
  disk.add_file("/d/f.x", "raw");
  // Only opening fails. With text in hand the file need not be opened, so the first hash below
  // succeeds on the same disk on which the second one throws.
  disk.fail(FsOp::open, "/d/f.x");
  const Env with_text{disk, [](const std::string&) { return std::optional<std::string>("t"); }};
  const Env without_text{disk, [](const std::string&) { return std::optional<std::string>(); }};
  EXPECT_EQ(content_hash("/d/f.x", with_text), md5_bytes("t"));
  EXPECT_THROW(content_hash("/d/f.x", without_text), FileError);
}

// The parameter is the mode's name as parsed for a run; one test body states what the three modes
// share and branches where they differ.
class ContentRunModes : public ::testing::TestWithParam<const char*> {};

TEST_P(ContentRunModes, PlacesKeepersDisposesOfDuplicatesAndReports) {
  const std::string mode = GetParam();
  TempDir dir;
  // "same words\n" and "other wordz" are both 11 bytes long, so three files meet in one size
  // bucket and only their fingerprints tell them apart; lone.txt, with 1 byte, has no partner.
  const std::string b = dir.write("src/B.txt", "same words\n");
  const std::string sub_a = dir.write("src/sub/a.txt", "other wordz");  // same size, other text
  const std::string a = dir.write("src/a.txt", "same words\n");
  const std::string lone = dir.write("src/lone.txt", "x");
  Harness h;
  // Wraps the real extractor and records the paths it is asked for, which is how the test sees
  // that a file was or was not fingerprinted.
  CountingExtractor extract{doctext::extract_text};
  const RunResult r = dedupe_process(h.params(dir.path(), mode, {{b, sub_a, a, lone}}),
                                     Env{real_file_system(), extract.fn()});

  const std::string report = dir.at("duplicate_report.csv");
  // The first number counts the keepers placed (a.txt, sub/a.txt, lone.txt), not the four files
  // given; the second counts the duplicates.
  EXPECT_EQ(r, (RunResult{3, 1, report}));
  // "B.txt" sorts before "a.txt" byte-wise; lower-cased, "a.txt" comes first and is the keeper.
  using Tree = std::map<std::string, std::string>;
  EXPECT_EQ(tree(dir.at("out")),
            (Tree{{"a.txt", "same words\n"}, {"sub/a.txt", "other wordz"}, {"lone.txt", "x"}}));
  // In delete mode the duplicates folder is not even created, which is why the folder itself is
  // checked and not just its content.
  if (mode == "delete") {
    EXPECT_FALSE(fs::exists(dir.at("rep")));
  } else {
    EXPECT_EQ(tree(dir.at("rep")), (Tree{{"B.txt", "same words\n"}}));
  }
  // Delete mode empties the source as move does: duplicates are deleted, but the keepers are moved
  // to the output folder. Only copy leaves the four files behind.
  EXPECT_EQ(tree(dir.at("src")).size(), mode == "copy" ? 4u : 0u);
  // A row holds the digest, the keeper's place in the output folder and the duplicate's original
  // path, which in move and delete mode no longer exists.
  EXPECT_EQ(
      report_rows(dir.read("duplicate_report.csv")),
      (std::vector<std::vector<std::string>>{{md5_bytes("same words\n"), dir.at("out/a.txt"), b}}));
  // One bucket needs deep comparison, that of the three 11-byte files; a size held by a single
  // file is not counted. The elapsed time appears as T, so the line can be compared whole.
  EXPECT_EQ(h.lines(), (std::vector<std::string>{
                           "[阶段2] 需要深度比对的桶数：1",
                           "✅ 已生成报告：" + report,
                           "🎉 完成：处理 3 个文件，发现重复 1 个；耗时 Ts",
                       }));
  // The lone file is kept without being fingerprinted.
  EXPECT_EQ(extract.calls, (std::vector<std::string>{b, sub_a, a}));
}

INSTANTIATE_TEST_SUITE_P(AllModes, ContentRunModes, ::testing::Values("copy", "move", "delete"));

/// The real disk, counting how often each path is opened or asked ahead for reading.
class ReadCountingDisk : public RealFileSystem {
 public:
  // Returns a copy made under the lock; a reference would let the caller read the map while
  // another thread is still counting.
  std::map<std::string, int> reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  std::unique_ptr<InputFile> open_read(const std::string& path) override {
    // The guard must live until the base call returns, because the base may itself go through
    // another of these overrides. Those inner calls then find depth_ above zero and add nothing.
    const Opening opening(*this, path);
    return RealFileSystem::open_read(path);
  }
  std::optional<OpenedRegularFile> open_regular(const std::string& path) override {
    const Opening opening(*this, path);
    return RealFileSystem::open_regular(path);
  }
  std::unique_ptr<InputFile> open_read_noted(const std::string& path,
                                             std::uint64_t at_most) override {
    const Opening opening(*this, path);
    return RealFileSystem::open_read_noted(path, at_most);
  }
  std::unique_ptr<MappedFile> map_read(const std::string& path) override {
    const Opening opening(*this, path);
    return RealFileSystem::map_read(path);
  }
  // Asking ahead counts as a reading too, so a file that is prefetched and then opened in a
  // separate call shows up with 2.
  std::uint64_t prefetch(const std::string& path, std::uint64_t limit) noexcept override {
    const Opening opening(*this, path);
    return RealFileSystem::prefetch(path, limit);
  }

 private:
  /// One opening, counted once however many of these calls it goes through (on Windows, one kind
  /// of opening is made of another).
  class Opening {
   public:
    Opening(ReadCountingDisk& disk, const std::string& path) {
      // Only the outermost call on a thread counts. If open_read leads to open_regular, the first
      // guard sees 0, counts and leaves 1; the second sees 1 and leaves 2; the destructors bring
      // it back to 0 for the next opening.
      if (depth_++ == 0) disk.count(path);
    }
    ~Opening() { --depth_; }
    // A copied guard would lower depth_ twice for one increase, and later openings would then miss
    // the zero that makes them count.
    Opening(const Opening&) = delete;
    Opening& operator=(const Opening&) = delete;
  };
  // One depth per thread: with a shared one, an opening on one thread would hide an opening made
  // meanwhile on another. It is static, so it is shared by the disks a thread uses, which works as
  // long as one disk's opening does not run inside another's.
  inline static thread_local int depth_ = 0;

  // Reached from prefetch, which is noexcept, so this must not let an exception out either. The
  // lock is needed because fingerprint threads open files at the same time.
  void count(const std::string& path) noexcept {
    std::lock_guard lock(mutex_);
    ++reads_[path];
  }
  std::mutex mutex_;
  std::map<std::string, int> reads_;
};

TEST(ContentRule, WithThreadsAShortFileIsReadOnceForItsFingerprintAndItsCopy) {
  for (const std::string mode : {"copy", "move", "delete"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const std::string b = dir.write("src/B.txt", "same words\n");
    const std::string sub_a = dir.write("src/sub/a.txt", "other wordz");  // same size
    const std::string a = dir.write("src/a.txt", "same words\n");
    Harness h;
    ReadCountingDisk disk;
    // The last value of Env is the number of threads. The three files share a size of 11 bytes, so
    // each is fingerprinted, and the one reading must then also serve for placing sub/a.txt and
    // a.txt and, outside delete mode, for collecting B.txt.
    const RunResult r = dedupe_process(h.params(dir.path(), mode, {{b, sub_a, a}}),
                                       Env{disk, doctext::extract_text, 2});
    EXPECT_EQ(r.duplicates, 1u);
    using Tree = std::map<std::string, std::string>;
    EXPECT_EQ(tree(dir.at("out")), (Tree{{"a.txt", "same words\n"}, {"sub/a.txt", "other wordz"}}));
    if (mode != "delete") {
      EXPECT_EQ(tree(dir.at("rep")), (Tree{{"B.txt", "same words\n"}}));
    }
    // Each source once; the placed keeper's digest comes from the bytes it was written from.
    EXPECT_EQ(disk.reads(), (std::map<std::string, int>{{b, 1}, {sub_a, 1}, {a, 1}}));
    // The digest in the report is that of the keeper's bytes, and getting it must not cost a
    // further opening of the source or of the placed file.
    EXPECT_EQ(report_rows(dir.read("duplicate_report.csv")),
              (std::vector<std::vector<std::string>>{
                  {md5_bytes("same words\n"), dir.at("out/a.txt"), b}}));
  }
}

/// The real disk, refusing to open one path for reading however it is asked.
class RefusingDisk : public RealFileSystem {
 public:
  explicit RefusingDisk(std::string refused) : refused_(std::move(refused)) {}
  std::unique_ptr<InputFile> open_read(const std::string& path) override {
    refuse(path);
    return RealFileSystem::open_read(path);
  }
  std::optional<OpenedRegularFile> open_regular(const std::string& path) override {
    refuse(path);
    return RealFileSystem::open_regular(path);
  }
  std::unique_ptr<InputFile> open_read_noted(const std::string& path,
                                             std::uint64_t at_most) override {
    refuse(path);
    return RealFileSystem::open_read_noted(path, at_most);
  }
  std::unique_ptr<MappedFile> map_read(const std::string& path) override {
    refuse(path);
    return RealFileSystem::map_read(path);
  }

 private:
  void refuse(const std::string& path) const {
    // Compares spellings exactly, so the refused path must be written just as the run receives it.
    // The refusal comes before the base is called, so no handle is opened. prefetch is not
    // overridden and goes on to the real disk.
    if (path == refused_) {
      throw FileError("open", path, std::make_error_code(std::errc::permission_denied));
    }
  }
  std::string refused_;
};

// Short files of one size are opened ahead of their reading on a fingerprint thread: one that
// cannot be opened, among many, fails alone and logs as it does when each file is read in turn.
TEST(ContentRule, WithThreadsAShortFileThatCannotBeOpenedFailsAloneAsWithout) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 80; ++i) {
    // Even numbers hold "else" and odd ones "same", 4 bytes either way, so the 80 files fall into
    // one bucket. Counting from 100 gives the names equal length, so their byte order is also
    // their number order.
    files.push_back(dir.write("src/f" + std::to_string(100 + i) + ".bin", i % 2 ? "same" : "else"));
  }
  std::map<std::size_t, std::vector<std::string>> lines;
  for (const std::size_t threads : {1, 2}) {
    SCOPED_TRACE(threads);
    // Both passes use one folder. Clearing what the first one made keeps the counts below those of
    // the current pass alone and gives the second the same start, without which the logs could not
    // be compared.
    for (const char* made : {"out", "rep", "duplicate_report.csv"}) {
      std::filesystem::remove_all(dir.at(made));
    }
    // Index 41 is odd, so a "same" file is refused: 40 "else" and 39 "same" files remain, which
    // makes 2 keepers and 39 + 38 = 77 duplicates.
    RefusingDisk disk(files[41]);
    Harness h;
    // Copy mode leaves the sources in place, so the second pass finds the same 80 files.
    const RunResult r = dedupe_process(h.params(dir.path(), "copy", files),
                                       Env{disk, doctext::extract_text, threads});
    EXPECT_EQ(r.duplicates, 77u);
    EXPECT_EQ(tree(dir.at("out")).size(), 2u);
    EXPECT_EQ(tree(dir.at("rep")).size(), 77u);
    lines[threads] = h.lines();
  }
  // Whole logs are compared, line by line and in order: work on a thread must not change when or
  // how the failure is told.
  EXPECT_EQ(lines[2], lines[1]);
  const auto failed = [](const std::string& l) { return l.rfind("[阶段2] 指纹失败: ", 0) == 0; };
  EXPECT_EQ(std::count_if(lines[1].begin(), lines[1].end(), failed), 1);
}

TEST(ContentRule, GroupsRealDocumentsByTextOrBytes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::set<std::string>> groups;
  };
  const std::string gbk_zhongwen = "\xD6\xD0\xCE\xC4";  // "中文" in GBK
  // Both documents read 年度报告; they differ in the bold mark alone, so their text digests would
  // agree if the two were ever fingerprinted.
  const std::string plain_docx =
      testing::docx_bytes(testing::word_document_xml(testing::word_paragraph("年度报告")));
  const std::string bold_docx = testing::docx_bytes(
      testing::word_document_xml("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>年度报告</w:t></w:r></w:p>"));
  const std::string no_text_pdf = testing::read_fixture("no_text.pdf");
  // The DOCX case rests on this: with equal sizes the two would share a bucket and their common
  // text would make them one group.
  ASSERT_NE(plain_docx.size(), bold_docx.size());
  // Two flate bombs alike in every character a page may draw, unlike in the next, padded after
  // their end to one size so that both are fingerprinted.
  const std::size_t cap = doctext::kPdfTextCaps.page_glyphs;
  std::string bomb_a = testing::flate_bomb_pdf(cap, 1, "a");
  std::string bomb_b = testing::flate_bomb_pdf(cap, 1, "b");
  // The order of the two calls matters: the first grows bomb_a to the larger size, the second
  // brings bomb_b to that result. Sizes of 900 and 905, say, both end as 905.
  bomb_a.resize(std::max(bomb_a.size(), bomb_b.size()), '\n');
  bomb_b.resize(bomb_a.size(), '\n');
  // Files of different sizes are not compared at all: 中文 takes 6 bytes in UTF-8 and 4 in GBK, so
  // both are kept. Within a size, text is hashed where there is some, else the bytes. The keeper
  // is the first lower-cased path, not the first listed: "bomb copy.pdf" precedes "bomb.pdf"
  // because a space sorts before a dot, and "e.bin" precedes "e.docx", "e.pdf" and "e.txt".
  const Case cases[] = {
      {"a CRLF TXT and a byte-identical LOG differ: the TXT's text has LF",
       {{"a.txt", "x\r\ny"}, {"a.log", "x\r\ny"}},
       {{"a.log", {}}, {"a.txt", {}}}},
      {"an LF UTF-8 TXT and a byte-identical LOG match: text and bytes share one key space",
       {{"b.log", "x\ny 中"}, {"a.txt", "x\ny 中"}},
       {{"a.txt", {"b.log"}}}},
      {"a GBK TXT and a byte-identical BIN differ: the TXT's text is re-encoded",
       {{"a.txt", gbk_zhongwen}, {"b.bin", gbk_zhongwen}},
       {{"a.txt", {}}, {"b.bin", {}}}},
      {"UTF-8 and GBK TXT of one text differ in size",
       {{"u.txt", "中文"}, {"g.txt", gbk_zhongwen}},
       {{"u.txt", {}}, {"g.txt", {}}}},
      {"same-size TXT with other text",
       {{"a.txt", "abc"}, {"b.txt", "abd"}},
       {{"a.txt", {}}, {"b.txt", {}}}},
      {"two DOCX of one text in different sizes are both kept",
       {{"plain.docx", plain_docx}, {"bold.docx", bold_docx}},
       {{"plain.docx", {}}, {"bold.docx", {}}}},
      {"a PDF without a text layer matches a byte-identical copy by its bytes",
       {{"scan.pdf", no_text_pdf}, {"scan.dat", no_text_pdf}},
       {{"scan.dat", {"scan.pdf"}}}},
      {"PDFs over the caps are compared by their bytes: alike within the caps, both are kept",
       {{"bomb_a.pdf", bomb_a}, {"bomb_b.pdf", bomb_b}},
       {{"bomb_a.pdf", {}}, {"bomb_b.pdf", {}}}},
      {"a PDF over the caps matches a byte-identical copy by its bytes",
       {{"bomb.pdf", bomb_a}, {"bomb copy.pdf", bomb_a}},
       {{"bomb copy.pdf", {"bomb.pdf"}}}},
            {"empty files of every extension are one group",
       {{"e.txt", ""}, {"e.pdf", ""}, {"E.docx", ""}, {"e.bin", ""}},
       {{"e.bin", {"E.docx", "e.pdf", "e.txt"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> files;
    for (const auto& [rel, bytes] : c.files) files.push_back(dir.write("src/" + rel, bytes));
    Harness h;
    const RunParams p = h.params(dir.path(), "copy", files);
    const Env env{real_file_system(), doctext::extract_text};
    // Calls the grouping step alone, so nothing is placed and the sources stay as written. The
    // result is an optional, hence the assertion before it is dereferenced.
    const auto groups = form_groups(Rule::content, p, env);
    ASSERT_TRUE(groups);
    std::map<std::string, std::set<std::string>> expected;
    for (const auto& [keeper, dups] : c.groups) {
      std::set<std::string> full;
      for (const auto& d : dups) full.insert(dir.at("src/" + d));
      // The cases name files relative to src, while the groups carry full paths, so keepers and
      // duplicates are both expanded before the comparison.
      expected[dir.at("src/" + keeper)] = full;
    }
    EXPECT_EQ(as_sets(*groups), expected);
  }
}

// The output folder chosen as the report's folder: a user's own duplicate_report.csv that the run
// moves there is kept, and the report takes the next free name.
TEST(ContentRule, TheReportNeverReplacesAFileTheRunPlaced) {
  FakeFileSystem disk;
  disk.add_file("/r/src/duplicate_report.csv", "my own csv");
  disk.add_file("/r/src/a.txt", "s");
  disk.add_file("/r/src/b.txt", "s");
  Harness h;
  // Without a list the run walks /r/src. The user's file has a size of its own there, so it is a
  // keeper and moves to the output folder under its own name before the report is written.
  RunParams p = h.params("/r", "move", std::nullopt);
  p.report_dir = "/r/out";
  const RunResult r = dedupe_process(p, Env{disk, fake_text_of(disk)});
  EXPECT_EQ(as_written(r.report_path), "/r/out/duplicate_report(1).csv");
  EXPECT_EQ(disk.content("/r/out/duplicate_report.csv"), "my own csv");
  EXPECT_EQ(report_rows(disk.content("/r/out/duplicate_report(1).csv")).size(), 1u);
}

TEST(ContentRule, LogsIndexingProgressAtEveryHundredthFile) {
  FakeFileSystem disk;
  std::vector<std::string> files;
  for (int i = 1; i <= 250; ++i) {
    files.push_back("/r/src/f" + std::to_string(i));
    // File i holds i bytes, so no two sizes agree and no file needs a fingerprint; the test looks
    // at indexing alone.
    disk.add_file(files.back(), std::string(static_cast<std::size_t>(i), 'x'));
  }
  Harness h;
  const RunResult r = dedupe_process(h.params("/r", "copy", files), Env{disk, fake_text_of(disk)});
  EXPECT_EQ(r.processed, 250u);
  std::vector<std::string> stage1;
  for (const auto& l : h.lines()) {
    if (l.rfind("[阶段1]", 0) == 0) stage1.push_back(l);
  }
  // 250 files give lines at 100 and 200. The last 50 get no line of their own.
  EXPECT_EQ(stage1, (std::vector<std::string>{"[阶段1] 已索引 100 个文件 ...",
                                              "[阶段1] 已索引 200 个文件 ..."}));
}

TEST(ContentRule, FilesWithoutSizeOrFingerprintTakeNoFurtherPart) {
  FakeFileSystem disk;
  // "same" as text and as bytes has one digest, so the TXT and the BIN are one group.
  disk.add_file("/r/src/a.txt", "same");
  disk.add_file("/r/src/gone.txt", "same");
  disk.add_file("/r/src/bad.bin", "same");
  disk.add_file("/r/src/b.txt", "same");
  disk.add_file("/r/src/c.bin", "same");
  // The two failures strike at different stages: gone.txt falls out when its size is read, before
  // buckets exist, and bad.bin when its bytes are opened for the fingerprint.
  disk.fail(FsOp::size, "/r/src/gone.txt");
  disk.fail(FsOp::open, "/r/src/bad.bin");
  std::string size_error, open_error;
  // Provokes the same two errors beforehand and keeps their messages, so the expected log lines
  // follow the wording of FileError instead of repeating it.
  try {
    disk.state("/r/src/gone.txt");
  } catch (const FileError& e) {
    size_error = e.what();
  }
  try {
    md5_file_binary("/r/src/bad.bin", disk);
  } catch (const FileError& e) {
    open_error = e.what();
  }
  Harness h;
  const RunResult r =
      dedupe_process(h.params("/r", "move", disk.files()), Env{disk, fake_text_of(disk)});

  // a.txt is the keeper, b.txt and c.bin are the duplicates. The two failed files enter neither
  // number and show up only in the closing warning of the log.
  EXPECT_EQ(as_written(r), (RunResult{1, 2, "/r/duplicate_report.csv"}));
  EXPECT_EQ(h.lines(), (std::vector<std::string>{
                           "[阶段1] 跳过异常文件: /r/src/gone.txt (" + size_error + ")",
                           "[阶段2] 需要深度比对的桶数：1",
                           "[阶段2] 指纹失败: /r/src/bad.bin (" + open_error + ")",
                           "✅ 已生成报告：/r/duplicate_report.csv",
                           "🎉 完成：处理 1 个文件，发现重复 2 个；耗时 Ts",
                           "⚠️ 有 2 个文件处理失败，详见上方日志。",
                       }));
  std::vector<std::string> left = disk.files();
  std::erase_if(left, [](const std::string& f) { return f.rfind("/r/src/", 0) != 0; });
  // Move mode leaves just the failed files in the source: a file that could not be judged is
  // neither moved nor disposed of.
  EXPECT_EQ(left, (std::vector<std::string>{"/r/src/gone.txt", "/r/src/bad.bin"}));
  EXPECT_TRUE(disk.exists("/r/out/a.txt"));
  EXPECT_EQ(
      report_rows(as_written(disk.content("/r/duplicate_report.csv"))),
      (std::vector<std::vector<std::string>>{{md5_bytes("same"), "/r/out/a.txt", "/r/src/b.txt"},
                                             {md5_bytes("same"), "/r/out/a.txt", "/r/src/c.bin"}}));
}

TEST(ContentRule, StopsAtEachPollingPointWithoutAReport) {
  struct Case {
    const char* name;
    std::size_t stop_at_size_read;   // 0: never
    std::size_t stop_at_extraction;  // 0: never
    std::vector<std::string> lines;
    RunResult result;
    std::vector<std::string> placed;
  };
  // Buckets: {a, b} of size 4 with one text, then {c} of size 5.
  const Case cases[] = {
      {"during indexing", 2, 0, {"⚠️ 已停止（阶段1）"}, {2, 0, ""}, {}},
      {"between buckets",
       0,
       2,
       {"[阶段2] 需要深度比对的桶数：1", "⚠️ 已停止（阶段2）"},
       {1, 1, ""},
       {"/r/out/a.txt"}},
      {"inside a bucket",
       0,
       1,
       {"[阶段2] 需要深度比对的桶数：1", "⚠️ 已停止（阶段2-桶内）"},
       {0, 0, ""},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HookedFileSystem disk;
    disk.add_file("/r/src/a.txt", "same");
    disk.add_file("/r/src/b.txt", "same");
    disk.add_file("/r/src/c.txt", "lone!");
    Harness h;
    std::size_t size_reads = 0;
    // The hook runs inside the size reading, so the flag is set while a file is being indexed and
    // takes effect at the next check, not in the middle of that file.
    disk.on_size = [&] {
      if (++size_reads == c.stop_at_size_read) h.stop.set();
    };
    CountingExtractor extract{fake_text_of(disk)};
    extract.hook_at = c.stop_at_extraction;
    extract.hook = [&] { h.stop.set(); };
    const RunResult r =
        dedupe_process(h.params("/r", "copy", disk.files()), Env{disk, extract.fn()});
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(h.lines(), c.lines);
    std::vector<std::string> placed = disk.files();
    std::erase_if(placed, [](const std::string& f) { return f.rfind("/r/out/", 0) != 0; });
    EXPECT_EQ(placed, c.placed);
    // An empty report path in the result must mean that no report was written, even when a keeper
    // had already been placed.
    EXPECT_FALSE(disk.exists("/r/duplicate_report.csv"));
  }
}

TEST(ContentRule, InputOrderDoesNotChangeTheGroups) {
  FakeFileSystem disk;
  std::vector<std::string> files;
  // alpha, bravo and charl have 5 letters each, so unlike contents share a bucket; delta! has 6
  // and the empty string gives a group of empty files.
  const char* pool[] = {"alpha", "bravo", "alpha", "charl", "bravo", "delta!", "alpha", ""};
  const char* exts[] = {".txt", ".bin", ".TXT"};
  for (int i = 0; i < 40; ++i) {
    files.push_back("/r/src/d" + std::to_string(i % 3) + "/F" + std::to_string(i) + exts[i % 3]);
    // 7 and 8 share no factor, so the index goes through the whole pool in every eight files: i =
    // 0, 1, 2 takes entries 0, 7, 6. Folder and extension turn with i % 3, so equal contents meet
    // across both.
    disk.add_file(files.back(), pool[(i * 7) % 8]);
  }
  Harness h;
  const Env env{disk, fake_text_of(disk)};
  const auto groups_of = [&](std::optional<std::vector<std::string>> order) {
    const RunParams p = h.params("/r", "copy", std::move(order));
    auto groups = form_groups(Rule::content, p, env).value_or(std::vector<Group>{});
    for (Group& g : groups) {
      g.keepers = as_written(std::move(g.keepers));
      g.duplicates = as_written(std::move(g.duplicates));
    }
    return as_sets(groups);
  };
  const auto expected = groups_of(files);
  std::vector<std::string> reversed(files.rbegin(), files.rend());
  std::vector<std::string> shuffled = files;
  // A fixed seed gives the generator the same numbers on every run, so a failure can be repeated.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  EXPECT_EQ(groups_of(reversed), expected);
  EXPECT_EQ(groups_of(shuffled), expected);
  EXPECT_EQ(groups_of(std::nullopt), expected);  // src_dir walked
  EXPECT_LT(expected.size(), files.size());      // the pool makes real groups
}

}  // namespace
}  // namespace dedup::engine
