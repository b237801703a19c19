// Tests of the text-only rule: normalized_text_hash, text buckets, grouping and whole runs.
#include "engine/group_by_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/md5.h"
#include "common/text_forms.h"
#include "doctext/extract.h"
#include "doctext/pdf_backends.h"
#include "engine/group_by_content.h"
#include "engine/group_by_name.h"
#include "engine/run_rule.h"
#include "engine/work_pool.h"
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

// Feeds a ready-made text straight to normalized_text_hash. The extractor ignores the path it is
// given and the fake disk stays empty, so the result depends on the string alone; nullopt plays a
// file that yields no text.
std::optional<std::string> hash_of_text(std::optional<std::string> text) {
  FakeFileSystem disk;
  return normalized_text_hash("/d/f.txt", Env{disk, [&](const std::string&) { return text; }});
}

// The second argument gives each file's bucket number and the third the number of buckets. With
// {0, 1, 0, 2, 1, 0}, files 0, 2 and 5 go to bucket 0, files 1 and 4 to bucket 1 and file 3 to
// bucket 2, hence {a, c, f}, {b, e}, {d}.
TEST(TextBuckets, LaysOutEachBucketsMembersInListOrderBucketsByTheirFirstFile) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
  // The buckets are built over pointers into names, so names has to stay alive and unchanged for
  // as long as they are read.
  std::vector<const std::string*> files;
  for (const std::string& n : names) files.push_back(&n);
  const TextBuckets buckets(files, {0, 1, 0, 2, 1, 0}, 3);
  std::vector<std::vector<std::string>> laid_out;
  for (const TextBucket bucket : buckets) {
    laid_out.emplace_back();
    for (const std::string* path : bucket.paths) laid_out.back().push_back(*path);
  }
  EXPECT_EQ(laid_out, (std::vector<std::vector<std::string>>{{"a", "c", "f"}, {"b", "e"}, {"d"}}));
  EXPECT_EQ(buckets.size(), 3u);
  EXPECT_EQ(TextBuckets().size(), 0u);
}

TEST(NormalizedTextHash, IsTheDigestOfTheNormalisedText) {
  // The blank lines and the indentation before a go with the leading white space, CRLF becomes LF,
  // and the two blanks after b go with the trailing newlines, which leaves "a\nb".
  EXPECT_EQ(hash_of_text("\n \n  a\r\nb  \n\n"), md5_bytes("a\nb"));
}

TEST(NormalizedTextHash, IgnoresLineEndsTrailingBlanksAndBlankEdgeLinesOnly) {
  struct Case {
    const char* text;
    bool same_as_a_newline_b;
  };
  // Ideographic and no-break spaces count as trailing blanks, while a zero-width space does not.
  // Inner blank lines, inner indentation and letter case are part of the text and must change the
  // hash.
  const Case cases[] = {
      {"a\r\nb", true},
      {"a\rb", true},
      {"a\r\r\nb", false},  // a lone CR, then CRLF: a blank line in the middle
      {"a \t\nb\u3000\u00A0", true},
      {"\n\n  \r\na\nb\n\n \n", true},
      {"   a\nb", true},  // the whole is stripped, so the first line's indentation goes
      {"a\n  b", false},
      {"a\n\nb", false},
      {"A\nb", false},
      {"\uFEFFa\nb", false},  // a byte-order mark is no white space
      {"a\u200B\nb", false},
  };
  // The rows marked false also guard this value: if hashing gave nullopt for everything, they
  // would compare equal to it and fail.
  const auto reference = hash_of_text("a\nb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hash_of_text(c.text) == reference, c.same_as_a_newline_b);
  }
}

// No text, empty text and nothing but white space must all give nullopt rather than the digest of
// an empty string, since one shared digest would put unrelated files without text into the same
// bucket.
TEST(NormalizedTextHash, HasNoneWithoutUsableText) {
  for (const auto& text : {std::optional<std::string>(), std::optional<std::string>(""),
                           std::optional<std::string>(" \r\n\t\u3000\n")}) {
    EXPECT_EQ(hash_of_text(text), std::nullopt);
  }
}

