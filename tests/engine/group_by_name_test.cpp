// Tests of the name-variant rule: the name normaliser, the keeper choice and whole runs on disk.
#include "engine/group_by_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/md5.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/rule_harness.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using name_rule::group_by_name;
using name_rule::split_name_variant;
using name_rule::VariantNumber;

TEST(SplitNameVariant, RemovesCopySuffixesAsTheThreePatternsDo) {
  // base is expected even for names that are no variants, as it may differ from the name: " a.txt"
  // has the base "a.txt" because its stem is stripped.
  struct Case {
    std::string name;
    std::string base;
    bool is_variant;
    const char* num;  // nullptr: no number collected
  };
  // A long run of blanks has to be handled both where it belongs to the suffix, and goes with it,
  // and where it stands inside the base, and stays untouched.
  const std::string blanks(300, ' ');
  // Suffixes come off the end of the stem one per pass. In a(1)(2)(3)(4)(5) the passes take 5, 4,
  // 3 and 2, so (1) stays in the base and 2 is the smallest number collected. Digits of other
  // scripts become ASCII and leading zeros go, but one zero remains for a value of zero: 01 gives
  // 1 and 000 gives 0. Numbers are kept as digits, so their length has no 64-bit limit.
  const Case cases[] = {
      {"a.txt", "a.txt", false, nullptr},
      {"a(1).txt", "a.txt", true, "1"},
      {"a - 副本.txt", "a.txt", true, nullptr},
      {"报告 - 副本 (2).docx", "报告.docx", true, "2"},  // layered: number first, then the word
      {"a(1) copy.txt", "a.txt", true, "1"},
      {"a(3)(1)(2).txt", "a.txt", true, "1"},           // the smallest number wins
      {"a(1)(2)(3)(4)(5).txt", "a(1).txt", true, "2"},  // four passes at most
      {"报告 复制(3).docx", "报告.docx", true, "3"},
      {"报告_copy2.docx", "报告.docx", true, "2"},
      {"报告(副本).docx", "报告.docx", true, nullptr},
      {"报告（拷贝） 7.docx", "报告.docx", true, "7"},
      {"a COPY.txt", "a.txt", true, nullptr},
      {"a cOpy.txt", "a cOpy.txt", false, nullptr},  // tags are case-sensitive
      {"Scopy.txt", "S.txt", true, nullptr},         // no separator needed before a tag
      {"copy.txt", "copy.txt", false, nullptr},      // the base must be non-empty
      {"(1).txt", "(1).txt", false, nullptr},
      {"如何复制.docx", "如何.docx", true, nullptr},
      {"报告（１）.txt", "报告.txt", true, "1"},     // full-width digit
      {"a(\u0661\u0662).txt", "a.txt", true, "12"},  // Arabic-Indic digits
      {"a(01).txt", "a.txt", true, "1"},
      {"a(000).txt", "a.txt", true, "0"},
      {"a(0018446744073709551616).txt", "a.txt", true, "18446744073709551616"},
      {"报告_copy_2.docx", "报告_copy_2.docx", false, nullptr},  // only white space before a number
      {"报告 copy 2.docx", "报告.docx", true, "2"},
      {"a.tar(1).gz", "a.tar.gz", true, "1"},
      {"a(1).tar.gz", "a(1).tar.gz", false, nullptr},        // only the last extension is split off
      {"报告 – 副本.docx", "报告 –.docx", true, nullptr},    // en dash is no separator
      {"报告 － 副本.docx", "报告 －.docx", true, nullptr},  // nor is the full-width hyphen
      {"a-\t-copy.txt", "a-.txt", true, nullptr},            // separators form one run among blanks
      {"a _-_ copy.txt", "a.txt", true, nullptr},
      {"报告\u3000(2).txt", "报告.txt", true, "2"},          // ideographic space is white space
      {"a\u00A0-\u00A0副本.txt", "a.txt", true, nullptr},    // so is the no-break space
      {"a(1)\u200B.txt", "a(1)\u200B.txt", false, nullptr},  // zero-width space is not
      {"a\u200B(1).txt", "a\u200B.txt", true, "1"},
      {"  a(1)  .txt", "a.txt", true, "1"},  // the stem is stripped first
      {" a.txt", "a.txt", false, nullptr},
      {"a(1）.txt", "a.txt", true, "1"},  // brackets of either width pair
      {"a（ copy)2.txt", "a.txt", true, "2"},
      {"a\n(1).txt", "a.txt", true, "1"},  // a line feed may stand in the suffix's white space
      {"a\nb(1).txt", "a\nb(1).txt", false, nullptr},  // but never in the base
      {"notes(2)", "notes", true, "2"},
      {"a\xFF(1).txt", "a\xFF.txt", true, "1"},  // a byte that is not UTF-8 stays as it is
      {"a" + blanks + "副本(2).txt", "a.txt", true, "2"},
      {"a" + blanks + "b(2).txt", "a" + blanks + "b.txt", true, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = split_name_variant(c.name);
    EXPECT_EQ(v.base_name_with_ext, c.base);
    EXPECT_EQ(v.is_variant, c.is_variant);
    if (c.num == nullptr) {
      EXPECT_FALSE(v.variant_num.has_value());
    } else {
      // Asserted, not merely expected, because the next line dereferences the optional.
      ASSERT_TRUE(v.variant_num.has_value());
      EXPECT_EQ(v.variant_num->digits, c.num);
    }
  }
}

// The digits are held as text, so their order must come from the value: compared as plain strings,
// "9" would follow "10".
TEST(VariantNumber, OrdersByValueBeyondSixtyFourBits) {
  // 18446744073709551616 is 2^64, the first value that an unsigned 64-bit integer cannot hold; its
  // successor checks that the last digit still counts.
  const VariantNumber nine{"9"}, ten{"10"}, billion{"1000000000"}, huge{"18446744073709551616"},
      huge_plus{"18446744073709551617"};
  EXPECT_LT(nine, ten);
  EXPECT_LT(billion, huge);
  EXPECT_LT(huge, huge_plus);
  EXPECT_EQ(huge <=> VariantNumber{"18446744073709551616"}, std::strong_ordering::equal);
}

TEST(GroupByName, ChoosesKeepersAndDuplicatesPerGroup) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<Group> groups;
  };
  // A file whose name is no variant is kept, even beside another such file; its group's variants
  // are duplicates. Without one, the smallest number wins, and a variant without a number stands
  // at 10^9: it loses to 999999999 and beats 1000000001. On a tie the lower-cased path decides, so
  // a(01) comes before a(1) since 0 sorts before 1; if that ties too, the earlier in the list is
  // kept.
  const Case cases[] = {
      {"plain names are kept, variants go",
       {"/d/a.txt", "/d/a(1).txt", "/d/a - 副本.txt"},
       {{{"/d/a.txt"}, {"/d/a(1).txt", "/d/a - 副本.txt"}}}},
      {"the smallest number is kept",
       {"/d/a(2).txt", "/d/a（1）.txt"},
       {{{"/d/a（1）.txt"}, {"/d/a(2).txt"}}}},
      {"a number sorts before none",
       {"/d/a - 副本.txt", "/d/a(3).txt"},
       {{{"/d/a(3).txt"}, {"/d/a - 副本.txt"}}}},
      {"none counts as 10^9, below a larger number",
       {"/d/a(1000000001).txt", "/d/a - 副本.txt"},
       {{{"/d/a - 副本.txt"}, {"/d/a(1000000001).txt"}}}},
      {"none counts as 10^9, above a smaller number",
       {"/d/a - 副本.txt", "/d/a(999999999).txt"},
       {{{"/d/a(999999999).txt"}, {"/d/a - 副本.txt"}}}},
      {"numbers beyond 64 bits compare exactly",
       {"/d/a(18446744073709551616).txt", "/d/a(18446744073709551615).txt"},
       {{{"/d/a(18446744073709551615).txt"}, {"/d/a(18446744073709551616).txt"}}}},
      {"equal numbers: the lower-cased path decides",
       {"/d/a(1).txt", "/d/a(01).txt"},
       {{{"/d/a(01).txt"}, {"/d/a(1).txt"}}}},
      {"paths equal in lower case keep list order",
       {"/d/a copy.txt", "/d/a COPY.txt"},
       {{{"/d/a copy.txt"}, {"/d/a COPY.txt"}}}},
      {"a lone variant is kept", {"/d/a(5).txt"}, {{{"/d/a(5).txt"}, {}}}},
      {"two plain names that normalise alike are both kept",
       {"/d/a.txt", "/d/ a.txt", "/d/a(1).txt"},
       {{{"/d/a.txt", "/d/ a.txt"}, {"/d/a(1).txt"}}}},
      {"other folder, other group",
       {"/X/a.txt", "/Y/a(1).txt"},
       {{{"/X/a.txt"}, {}}, {{"/Y/a(1).txt"}, {}}}},
      {"letter case of name and extension counts",
       {"/d/a.txt", "/d/A(1).txt", "/d/a(1).TXT"},
       {{{"/d/a.txt"}, {}}, {{"/d/A(1).txt"}, {}}, {{"/d/a(1).TXT"}, {}}}},
      {"groups in order of their first member",
       {"/d/b(1).txt", "/d/a.txt", "/d/b.txt", "/d/a(1).txt"},
       {{{"/d/b.txt"}, {"/d/b(1).txt"}}, {{"/d/a.txt"}, {"/d/a(1).txt"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The path style is given and not taken from the system, so these cases split folders and
    // names alike on every platform.
    const auto groups = group_by_name(c.files, PathStyle::posix);
    // Stops here on a different number of groups, as the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(groups.size(), c.groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // The comparison includes order: two keepers of one group must come in list order, as with
      // "/d/a.txt" and "/d/ a.txt".
      EXPECT_EQ(groups[i].keepers, c.groups[i].keepers);
      EXPECT_EQ(groups[i].duplicates, c.groups[i].duplicates);
    }
  }
}

TEST(GroupByName, UsesWindowsFoldersAndNames) {
  // With the Windows style the backslash separates folders on any system. The file in sub
  // therefore forms a group of its own and is kept, although its name without (1) equals that of
  // the first file.
  const auto groups = group_by_name(
      {"D:\\资料\\报告.docx", "D:\\资料\\报告 - 副本.docx", "D:\\资料\\sub\\报告(1).docx"},
      PathStyle::windows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].duplicates, std::vector<std::string>{"D:\\资料\\报告 - 副本.docx"});
  EXPECT_EQ(groups[1].keepers, std::vector<std::string>{"D:\\资料\\sub\\报告(1).docx"});
}

// A real temporary tree: src/ holds three name groups, listed in this order.
const std::vector<std::pair<std::string, std::string>> sources = {
    {"src/a.txt", "A"},         {"src/a(1).txt", "A1"},       {"src/a - 副本.txt", "A2"},
    {"src/sub/b(2).txt", "B2"}, {"src/sub/b（1）.txt", "B1"}, {"src/如何.docx", "R"},
    {"src/如何复制.docx", "R2"}};

// Holds a fresh temporary tree for each test, along with the queue, the flag and the captured log
// that its runs use.
class NameRun : public ::testing::Test {
 protected:
  NameRun() { write_sources(); }

  void write_sources() {
    // Writes the same names and bytes again when called later, which restores sources that a move
    // or delete run took away.
    for (const auto& [rel, bytes] : sources) tmp_.write(rel, bytes);
  }

  // Lists the files explicitly, so the run does not walk src and the groups form in the order of
  // sources, which the expected report rows follow.
  RunParams params(const std::string& mode) {
    std::vector<std::string> listed;
    for (const auto& source : sources) listed.push_back(tmp_.at(source.first));
    // The mode is dereferenced without a check, so the name passed in must be one that parse_mode
    // knows. The report folder is the temporary folder itself, beside src, out and rep.
    return RunParams{.src_dir = tmp_.at("src"),
                     .out_dir = tmp_.at("out"),
                     .repeat_dir = tmp_.at("rep"),
                     .report_dir = tmp_.path(),
                     .op_mode = *parse_mode(mode),
                     .qlog = qlog_,
                     .stop_flag = stop_,
                     .files_list = listed};
  }

  // Every file below the temporary folder but the report: relative path -> bytes.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files = testing::tree(tmp_.path());
    // The report contains the temporary folder's own paths, so it is left out here and read
    // separately where a test needs it.
    files.erase(REPORT_NAME);
    return files;
  }

  std::string report_path() const { return tmp_.at(REPORT_NAME); }

  // The order of the members matters: log_ is built from qlog_, so the queue must be declared
  // before it, and it then also outlives the capture.
  testing::TempDir tmp_;
  LogQueue qlog_;
  StopFlag stop_;
  testing::LogCapture log_{qlog_};
};

