// TextMemo: copies of a document (one extension, the same bytes) share one fingerprint, computed
// once even when several threads ask at the same time; anything else is computed on its own.
#include "engine/text_memo.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using testing::FakeFileSystem;
using testing::FsOp;
using testing::TempDir;

// A fingerprint that names the file it was computed for, counting its calls per path and keeping
// the bytes it was handed ("-" for none).
struct NamingFingerprint {
  std::map<std::string, int> calls;
  std::map<std::string, std::string> bytes;
  TextFingerprint operator()(const std::string& path, const std::string* read) {
    ++calls[path];
    bytes[path] = read ? *read : "-";
    return "of " + path;
  }
};

TEST(TextMemo, CopiesOfOneDocumentShareTheFirstFingerprint) {
  FakeFileSystem fs;
  fs.add_file("/a.docx", "same");
  fs.add_file("/b.DOCX", "same");   // the extension's case does not matter
  fs.add_file("/c.pdf", "same");    // another kind: its text may differ
  fs.add_file("/d.docx", "othr");   // other bytes
  fs.add_file("/e.bin", "same");    // not a document
  fs.add_file("/f.docx", "same!");  // above the size limit below
  fs.add_file("/g.docx", "same!");
  fs.add_file("/h.docx", "same");  // cannot be opened here
  fs.fail(FsOp::open, "/h.docx");
  fs.add_folder("/dir.docx");      // not a file
  fs.add_file("/t1.txt", "same");  // plain text: decoded again rather than remembered
  fs.add_file("/t2.txt", "same");
  NamingFingerprint fp;
  TextMemo memo(fs, 4);
  auto get = [&](const std::string& path) {
    return memo.get(path, [&](const std::string& p, const std::string* b) { return fp(p, b); });
  };
  const std::map<std::string, std::string> expected = {
      {"/a.docx", "of /a.docx"},       {"/b.DOCX", "of /a.docx"}, {"/c.pdf", "of /c.pdf"},
      {"/d.docx", "of /d.docx"},       {"/e.bin", "of /e.bin"},   {"/f.docx", "of /f.docx"},
      {"/g.docx", "of /g.docx"},       {"/h.docx", "of /h.docx"}, {"/dir.docx", "of /dir.docx"},
      {"/gone.docx", "of /gone.docx"}, {"/t1.txt", "of /t1.txt"}, {"/t2.txt", "of /t2.txt"},
  };
  for (const auto& [path, fingerprint] : expected) EXPECT_EQ(get(path), fingerprint) << path;
  // Asked again, a copy still gets the first copy's fingerprint, without computing anything.
  EXPECT_EQ(get("/b.DOCX"), "of /a.docx");
  EXPECT_EQ(fp.calls.count("/b.DOCX"), 0u);
  EXPECT_EQ(fp.calls["/a.docx"], 1);
  // The bytes read to recognise copies go with the document; the others read their own.
  const std::map<std::string, std::string> handed = {
      {"/a.docx", "same"}, {"/c.pdf", "same"}, {"/d.docx", "othr"}, {"/e.bin", "-"},
      {"/f.docx", "-"},    {"/g.docx", "-"},   {"/h.docx", "-"},    {"/dir.docx", "-"},
      {"/gone.docx", "-"}, {"/t1.txt", "-"},   {"/t2.txt", "-"},
  };
  EXPECT_EQ(fp.bytes, handed);
}