// The parameter is the run mode, passed on as a string to the harness.
class TextRunModes : public ::testing::TestWithParam<const char*> {};

// a.txt has 13 bytes and b.txt 11, but both normalise to "hello\nworld", so b.txt is kept although
// a.txt comes first in the list. The other three have no usable text and each stays alone, which
// makes five files processed and one duplicate.
TEST_P(TextRunModes, KeepsTheSmallestOfEachTextAndEveryFileWithoutText) {
  const std::string mode = GetParam();
  TempDir dir;
  const std::string a = dir.write("src/a.txt", "hello\r\nworld\n");
  const std::string b = dir.write("src/sub/b.txt", "hello\nworld");
  const std::string c = dir.write("src/c.bin", "\x01\x02");
  const std::string empty = dir.write("src/empty.txt", "");
  const std::string blank = dir.write("src/blank.txt", " \n\t");
  Harness h;
  CountingExtractor extract{doctext::extract_text};
  const RunResult r = dedupe_process_text_only(
      h.params(dir.path(), mode, {{a, b, c, empty, blank}}), Env{real_file_system(), extract.fn()});

  const std::string report = dir.at("duplicate_report.csv");
  EXPECT_EQ(r, (RunResult{5, 1, report}));
  using Tree = std::map<std::string, std::string>;
  // Kept files retain their path below src, so b.txt lands in out/sub, and their bytes are the
  // original ones, not the normalised text.
  EXPECT_EQ(tree(dir.at("out")), (Tree{{"sub/b.txt", "hello\nworld"},
                                       {"c.bin", "\x01\x02"},
                                       {"empty.txt", ""},
                                       {"blank.txt", " \n\t"}}));
  // Delete mode must not even create the folder for duplicates; the two other modes place a.txt
  // there with its bytes unchanged.
  if (mode == "delete") {
    EXPECT_FALSE(fs::exists(dir.at("rep")));
  } else {
    EXPECT_EQ(tree(dir.at("rep")), (Tree{{"a.txt", "hello\r\nworld\n"}}));
  }
  // Copying leaves all five sources in place, while move and delete empty the source tree, kept
  // files included.
  EXPECT_EQ(tree(dir.at("src")).size(), mode == "copy" ? 5u : 0u);
  // A row holds the hash of the normalised text, the kept file at its new place and the duplicate
  // at its source path.
  EXPECT_EQ(report_rows(dir.read("duplicate_report.csv")),
            (std::vector<std::vector<std::string>>{
                {md5_bytes("hello\nworld"), dir.at("out/sub/b.txt"), a}}));
  // The output count covers duplicates as well as kept files, so it reaches 5 of 5 with four files
  // in out. The elapsed time is compared as "Ts", which keeps the check independent of how long
  // the run took.
  EXPECT_EQ(h.lines(), (std::vector<std::string>{
                           "[阶段1-文本] 正在扫描文件，共 5 个…",
                           "[阶段1-文本] 已扫描 5/5 个文件…",
                           "[阶段2-文本] 已输出 5/5 个文件…",
                           "✅ 已生成报告：" + report,
                           "🎉 仅按文本内容去重完成：处理 5 个文件，发现重复 1 个；耗时 Ts",
                       }));
  // Every file's text is taken once, while scanning.
  EXPECT_EQ(extract.calls, (std::vector<std::string>{a, b, c, empty, blank}));
}

INSTANTIATE_TEST_SUITE_P(AllModes, TextRunModes, ::testing::Values("copy", "move", "delete"));