TEST_F(NameRun, PlacesKeepersDisposesOfVariantsAndReportsThemInEveryMode) {
  struct Case {
    std::string mode;
    bool sources_stay;
    bool duplicates_collected;
  };
  for (const Case& c :
       {Case{"copy", true, true}, Case{"move", false, true}, Case{"delete", false, false}}) {
    SCOPED_TRACE(c.mode);
    // The modes share one tree. The last mode's output and duplicates go and the sources come
    // back, but its report stays, and the next run must still return the same report path.
    std::filesystem::remove_all(tmp_.at("out"));
    std::filesystem::remove_all(tmp_.at("rep"));
    write_sources();
    // The capture goes on growing over the three modes, so this mark separates the lines of the
    // current one.
    const std::size_t logged_before = log_.lines().size();

    const RunResult result = dedupe_process_by_name(params(c.mode));

    EXPECT_EQ(result, (RunResult{3, 4, report_path()}));
    // Keepers retain their own names and their folder below src: b（1）.txt wins its group by the
    // smaller number and is not renamed to b.txt.
    std::map<std::string, std::string> expected = {
        {"out/a.txt", "A"}, {"out/sub/b（1）.txt", "B1"}, {"out/如何.docx", "R"}};
    if (c.sources_stay) expected.insert(sources.begin(), sources.end());
    if (c.duplicates_collected) {
      // Duplicates are collected in one flat folder: src/sub/b(2).txt becomes rep/b(2).txt,
      // without the sub that the output side preserves.
      expected.insert({{"rep/a(1).txt", "A1"},
                       {"rep/a - 副本.txt", "A2"},
                       {"rep/b(2).txt", "B2"},
                       {"rep/如何复制.docx", "R2"}});
    }
    EXPECT_EQ(tree(), expected);
    // The tree holds files only and would not show an empty folder, so the folder is checked by
    // itself: delete mode must not create it.
    EXPECT_EQ(std::filesystem::exists(tmp_.at("rep")), c.duplicates_collected);

    const std::string out_a = tmp_.at("out/a.txt"), out_b = tmp_.at("out/sub/b（1）.txt"),
                      out_r = tmp_.at("out/如何.docx");
    // The digest is of the keeper's bytes, and the duplicates beside it hold other bytes (A1 and
    // A2 against A): this rule groups by name and does not compare contents. The report starts
    // with a UTF-8 byte order mark and ends its lines with CR LF.
    EXPECT_EQ(tmp_.read(REPORT_NAME),
              "\xEF\xBB\xBF"
              "group_hash(内容哈希),保留文件(已放到输出),重复源文件(原路径)\r\n" +
                  md5_bytes("A") + "," + out_a + "," + tmp_.at("src/a(1).txt") + "\r\n" +
                  md5_bytes("A") + "," + out_a + "," + tmp_.at("src/a - 副本.txt") + "\r\n" +
                  md5_bytes("B1") + "," + out_b + "," + tmp_.at("src/sub/b(2).txt") + "\r\n" +
                  md5_bytes("R") + "," + out_r + "," + tmp_.at("src/如何复制.docx") + "\r\n");

    // The range is built from two calls to lines(), so both must refer to the same container.
    const std::vector<std::string> lines(log_.lines().begin() + logged_before, log_.lines().end());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[按名称去重] 共形成 3 个名字分组");
    EXPECT_EQ(lines[1], "✅ 已生成报告：" + report_path());
    // The elapsed time varies from run to run, so the line is checked up to the number and, below,
    // for its closing s.
    EXPECT_EQ(lines[2].rfind("🎉 按名称去重完成：处理 3 个文件，发现重复 4 个；耗时 ", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[2].back(), 's');
  }
}

TEST_F(NameRun, StopBeforeTheFirstGroupEndsWithoutReport) {
  // The flag is set before the run begins. As the files are given in a list, there is no scan to
  // break off: the groups are still formed and logged, and the stop is noticed before the first of
  // them is handled.
  stop_.set();
  const RunResult result = dedupe_process_by_name(params("move"));

  EXPECT_EQ(result, RunResult{});
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"[按名称去重] 共形成 3 个名字分组",
                                      "⚠️ 已停止（按名称去重-处理阶段）"}));
  EXPECT_FALSE(std::filesystem::exists(report_path()));
  EXPECT_EQ(tree().size(), sources.size());  // every source where it was, nothing placed
  // The output folder already exists at this point, so a stopped run can leave it behind empty.
  EXPECT_TRUE(std::filesystem::is_directory(tmp_.at("out")));
}

