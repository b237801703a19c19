// ReadAhead: asks for the files a run will copy in order, within its window of files and bytes
// beyond the file the run has come to; and the real disk's prefetch, which must never block.
#include "engine/read_ahead.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::engine {
namespace {

using testing::TempDir;

// Records every prefetch; each file is `size` bytes long.
class RecordingFileSystem : public testing::FakeFileSystem {
 public:
  explicit RecordingFileSystem(std::uint64_t size)
      : size_of_([size](const std::string&) { return size; }) {}
  explicit RecordingFileSystem(std::function<std::uint64_t(const std::string&)> size_of)
      : size_of_(std::move(size_of)) {}
  std::uint64_t prefetch(const std::string& path, std::uint64_t limit) noexcept override {
    std::lock_guard lock(mutex_);
    asked_.push_back(path);
    limits_.push_back(limit);
    return std::min(size_of_(path), limit);
  }
  std::vector<std::uint64_t> limits() {
    std::lock_guard lock(mutex_);
    return limits_;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  /// The prefetches once `count` of them were made and the thread had time to make more.
  std::vector<std::string> asked_after(std::size_t count) {
    for (int i = 0; i < 2000 && asked().size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return asked();
  }

 private:
  std::function<std::uint64_t(const std::string&)> size_of_;
  std::mutex mutex_;
  std::vector<std::string> asked_;
  std::vector<std::uint64_t> limits_;
};

struct Paths {
  std::vector<std::string> names;
  std::vector<const std::string*> pointers;
  explicit Paths(int n, const std::string& head = "/f") {
    for (int i = 0; i < n; ++i) names.push_back(head + std::to_string(i));
    for (const std::string& name : names) pointers.push_back(&name);
  }
  std::vector<std::string> range(int from, int to) const {
    return {names.begin() + from, names.begin() + to};
  }
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ReadAhead, AsksInOrderNoFurtherThanItsWindowOfFiles) {
  const Paths paths(10);
  RecordingFileSystem fs(100);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 3, 1 << 20);
  EXPECT_EQ(fs.asked_after(3), paths.range(0, 3));
  ahead.reached(2);
  EXPECT_EQ(fs.asked_after(5), paths.range(0, 5));
  ahead.reached(10);
  EXPECT_EQ(fs.asked_after(5), paths.range(0, 5));  // the run has passed every other file
}

// A full window asks again only once a few places are free, so that the I/O thread is not woken
// for each file the run passes; a run that catches up gets its next files at once.
TEST(ReadAhead, AFullWindowRefillsSeveralFilesAtATime) {
  const Paths paths(40);
  RecordingFileSystem fs(100);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 16, 1 << 20);  // refills two places at a time
  EXPECT_EQ(fs.asked_after(16), paths.range(0, 16));
  ahead.reached(1);
  EXPECT_EQ(fs.asked_after(16), paths.range(0, 16));
  ahead.reached(2);
  EXPECT_EQ(fs.asked_after(18), paths.range(0, 18));
  ahead.reached(30);
  EXPECT_EQ(fs.asked_after(28), joined(paths.range(0, 18), paths.range(30, 40)));
}

TEST(ReadAhead, AFileThatNeedsNoReadingHoldsItsPlaceInTheWindow) {
  Paths paths(10);
  for (int i : {1, 2, 5}) paths.pointers[static_cast<std::size_t>(i)] = nullptr;
  RecordingFileSystem fs(100);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 3, 1 << 20);
  EXPECT_EQ(fs.asked_after(1), paths.range(0, 1));  // the window of three holds f0 and two places
  ahead.reached(3);
  EXPECT_EQ(fs.asked_after(3), (std::vector<std::string>{"/f0", "/f3", "/f4"}));
  ahead.reached(6);
  EXPECT_EQ(fs.asked_after(6),
            (std::vector<std::string>{"/f0", "/f3", "/f4", "/f6", "/f7", "/f8"}));
}

TEST(ReadAhead, StopsOnceItsBytesAreAskedForBeyondTheCurrentFile) {
  const Paths paths(10);
  RecordingFileSystem fs(400);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 10, 1000);
  EXPECT_EQ(fs.asked_after(3), paths.range(0, 3));  // 1,200 bytes once the third is asked for
  ahead.reached(1);                                 // 800 bytes ahead
  EXPECT_EQ(fs.asked_after(4), paths.range(0, 4));
}

