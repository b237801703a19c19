// Tests for the duplicate report: exact bytes, grouping order, quoting, digests and failures.
#include "engine/report_csv.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/md5.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/log_capture.h"

namespace dedup::engine {
namespace {

using testing::as_written;
using testing::FakeFileSystem;
using testing::FsOp;
using testing::LogCapture;

// The exact start of a report: the three bytes of the UTF-8 byte-order mark, the column names and
// a CRLF. Tests compare whole files with it, and also put it at the head of files that stand for
// earlier reports.
const std::string kHeader =
    "\xEF\xBB\xBF"
    "group_hash(内容哈希),保留文件(已放到输出),重复源文件(原路径)\r\n";

// A comma, a double quote, a line feed or a carriage return puts the field in quotes, and each
// quote inside is doubled, so a lone quote becomes four. Spaces, backslashes, semicolons, single
// quotes and Chinese text alone do not.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"", ""},
      {"D:\\资料\\报告 最终.docx", "D:\\资料\\报告 最终.docx"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"中,文", "\"中,文\""},
      {"semi;colon 'single'", "semi;colon 'single'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csv_field(c.text), c.field);
  }
}

// With no pairs a report is still written. The old file is longer than the new one, so any of its
// bytes left behind the header would make the comparison fail.
TEST(WriteReport, NoDuplicatesGiveExactlyTheHeaderOverAnyEarlierReport) {
  FakeFileSystem fs;
  fs.add_file("/rep/duplicate_report.csv", kHeader + "an earlier,longer,report that must go\r\n");
  LogQueue q;
  LogCapture log(q);
  EXPECT_EQ(as_written(write_report({}, "/rep", q, fs)), "/rep/duplicate_report.csv");
  EXPECT_EQ(fs.content("/rep/duplicate_report.csv"), kHeader);
  EXPECT_EQ(as_written(log.lines()),
            std::vector<std::string>{"✅ 已生成报告：/rep/duplicate_report.csv"});
}

// The report replaces only an earlier report that stood at its path when the run began; a file of
// the user's, or one the run placed there, stays, and the report takes the next free name.
TEST(WriteReport, ReplacesOnlyAnEarlierReportAndOtherwiseTakesTheNextFreeName) {
  const std::string earlier = kHeader + "d41d8cd98f00b204e9800998ecf8427e,/out/k.txt,/src/d.txt\r\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> there;  // before the run
    std::vector<std::pair<std::string, std::string>> placed;  // by the run, after it began
    const char* written;                                      // where the report goes
  };
  const Case cases[] = {
      {"nothing there", {}, {}, "/rep/duplicate_report.csv"},
      {"an earlier report", {{"duplicate_report.csv", earlier}}, {}, "/rep/duplicate_report.csv"},
      {"the user's own file", {{"duplicate_report.csv", "my own csv"}}, {}, "/rep/duplicate_report(1).csv"},
      {"the user's files, (1) taken too",
       {{"duplicate_report.csv", "my own csv"}, {"duplicate_report(1).csv", "mine too"}},
       {},
       "/rep/duplicate_report(2).csv"},
      {"an earlier report the run placed", {}, {{"duplicate_report.csv", earlier}}, "/rep/duplicate_report(1).csv"},
      {"an earlier report the run replaced", {{"duplicate_report.csv", earlier}},
       {{"duplicate_report.csv", earlier}}, "/rep/duplicate_report(1).csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.add_folder("/rep");
    for (const auto& [name, bytes] : c.there) fs.add_file("/rep/" + name, bytes);
    // Must be taken after the files of there exist and before those of placed are written. The
    // placed reports have the same bytes as an earlier one, so content alone cannot tell
    // write_report which it may replace.
    const std::optional<FileState> at_start = report_state_at_start("/rep", fs);
    for (const auto& [name, bytes] : c.placed) {
      // The old file is removed and a new one added, as when a run replaces it. In the last row
      // the path and bytes are then the same as at the start, yet the report must go to (1).
      if (fs.exists("/rep/" + name)) fs.remove_file("/rep/" + name);
      fs.add_file("/rep/" + name, bytes);
    }
    LogQueue q;
    LogCapture log(q);
    EXPECT_EQ(as_written(write_report({}, "/rep", q, fs, nullptr, {}, REPORT_NAME, &at_start)),
              c.written);
    EXPECT_EQ(fs.content(c.written), kHeader);
    // Where the run placed files, those are what must survive, since in the last row they took the
    // place of the ones in there. In the other rows the files in there must survive.
    for (const auto& [name, bytes] : c.placed.empty() ? c.there : c.placed) {
      // The path the report itself took is skipped: in the row with an earlier report that file
      // now holds just the header.
      if ("/rep/" + name != c.written) {
        EXPECT_EQ(fs.content("/rep/" + name), bytes) << name;
      }
    }
    const std::vector<std::string> lines = as_written(log.lines());
    // Stops the test here if nothing was logged, because front() and back() below need at least
    // one line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string("✅ 已生成报告：") + c.written);
    // A report moved to another name logs a warning before the success line, naming both the new
    // path and the file left alone.
    if (std::string(c.written) != "/rep/duplicate_report.csv") {
      EXPECT_EQ(lines.front(), std::string("⚠️ 报告目录中已有同名文件，报告改存为：") + c.written +
                                   "（未覆盖：/rep/duplicate_report.csv）");
    }
  }
}

// A folder is never an earlier report, so the counter moves on to (1) even though no state from
// the start of the run is passed here.
TEST(WriteReport, AFolderAtTheReportsPathIsKeptAndTheReportWrittenBesideIt) {
  FakeFileSystem fs;
  fs.add_folder("/rep/duplicate_report.csv");
  LogQueue q;
  EXPECT_EQ(as_written(write_report({}, "/rep", q, fs)), "/rep/duplicate_report(1).csv");
  EXPECT_EQ(fs.kind("/rep/duplicate_report.csv"), FileKind::folder);
}

// The bytes FE and FF never occur in valid UTF-8, and each is written as four plain characters,
// such as \xFE. The digest shows that the kept file is still read by its real name. Only the
// second path is quoted, because of its comma, not because of the escape.
TEST(WriteReport, NamesThatAreNotUtf8AreWrittenEscaped) {
  FakeFileSystem fs;
  fs.add_file("/out/k\xFE.txt", "kept");
  LogQueue q;
  write_report({{"/out/k\xFE.txt", "/src/d\xFF,1.txt"}}, "/rep", q, fs);
  EXPECT_EQ(fs.content("/rep/duplicate_report.csv"),
            kHeader + md5_bytes("kept") + ",/out/k\\xFE.txt,\"/src/d\\xFF,1.txt\"\r\n");
}

// The pairs name k1, then k2, then k1 again, and the rows come out as k1, k1, k2: groups follow
// their first pair, and rows within a group keep the order of the pairs. The duplicates are not on
// the fake disk, so the digest can come only from the kept file.
TEST(WriteReport, GroupsByKeptFileInFirstOccurrenceOrderWithItsDigest) {
  FakeFileSystem fs;
  fs.add_file("/out/k1.txt", "first kept");
  fs.add_file("/out/k,2.txt", "second kept");
  LogQueue q;
  const DupGroups pairs{{"/out/k1.txt", "/src/d1.txt"},
                        {"/out/k,2.txt", "/src/d2.txt"},
                        {"/out/k1.txt", "/src/报告\"3\".txt"}};
  const std::string path = write_report(pairs, "/new/rep", q, fs);
  const std::string h1 = md5_bytes("first kept");
  const std::string h2 = md5_bytes("second kept");
  EXPECT_EQ(fs.content(path), kHeader + h1 + ",/out/k1.txt,/src/d1.txt\r\n" + h1 +
                                  ",/out/k1.txt,\"/src/报告\"\"3\"\".txt\"\r\n" + h2 +
                                  ",\"/out/k,2.txt\",/src/d2.txt\r\n");
}

TEST(WriteReport, DigestsReadDuringTheRunAreUsedAndTheOthersRead) {
  for (std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(threads);
    FakeFileSystem fs;
    fs.add_file("/out/k1.txt", "first kept");
    fs.add_file("/out/k2.txt", "second kept");
    LogQueue q;
    // The text is no real digest, so finding it in the report proves that it was passed through
    // rather than computed. The entry for other.txt belongs to no pair and must not add a row.
    const KnownDigests known{{"/out/k1.txt", "read earlier"}, {"/out/other.txt", "unused"}};
    // For one thread the pool has size 0 and a null pointer is passed below, so both the path
    // without a pool and the one with three workers must give the same bytes.
    WorkPool pool(threads > 1 ? threads : 0);
    const std::string path = write_report(
        {{"/out/k1.txt", "/src/d1.txt"}, {"/out/k2.txt", "/src/d2.txt"}}, "/rep", q, fs,
        pool.size() > 0 ? &pool : nullptr, known);
    EXPECT_EQ(fs.content(path), kHeader + "read earlier,/out/k1.txt,/src/d1.txt\r\n" +
                                    md5_bytes("second kept") + ",/out/k2.txt,/src/d2.txt\r\n");
    if (threads == 1) {
      EXPECT_EQ(fs.reads(), std::vector<std::string>{"/out/k2.txt"});  // k1 is not read again
    }
  }
}

// One file does not exist and the other fails while being read. Both rows stay in the report with
// an empty first field, so they begin with a comma.
TEST(WriteReport, UnreadableKeptFileLeavesTheDigestEmpty) {
  FakeFileSystem fs;
  fs.add_file("/out/broken.txt", "abc");
  fs.fail(FsOp::read, "/out/broken.txt");
  LogQueue q;
  const std::string path = write_report(
      {{"/out/missing.txt", "/src/a.txt"}, {"/out/broken.txt", "/src/b.txt"}}, "/rep", q, fs);
  EXPECT_EQ(fs.content(path),
            kHeader + ",/out/missing.txt,/src/a.txt\r\n,/out/broken.txt,/src/b.txt\r\n");
}

TEST(WriteReport, FailureToWriteIsLoggedAndGivesNoPath) {
  struct Case {
    const char* what;
    FsOp op;
    // How many bytes are accepted before the operation fails. With 3, just the byte-order mark
    // gets through, which is the content expected on disk afterwards.
    std::uint64_t after_bytes;
    std::string left_on_disk;
  };
  const Case cases[] = {{"report cannot be created", FsOp::create, 0, ""},
                        {"disk full after the byte-order mark", FsOp::write, 3, "\xEF\xBB\xBF"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs;
    fs.add_folder("/rep");
    fs.fail(c.op, "/rep/duplicate_report.csv", c.after_bytes);
    LogQueue q;
    LogCapture log(q);
    EXPECT_EQ(write_report({{"/out/k", "/src/d"}}, "/rep", q, fs), "");
    ASSERT_EQ(log.lines().size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix of the line.
    EXPECT_EQ(log.lines()[0].rfind("⚠️ 报告写入失败：", 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("/rep/duplicate_report.csv"), std::string::npos);
    // Only the failed write leaves a file to look at: the partial report stays at its path and is
    // not taken away.
    if (c.op == FsOp::write) {
      EXPECT_EQ(fs.content("/rep/duplicate_report.csv"), c.left_on_disk);
    }
  }
}

// The folder path itself is occupied by a file. This ends as a logged failure and an empty path,
// unlike a folder that cannot be created below a file, which throws.
TEST(WriteReport, FileStandingAtTheReportFolderIsAWriteFailure) {
  FakeFileSystem fs;
  fs.add_file("/rep", "not a folder");
  LogQueue q;
  LogCapture log(q);
  EXPECT_EQ(write_report({}, "/rep", q, fs), "");
  EXPECT_TRUE(log.has_line_starting("⚠️ 报告写入失败："));
  EXPECT_EQ(fs.content("/rep"), "not a folder");
}

// Here the error reaches the caller as FileError and nothing is logged, so a caller must handle
// both this exception and the empty path that other failures return.
TEST(WriteReport, ReportFolderThatCannotBeCreatedThrows) {
  FakeFileSystem fs;
  fs.add_file("/blocker", "a file where a folder must be");
  LogQueue q;
  LogCapture log(q);
  EXPECT_THROW(write_report({}, "/blocker/rep", q, fs), FileError);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace dedup::engine