TEST_F(NameRun, FailedDuplicateIsLoggedAndLeftOutOfTheReport) {
  // A file where the duplicates folder must be: the copy into it fails per file.
  tmp_.write("rep", "not a folder");
  const RunResult result = dedupe_process_by_name(params("copy"));

  // Keepers go to the output folder and are not touched by the blocked duplicates folder, so three
  // are placed while no duplicate is counted.
  EXPECT_EQ(result.processed, 3u);
  EXPECT_EQ(result.duplicates, 0u);
  const auto& lines = log_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("[按名称去重] 处理重复失败: " + tmp_.at("src/a(1).txt") + " -> " +
                               tmp_.at("rep/a(1).txt") + " (",
                           0),
            0u)
      << lines[1];
}

// Walking src_dir (no file list) under an extension filter, on the in-memory disk.
TEST(NameRunWalk, WalksTheSourceLogsEveryHundredthFileAndStopsWhileScanning) {
  testing::FakeFileSystem fs;
  // 205 plain names and f0(1).txt make 206 files after filtering, enough for progress lines at 100
  // and 200. f0(1) joins the group of f0, so 205 groups remain.
  for (int i = 0; i < 205; ++i) fs.add_file("/src/f" + std::to_string(i) + ".txt", "x");
  fs.add_file("/src/f0(1).txt", "x");
  fs.add_file("/src/f0(2).pdf", "x");  // filtered out
  // The extractor is null: the name rule has to work without reading any document's text.
  const Env env{fs, nullptr};

  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    LogQueue qlog;
    StopFlag flag;
    if (stop) flag.set();
    testing::LogCapture log(qlog);
    // files_list is left out, which is what makes the run walk src_dir under the extension filter.
    // The flag's value ends the folder names, giving /out0 and /rep0, then /out1 and /rep1, so the
    // two passes on one disk do not meet.
    const RunParams p{.src_dir = "/src",
                      .out_dir = "/out" + std::to_string(stop),
                      .repeat_dir = "/rep" + std::to_string(stop),
                      .report_dir = "/",
                      .allowed_exts = ExtSet{".txt"},
                      .op_mode = Mode::copy,
                      .qlog = qlog,
                      .stop_flag = flag};
    const RunResult result = dedupe_process_by_name(p, env);
    if (stop) {
      EXPECT_EQ(result, RunResult{});
      // A stop during the scan comes before any grouping, so the line with the number of groups is
      // missing, unlike a stop with a given file list.
      EXPECT_EQ(log.lines(),
                std::vector<std::string>{"⚠️ 已停止（按名称去重-扫描阶段）"});
      continue;
    }
    // f0(1).txt is the one duplicate. f0(2).pdf adds to neither number, having been dropped by the
    // filter during the walk.
    EXPECT_EQ(result, (RunResult{205, 1, "/duplicate_report.csv"}));
    ASSERT_GE(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], "[扫描] 已发现 100 个文件 ...");
    EXPECT_EQ(log.lines()[1], "[扫描] 已发现 200 个文件 ...");
    EXPECT_EQ(log.lines()[2], "[按名称去重] 共形成 205 个名字分组");
    EXPECT_EQ(fs.content("/rep0/f0(1).txt"), "x");
  }
}

}  // namespace
}  // namespace dedup::engine