// Far along a long list of files of many sizes, past many turns of the few counts it keeps, its
// window is still the files it has asked for beyond the current one: as many as take it past its
// bytes, and no more than its files.
TEST(ReadAhead, KeepsItsWindowAllAlongALongList) {
  const Paths paths(60);
  std::map<std::string, std::uint64_t> size;
  for (std::size_t i = 0; i < paths.names.size(); ++i) size[paths.names[i]] = 20 + (i * 37) % 150;
  RecordingFileSystem fs([&size](const std::string& path) { return size.at(path); });
  constexpr std::size_t kFiles = 4;
  constexpr std::uint64_t kBytes = 250;
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, kFiles, kBytes);
  std::size_t end = 0;  // one past the last file asked for so far
  for (std::size_t k = 0; k < paths.names.size(); ++k) {
    if (k > 0) ahead.reached(k);
    std::size_t j = k;
    std::uint64_t bytes = 0;
    while (j < paths.names.size() && j < k + kFiles && (j == k || bytes < kBytes)) {
      bytes += size.at(paths.names[j++]);
    }
    end = std::max(end, j);
    ASSERT_EQ(fs.asked_after(end), paths.range(0, static_cast<int>(end))) << "reached " << k;
  }
}

TEST(ReadAhead, AsksForAtMostTheStartOfEachFileAndCountsOnlyThat) {
  const Paths paths(10);
  RecordingFileSystem fs(100);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 10, 120, 50);
  EXPECT_EQ(fs.asked_after(3), paths.range(0, 3));  // 50 + 50 bytes, then 150
  EXPECT_EQ(fs.limits(), (std::vector<std::uint64_t>{50, 50, 50}));
}

TEST(ReadAhead, SkipsFilesTheRunHasPassed) {
  const Paths paths(10);
  RecordingFileSystem fs(100);
  WorkPool io(1);
  ReadAhead ahead(fs, io, paths.pointers, 1, 1 << 20);
  EXPECT_EQ(fs.asked_after(1), paths.range(0, 1));
  ahead.reached(6);
  EXPECT_EQ(fs.asked_after(2), joined(paths.range(0, 1), paths.range(6, 7)));
}

TEST(ReadAhead, EndsAtOnceWhileItsWindowIsFull) {
  const Paths paths(1000);
  RecordingFileSystem fs(100);
  const auto start = std::chrono::steady_clock::now();
  {
    WorkPool io(1);
    ReadAhead ahead(fs, io, paths.pointers, 2, 1 << 20);
    fs.asked_after(2);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(fs.asked(), paths.range(0, 2));
}

// A run's read-aheads share its one I/O thread and take turns on it, file by file: neither waits
// for the other to finish its list.
TEST(ReadAhead, ReadAheadsOnOneThreadTakeTurns) {
  const Paths first(100, "/a"), second(100, "/b");
  RecordingFileSystem fs(100);
  WorkPool io(1);
  // The thread waits until both have queued their first step, so neither can be done with many
  // files before the other starts.
  std::promise<void> both_started;
  io.submit([started = both_started.get_future().share()] { started.wait(); });
  ReadAhead a(fs, io, first.pointers, 100, 1 << 20);
  ReadAhead b(fs, io, second.pointers, 100, 1 << 20);
  both_started.set_value();
  const std::vector<std::string> asked = fs.asked_after(200);
  ASSERT_EQ(asked.size(), 200u);
  // The first ten asked for hold files of both lists.
  const auto of_first = std::count_if(asked.begin(), asked.begin() + 10, [&](const auto& p) {
    return std::find(first.names.begin(), first.names.end(), p) != first.names.end();
  });
  EXPECT_GT(of_first, 0);
  EXPECT_LT(of_first, 10);
}

// The kernel's read-ahead, which only Linux is asked for.
#ifndef _WIN32
TEST(RealFilePrefetch, AsksForRegularFilesOnlyAndNeverBlocks) {
  TempDir dir;
  const std::string file = dir.write("a.bin", std::string(5000, 'x'));
  const std::string fifo = dir.at("pipe.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FileSystem& fs = real_file_system();
  EXPECT_EQ(fs.prefetch(file, 1 << 20), 5000u);
  EXPECT_EQ(fs.prefetch(file, 4096), 4096u);
  EXPECT_EQ(fs.prefetch(fifo, 1 << 20), 0u);  // opening it without O_NONBLOCK would hang here
  EXPECT_EQ(fs.prefetch(dir.path(), 1 << 20), 0u);
  EXPECT_EQ(fs.prefetch(dir.at("missing.bin"), 1 << 20), 0u);
}
#endif

}  // namespace
}  // namespace dedup::engine