TEST(TextMemo, NoTextIsSharedToo) {
  FakeFileSystem fs;
  fs.add_file("/scan1.pdf", "%PDF image only");
  fs.add_file("/scan2.pdf", "%PDF image only");
  TextMemo memo(fs);
  int calls = 0;
  auto none = [&](const std::string&, const std::string*) -> TextFingerprint {
    ++calls;
    return std::nullopt;
  };
  EXPECT_EQ(memo.get("/scan1.pdf", none), std::nullopt);
  EXPECT_EQ(memo.get("/scan2.pdf", none), std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST(TextMemo, AFailureIsNotSharedWithTheNextCopy) {
  FakeFileSystem fs;
  fs.add_file("/a.docx", "zip");
  fs.add_file("/b.docx", "zip");
  TextMemo memo(fs);
  auto fails_for_a = [](const std::string& path, const std::string*) -> TextFingerprint {
    if (path == "/a.docx") throw std::runtime_error("broken " + path);
    return "of " + path;
  };
  EXPECT_THROW(memo.get("/a.docx", fails_for_a), std::runtime_error);
  EXPECT_EQ(memo.get("/b.docx", fails_for_a), "of /b.docx");
}

#ifndef _WIN32  // no FIFOs in a Windows folder
TEST(TextMemo, AFifoIsNotOpened) {
  TempDir dir;
  const std::string fifo = dir.at("pipe.docx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TextMemo memo(real_file_system());
  // Opening the FIFO would block this test until its timeout.
  EXPECT_EQ(memo.get(fifo, [](const std::string&, const std::string* bytes) -> TextFingerprint {
    return bytes ? "read" : "fifo";
  }),
            "fifo");
}
#endif

TEST(TextMemo, ThreadsAskingForCopiesAtOnceComputeOnce) {
  TempDir dir;
  std::vector<std::string> copies;
  for (int i = 0; i < 64; ++i) {
    copies.push_back(dir.write("copy" + std::to_string(i) + ".docx", "x"));
  }
  for (int round = 0; round < 5; ++round) {
    TextMemo memo(real_file_system());
    std::atomic<int> calls{0};
    // The text is computed only once every thread is about to ask: each then either waits for it
    // or, were the memo to let it, computes it a second time.
    std::latch all_asking(8);
    auto slow = [&](const std::string&, const std::string*) -> TextFingerprint {
      ++calls;
      all_asking.wait();
      return "text";
    };
    std::atomic<std::size_t> next{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        all_asking.count_down();
        for (std::size_t i; (i = next++) < copies.size();) {
          if (memo.get(copies[i], slow) != "text") ++wrong;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(wrong, 0);
  }
}

TEST(TextMemo, ACopyMetWhileItsClassIsComputedIsAnsweredAtOnceAndSettledLater) {
  TempDir dir;
  const std::string a = dir.write("a.docx", "same");
  const std::string b = dir.write("b.docx", "same");
  const std::string c = dir.write("c.docx", "same");
  for (const bool first_throws : {false, true}) {
    SCOPED_TRACE(first_throws ? "computing the class throws" : "the class is computed");
    TextMemo memo(real_file_system());
    std::promise<void> started;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::string> calls;  // path, and whether it was handed bytes
    const auto fp = [&](const std::string& path, const std::string* bytes) -> TextFingerprint {
      {
        std::lock_guard lock(mutex);
        calls.push_back(path + (bytes ? " with bytes" : " by path"));
      }
      if (path == a) {
        started.set_value();
        released.wait();
        if (first_throws) throw std::runtime_error("broken");
      }
      return "of " + path;
    };
    std::thread first([&] {
      try {
        memo.get(a, fp);
      } catch (const std::runtime_error&) {
      }
    });
    started.get_future().wait();
    auto copy = std::async(std::launch::async, [&] { return memo.lookup(b, fp); });
    const bool at_once = copy.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    first.join();
    ASSERT_TRUE(at_once) << "lookup waited for the other thread's text";
    const TextMemo::Answer answer = copy.get();
    EXPECT_NE(answer.pending, nullptr);
    EXPECT_EQ(memo.settle(b, answer, fp), first_throws ? "of " + b : "of " + a);
    // Once settled, a further copy is answered from the class, or computes its own after a throw.
    const TextMemo::Answer later = memo.lookup(c, fp);
    EXPECT_EQ(later.pending, nullptr);
    EXPECT_EQ(later.fingerprint, first_throws ? "of " + c : "of " + a);
    const std::vector<std::string> expected =
        first_throws ? std::vector<std::string>{a + " with bytes", b + " by path", c + " with bytes"}
                     : std::vector<std::string>{a + " with bytes"};
    EXPECT_EQ(calls, expected);
  }
}

}  // namespace
}  // namespace dedup::engine