TEST(TextRule, GroupsRealDocumentsByNormalisedText) {
  // In groups, each keeper maps to its duplicates, with names relative to src; an empty set means
  // the file is alone in its group.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::map<std::string, std::set<std::string>> groups;
  };
  const std::string gbk_zhongwen = "\xD6\xD0\xCE\xC4";  // "中文" in GBK
  // Both documents hold the same paragraph, but one has a bold run, so their bytes differ while
  // their text does not.
  const std::string plain_docx =
      testing::docx_bytes(testing::word_document_xml(testing::word_paragraph("年度报告")));
  const std::string bold_docx = testing::docx_bytes(
      testing::word_document_xml("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>年度报告</w:t></w:r></w:p>"));
  // The smaller file is kept, so equal sizes would hand the choice to the path order and the case
  // would no longer test size. Which of the two is smaller is worked out at run time instead of
  // being assumed.
  ASSERT_NE(plain_docx.size(), bold_docx.size());
  const auto& small_docx = plain_docx.size() < bold_docx.size() ? plain_docx : bold_docx;
  const auto& large_docx = plain_docx.size() < bold_docx.size() ? bold_docx : plain_docx;
  const std::string no_text_pdf = testing::read_fixture("no_text.pdf");
  // A DOCX whose paragraphs are the lines of the PDF's own text: one text, two formats.
  const std::string pdf = testing::read_fixture("chinese.pdf");
  // A failed extraction becomes an empty string here, so that the assertion on the known phrase
  // stops the test instead of a DOCX being built from nothing.
  const std::string pdf_text =
      doctext::extract_text_pdf(std::string(DEDUP_FIXTURES_DIR) + "/chinese.pdf").value_or("");
  ASSERT_NE(pdf_text.find("文档去重测试"), std::string::npos);
  std::string paragraphs;
  const std::string stripped = strip_white_space(pdf_text);
  // Splits the text at line feeds, one paragraph a line. For "x\ny" the first pass takes [0, 1),
  // the second starts at 2 and finds no line feed; end is then npos, substr clamps the huge count
  // to the rest of the string, and the loop ends before the wrapped start is used.
  for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
    end = stripped.find('\n', start);
    paragraphs += testing::word_paragraph(rstrip_white_space(stripped.substr(start, end - start)));
  }
  const std::string pdf_docx = testing::docx_bytes(testing::word_document_xml(paragraphs));
  // The first case expects the DOCX as keeper, which holds only while it is the smaller of the
  // two.
  ASSERT_LT(pdf_docx.size(), pdf.size());
  // Two flate bombs alike in every character a page may draw, unlike in the next.
  const std::size_t cap = doctext::kPdfTextCaps.page_glyphs;
  const std::string bomb_a = testing::flate_bomb_pdf(cap, 1, "a");
  const std::string bomb_b = testing::flate_bomb_pdf(cap, 1, "b");
  // Sizes decide the keepers: the GBK text takes 4 bytes against 6 in UTF-8, and "x\ny" takes 3
  // against 8 for each of its two variants. With equal sizes the byte order of the paths decides,
  // and "B" sorts before "a".
  const Case cases[] = {
      {"a DOCX and a PDF of one text: the smaller DOCX is kept",
       {{"scan.pdf", pdf}, {"typed.docx", pdf_docx}},
       {{"typed.docx", {"scan.pdf"}}}},
      {"two DOCX of one text in different sizes: the smaller is kept",
       {{"large.docx", large_docx}, {"small.docx", small_docx}},
       {{"small.docx", {"large.docx"}}}},
      {"PDFs over the caps have no text, so what they hold within the caps merges nothing",
       {{"bomb_a.pdf", bomb_a}, {"bomb_b.pdf", bomb_b}},
       {{"bomb_a.pdf", {}}, {"bomb_b.pdf", {}}}},
            {"a PDF without a text layer is kept alone beside a byte-identical copy",
       {{"a.pdf", no_text_pdf}, {"b.pdf", no_text_pdf}},
       {{"a.pdf", {}}, {"b.pdf", {}}}},
      {"UTF-8 and GBK TXT of one text: the smaller GBK file is kept",
       {{"u.txt", "中文"}, {"g.txt", gbk_zhongwen}},
       {{"g.txt", {"u.txt"}}}},
      {"CRLF, trailing blanks and blank edge lines against LF, smallest kept",
       {{"crlf.txt", "\r\nx\r\ny\r\n"}, {"lf.txt", "x\ny"}, {"pad.txt", "x  \ny\t\n\n"}},
       {{"lf.txt", {"crlf.txt", "pad.txt"}}}},
      {"a blank line in the middle differs",
       {{"a.txt", "x\ny"}, {"b.txt", "x\n\ny"}},
       {{"a.txt", {}}, {"b.txt", {}}}},
      {"a byte-order mark differs",
       {{"bom.txt", "\xEF\xBB\xBFx"}, {"plain.txt", "x"}},
       {{"bom.txt", {}}, {"plain.txt", {}}}},
      {"empty files and white-space-only text are each kept",
       {{"e.txt", ""}, {"e.docx", ""}, {"e.pdf", ""}, {"e.bin", ""}, {"w.txt", " \n"}},
       {{"e.txt", {}}, {"e.docx", {}}, {"e.pdf", {}}, {"e.bin", {}}, {"w.txt", {}}}},
      {"equal sizes: the keeper's path sorts first with case significant",
       {{"a.txt", "same"}, {"B.txt", "same"}},
       {{"B.txt", {"a.txt"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> files;
    for (const auto& [rel, bytes] : c.files) files.push_back(dir.write("src/" + rel, bytes));
    Harness h;
    // Calls the grouping step directly, so no output or report is involved. value() throws if
    // there is no result, which fails the case.
    const auto groups = form_groups(Rule::text, h.params(dir.path(), "copy", files),
                                    Env{real_file_system(), doctext::extract_text})
                            .value();
    // Group results carry full paths, so the short names of the table are expanded to match.
    // Duplicates are compared as sets, leaving their order within a group untested.
    std::map<std::string, std::set<std::string>> expected;
    for (const auto& [keeper, dups] : c.groups) {
      std::set<std::string> full;
      for (const auto& d : dups) full.insert(dir.at("src/" + d));
      expected[dir.at("src/" + keeper)] = full;
    }
    EXPECT_EQ(as_sets(groups), expected);
  }
}

TEST(TextRule, LogsScanAndOutputProgressAtEveryTwentiethFileAndAtTheTotal) {
  struct Case {
    const char* name;
    // Both ends are inclusive and files count from 1, so 0 to 0 matches no file.
    int same_from, same_to;  // files with one shared text (0: none)
    std::vector<std::string> output_lines;
  };
  // In the second case 18 single files bring the count to 18, then the bucket of f19 to f21 adds
  // three at once and makes it 21. It never equals 20, so that line is missing; single files then
  // reach 40 and 45 exactly. Scanning counts file by file and logs all three lines in both cases.
  const Case cases[] = {
      {"every file alone",
       0,
       0,
       {"[阶段2-文本] 已输出 20/45 个文件…", "[阶段2-文本] 已输出 40/45 个文件…",
        "[阶段2-文本] 已输出 45/45 个文件…"}},
      {"a bucket of three steps over 20",
       19,
       21,
       {"[阶段2-文本] 已输出 40/45 个文件…", "[阶段2-文本] 已输出 45/45 个文件…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem disk;
    std::vector<std::string> files;
    for (int i = 1; i <= 45; ++i) {
      files.push_back("/r/src/f" + std::to_string(i) + ".txt");
      const bool shared = i >= c.same_from && i <= c.same_to;
      disk.add_file(files.back(), shared ? "shared" : "text " + std::to_string(i));
    }
    Harness h;
    const RunResult r =
        dedupe_process_text_only(h.params("/r", "copy", files), Env{disk, fake_text_of(disk)});
    EXPECT_EQ(r.processed, 45u);
    std::vector<std::string> scan, output;
    for (const auto& l : h.lines()) {
      // Matches only the progress lines of the scan, leaving out its opening line. The output
      // filter below takes every line of that stage, so an unexpected failure line would show up
      // too.
      if (l.rfind("[阶段1-文本] 已扫描", 0) == 0) scan.push_back(l);
      if (l.rfind("[阶段2-文本]", 0) == 0) output.push_back(l);
    }
    EXPECT_EQ(scan, (std::vector<std::string>{"[阶段1-文本] 已扫描 20/45 个文件…",
                                              "[阶段1-文本] 已扫描 40/45 个文件…",
                                              "[阶段1-文本] 已扫描 45/45 个文件…"}));
    EXPECT_EQ(output, c.output_lines);
  }
}

TEST(TextRule, StopsWhileScanningWithoutAReportAndWhileOutputWithOne) {
  struct Case {
    const char* name;
    // Counts extractions from 1; the stop is requested from within that call, so the file being
    // read is still counted as scanned.
    std::size_t stop_at_extraction;  // 0: never
    bool stop_at_first_write;
    std::vector<std::string> lines;
    RunResult result;
    std::vector<std::string> placed;
  };
  // Buckets: {a, b} (b has a trailing blank, so it is larger), then {c}.
  const Case cases[] = {
      {"during scanning",
       2,
       false,
       {"[阶段1-文本] 正在扫描文件，共 3 个…", "⚠️ 用户已请求停止，终止扫描。",
        "⚠️ 已停止：共扫描 2 个文件，耗时 Ts"},
       {2, 0, ""},
       {}},
      {"while the last file is scanned",
       3,
       false,
       {"[阶段1-文本] 正在扫描文件，共 3 个…", "[阶段1-文本] 已扫描 3/3 个文件…",
        "⚠️ 已停止：共扫描 3 个文件，耗时 Ts"},
       {3, 0, ""},
       {}},
      {"during output",
       0,
       true,
       {"[阶段1-文本] 正在扫描文件，共 3 个…", "[阶段1-文本] 已扫描 3/3 个文件…",
        "⚠️ 用户已请求停止，终止处理。", "✅ 已生成报告：/r/duplicate_report.csv",
        "🎉 仅按文本内容去重完成：处理 3 个文件，发现重复 1 个；耗时 Ts"},
       {3, 1, "/r/duplicate_report.csv"},
       {"/r/out/a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HookedFileSystem disk;
    disk.add_file("/r/src/a.txt", "same");
    disk.add_file("/r/src/b.txt", "same ");
    disk.add_file("/r/src/c.txt", "other");
    Harness h;
    if (c.stop_at_first_write) disk.on_create = [&] { h.stop.set(); };
    CountingExtractor extract{fake_text_of(disk)};
    extract.hook_at = c.stop_at_extraction;
    extract.hook = [&] { h.stop.set(); };
    const RunResult r =
        dedupe_process_text_only(h.params("/r", "copy", disk.files()), Env{disk, extract.fn()});
    EXPECT_EQ(as_written(r), c.result);
    EXPECT_EQ(h.lines(), c.lines);
    // Keeps just what was placed under out, dropping the sources, the duplicates' folder and the
    // report from the listing.
    std::vector<std::string> placed = disk.files();
    std::erase_if(placed, [](const std::string& f) { return f.rfind("/r/out/", 0) != 0; });
    EXPECT_EQ(placed, c.placed);
    // An empty report path in the result has to mean that no report exists on the disk, and a
    // filled one that it does.
    EXPECT_EQ(disk.exists("/r/duplicate_report.csv"), !c.result.report_path.empty());
  }
}

// b.txt shares a bucket with a.txt but is gone by the output stage, so a.txt ends up alone and
// there are no duplicates. d.txt has the same text as c.txt, but its failed fingerprint gives it a
// bucket of its own. Only d.txt counts as a failure; the vanished file does not.
TEST(TextRule, LeavesOutVanishedFilesAndKeepsFilesWhoseFingerprintFailed) {
  FakeFileSystem disk;
  disk.add_file("/r/src/a.txt", "t");
  disk.add_file("/r/src/b.txt", "t ");
  disk.add_file("/r/src/c.txt", "u");
  disk.add_file("/r/src/d.txt", "u");
  Harness h;
  TextExtractor text = fake_text_of(disk);
  const Env env{disk, [&](const std::string& path) -> std::optional<std::string> {
                  // d.txt is the last file listed, so b.txt has already been read and put into a
                  // bucket when it disappears.
                  if (path == "/r/src/d.txt") {
                    disk.remove_file("/r/src/b.txt");  // vanishes before the output stage
                    throw std::runtime_error("boom");
                  }
                  return text(path);
                }};
  const RunResult r = dedupe_process_text_only(h.params("/r", "move", disk.files()), env);

  EXPECT_EQ(as_written(r), (RunResult{4, 0, "/r/duplicate_report.csv"}));
  // Three buckets remain with one member each, so the output count stops at 3 of 4.
  EXPECT_EQ(h.lines(), (std::vector<std::string>{
                           "[阶段1-文本] 正在扫描文件，共 4 个…",
                           "[阶段1-文本] 计算文本指纹失败：/r/src/d.txt (boom)",
                           "[阶段1-文本] 已扫描 4/4 个文件…",
                           "✅ 已生成报告：/r/duplicate_report.csv",
                           "🎉 仅按文本内容去重完成：处理 4 个文件，发现重复 0 个；耗时 Ts",
                           "⚠️ 有 1 个文件处理失败，详见上方日志。",
                       }));
  std::vector<std::string> placed = disk.files();
  std::erase_if(placed, [](const std::string& f) { return f.rfind("/r/out/", 0) != 0; });
  EXPECT_EQ(placed, (std::vector<std::string>{"/r/out/a.txt", "/r/out/c.txt", "/r/out/d.txt"}));
}

// A folder that can be listed but not entered: its files are there, only not to be looked at.
// Every rule gives each its failure line and counts it; none takes them for vanished files.
TEST(EveryRule, CountsFilesThatCannotBeLookedAtAsFailures) {
  // The names are held as std::string so that the comparisons below look at characters, not at
  // pointers.
  for (const std::string rule : {"text", "content", "name"}) {
    SCOPED_TRACE(rule);
    FakeFileSystem disk;
    disk.add_file("/r/src/a.txt", "t");
    disk.add_file("/r/src/locked/c.txt", "u");
    disk.add_file("/r/src/locked/d.txt", "u");
    disk.add_file("/r/src/locked/e.txt", "v");
    // The failure is set on the folder and hits the three files below it. c.txt and d.txt have
    // equal contents, so the zero duplicates expected below also show that files which cannot be
    // looked at are not matched with each other.
    disk.fail(FsOp::look, "/r/src/locked");
    Harness h;
    const RunParams p = h.params("/r", "move", disk.files());
    const Env env{disk, fake_text_of(disk)};
    const RunResult r = rule == "text"      ? dedupe_process_text_only(p, env)
                        : rule == "content" ? dedupe_process(p, env)
                                            : dedupe_process_by_name(p, env);
    EXPECT_EQ(r.duplicates, 0u);
    const std::vector<std::string> lines = h.lines();
    for (const char* locked : {"/r/src/locked/c.txt", "/r/src/locked/d.txt", "/r/src/locked/e.txt"}) {
      // One line each: its failure, or the content rule's line for a file it skips.
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& l) {
                                return l.find(locked) != std::string::npos &&
                                       l.find("Permission denied") != std::string::npos;
                              }),
                1)
          << locked;
      EXPECT_NO_THROW(disk.content(locked));  // still there, only not to be looked at
    }
    // The summary comes last and counts the three locked files, while a.txt beside them is still
    // put in its place.
    EXPECT_EQ(lines.back(), "⚠️ 有 3 个文件处理失败，详见上方日志。");
    EXPECT_TRUE(disk.exists("/r/out/a.txt"));
  }
}

// a.txt keeps b.txt as its duplicate and c.txt is alone, and neither a.txt nor c.txt can be opened
// for copying. The failure of a keeper with duplicates carries the extra mark in its line, that of
// a lone file does not, and b.txt is counted as a duplicate all the same.
TEST(TextRule, KeeperFailureOfAGroupSaysKeptAndItsDuplicatesStillGo) {
  FakeFileSystem disk;
  disk.add_file("/r/src/a.txt", "t");
  disk.add_file("/r/src/b.txt", "t ");
  disk.add_file("/r/src/c.txt", "u");
  disk.fail(FsOp::open, "/r/src/a.txt");
  disk.fail(FsOp::open, "/r/src/c.txt");
  Harness h;
  const RunResult r =
      dedupe_process_text_only(h.params("/r", "copy", disk.files()), Env{disk, fake_text_of(disk)});

  EXPECT_EQ(as_written(r), (RunResult{3, 1, "/r/duplicate_report.csv"}));
  const auto lines = h.lines();
  ASSERT_EQ(lines.size(), 8u);
  // Compared up to the opening bracket only, which leaves the wording of the error itself open.
  EXPECT_EQ(lines[2].rfind("[阶段2-文本] 复制/移动失败(保留): /r/src/a.txt -> /r/out/a.txt (", 0),
            0u);
  EXPECT_EQ(lines[3].rfind("[阶段2-文本] 复制/移动失败: /r/src/c.txt -> /r/out/c.txt (", 0), 0u);
  EXPECT_EQ(lines[7], "⚠️ 有 2 个文件处理失败，详见上方日志。");
  // The row still names the place a.txt was meant to have, with an empty hash column.
  EXPECT_EQ(report_rows(as_written(disk.content("/r/duplicate_report.csv"))),
            (std::vector<std::vector<std::string>>{{"", "/r/out/a.txt", "/r/src/b.txt"}}));
}

// The two files share a text, so their sizes are needed to choose the keeper. Unlike a failed
// fingerprint or copy, which is logged and counted, this error leaves the run as a FileError,
// before any report is written.
TEST(TextRule, ASizeThatCannotBeReadForOrderingEndsTheRun) {
  FakeFileSystem disk;
  disk.add_file("/r/src/a.txt", "t");
  disk.add_file("/r/src/b.txt", "t ");
  disk.fail(FsOp::size, "/r/src/b.txt");
  Harness h;
  EXPECT_THROW(
      dedupe_process_text_only(h.params("/r", "copy", disk.files()), Env{disk, fake_text_of(disk)}),
      FileError);
  EXPECT_FALSE(disk.exists("/r/duplicate_report.csv"));
}

// The scan asks the disk ahead only for the documents its threads will read, in list order and
// each once: never a file it leaves alone, such as a large archive.
TEST(TextRule, ScanReadsAheadOnlyTheDocumentsItReads) {
  class RecordingDisk : public RealFileSystem {
   public:
    // Notes the path and then passes the call on, so the real disk still decides what is returned.
    // The lock is needed because calls may come from several threads.
    std::uint64_t prefetch(const std::string& path, std::uint64_t limit) noexcept override {
      std::lock_guard lock(mutex_);
      asked_.push_back(path);
      return RealFileSystem::prefetch(path, limit);
    }
    // Returns a copy made under the lock, so the caller can walk the list without holding it.
    std::vector<std::string> asked() {
      std::lock_guard lock(mutex_);
      return asked_;
    }

   private:
    std::mutex mutex_;
    std::vector<std::string> asked_;
  } disk;
  TempDir dir;
  std::vector<std::string> files, documents;
  // The names cycle through five extensions, and documents leaves out .zip and .bin, which makes
  // 36 of the 60 files. The upper-case .PDF checks that the extension is matched regardless of
  // case. With seven different texts over twelve .txt files, some buckets must have several
  // members.
  const char* exts[] = {".txt", ".zip", ".PDF", ".docx", ".bin"};
  for (int i = 0; i < 60; ++i) {
    files.push_back(dir.write("src/f" + std::to_string(i) + exts[i % 5],
                              "text " + std::to_string(i % 7)));
    if (i % 5 != 1 && i % 5 != 4) documents.push_back(files.back());
  }
  Harness h;
  // Slow extraction, so that reading ahead gets ahead of the scan.
  const auto slow_text = [](const std::string& path) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return doctext::extract_text(path);
  };
  // Copies the paths out of the buckets, which hold pointers, so two scans can be compared by
  // value after each scan result is gone.
  const auto buckets_of = [&](std::size_t threads) {
    std::vector<std::vector<std::string>> out;
    const auto scan = scan_text_buckets(files, h.params(dir.path(), "copy", files),
                                        Env{disk, slow_text, threads});
    for (const auto& b : scan.buckets) {
      out.emplace_back();
      for (const std::string* path : b.paths) out.back().push_back(*path);
    }
    return out;
  };
  // The thread count must change neither the buckets nor their order. Both scans write to the same
  // log, so the order check below also fails if the second scan asks again for a document the
  // first one asked for.
  EXPECT_EQ(buckets_of(3), buckets_of(1));
  const std::vector<std::string> asked = disk.asked();
  if (io_threads(3) == 0) {  // no thread reads ahead where the disk takes no hint
    EXPECT_TRUE(asked.empty());
    return;
  }
  ASSERT_FALSE(asked.empty());
  // Each search starts just past the previous hit. With documents f0, f2, f3, asking for f0 then
  // f3 passes, while f3 then f2, or f2 twice, finds nothing. Documents may go unasked, but the
  // order may not be broken.
  auto next = documents.begin();  // asked must be a subsequence of the documents
  for (const std::string& a : asked) {
    next = std::find(next, documents.end(), a);
    ASSERT_NE(next, documents.end()) << a << " was read ahead out of turn or is no document";
    ++next;
  }
}

TEST(TextRule, InputOrderDoesNotChangeTheGroups) {
  FakeFileSystem disk;
  std::vector<std::string> files;
  // Normalised, these are three spellings of alpha, two of bravo, a separate Alpha and two without
  // text. Their lengths differ within a text, so the keeper depends on size as well as on path.
  const char* pool[] = {"alpha", "alpha ", "\nalpha", "bravo", "", "Alpha", "bravo\r\n", " "};
  const char* exts[] = {".txt", ".bin", ".txt", ".txt"};
  for (int i = 0; i < 40; ++i) {
    files.push_back("/r/src/d" + std::to_string(i % 3) + "/F" + std::to_string(i) + exts[i % 4]);
    // 5 and 8 have no common factor, so eight files in a row use each text once, and the 40 files
    // use each five times.
    disk.add_file(files.back(), pool[(i * 5) % 8]);
  }
  Harness h;
  const Env env{disk, fake_text_of(disk)};
  const auto groups_of = [&](const std::vector<std::string>& order) {
    std::vector<Group> groups = form_groups(Rule::text, h.params("/r", "copy", order), env).value();
    for (Group& g : groups) {
      g.keepers = as_written(std::move(g.keepers));
      g.duplicates = as_written(std::move(g.duplicates));
    }
    return as_sets(groups);
  };
  const auto expected = groups_of(files);
  std::vector<std::string> reversed(files.rbegin(), files.rend());
  std::vector<std::string> shuffled = files;
  // The fixed seed gives the same order on each run, so a failure can be repeated.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  EXPECT_EQ(groups_of(reversed), expected);
  EXPECT_EQ(groups_of(shuffled), expected);
  std::vector<std::string> walked;  // src_dir walked, as a run without a list does
  // Passing nullopt instead of a list makes RunFiles walk the source folder. next() gives a null
  // pointer at the end, and the paths are copied into a list that can be grouped like the others.
  RunFiles walk(h.params("/r", "copy", std::nullopt), env);
  while (const std::string* f = walk.next()) walked.push_back(*f);
  EXPECT_EQ(walked.size(), files.size());
  EXPECT_EQ(groups_of(walked), expected);
  // Fewer groups than files proves that something was merged; without it, grouping that merged
  // nothing would pass every order check above.
  EXPECT_LT(expected.size(), files.size());
}

}  // namespace
}  // namespace dedup::engine
