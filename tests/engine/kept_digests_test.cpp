// KeptDigests: paired keepers' digests read on a thread of their own while the run goes on; what
// cannot be read, or is not read yet when the report wants them, is left to the report.
#include "engine/kept_digests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/md5.h"
#include "tests/support/fake_file_system.h"

namespace dedup::engine {
namespace {

// The fake disk, counting the files opened and the blocks read; with a gate, the second block
// read of any file waits until the gate opens.
class CountingDisk : public testing::FakeFileSystem {
 public:
  std::unique_ptr<InputFile> open_read(const std::string& path) override {
    {
      std::lock_guard lock(mutex_);
      ++opened_;
    }
    changed_.notify_all();
    return std::make_unique<Counted>(*this, FakeFileSystem::open_read(path));
  }
  void close_gate() { gated_ = true; }
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gated_ = false;
    }
    changed_.notify_all();
  }
  /// Waits until `opened` files were opened and `blocks` blocks read.
  void wait_for(int opened, int blocks) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return opened_ >= opened && blocks_ >= blocks; });
  }
  int blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }

 private:
  struct Counted : InputFile {
    Counted(CountingDisk& disk, std::unique_ptr<InputFile> in) : disk(disk), in(std::move(in)) {}
    std::size_t read(char* buffer, std::size_t n) override {
      {
        std::unique_lock lock(disk.mutex_);
        ++disk.blocks_;
        disk.changed_.notify_all();
        disk.changed_.wait(lock, [&] { return !disk.gated_ || disk.blocks_ < 2; });
      }
      return in->read(buffer, n);
    }
    FileState state() override { return in->state(); }
    CountingDisk& disk;
    std::unique_ptr<InputFile> in;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  int opened_ = 0;
  int blocks_ = 0;
  bool gated_ = false;
};

TEST(KeptDigests, OfferedKeepersAreDigestedAndUnreadableOnesLeftToTheReport) {
  CountingDisk disk;
  disk.add_file("/out/a.txt", "alpha");
  disk.add_file("/out/b.txt", "beta");
  WorkPool pool(1);  // the fake disk takes one thread at a time
  KeptDigests digests(disk, &pool);
  digests.offer("/out/a.txt");
  digests.offer("/out/b.txt");
  digests.offer("/out/missing.txt");
  disk.wait_for(3, 4);  // a and b read to their ends, and the missing file tried
  const KnownDigests known = digests.take();
  EXPECT_EQ(known, (KnownDigests{{"/out/a.txt", md5_bytes("alpha")},
                                 {"/out/b.txt", md5_bytes("beta")}}));
  digests.offer("/out/a.txt");  // after take(): ignored
  EXPECT_TRUE(digests.take().empty());
}

TEST(KeptDigests, WithoutAPoolNothingIsRead) {
  testing::FakeFileSystem disk;
  disk.add_file("/out/a.txt", "alpha");
  KeptDigests digests(disk, nullptr);
  digests.offer("/out/a.txt");
  EXPECT_TRUE(digests.take().empty());
  EXPECT_TRUE(disk.reads().empty());
}

TEST(KeptDigests, TakeStopsAFileBetweenTwoBlocksAndLeavesItToTheReport) {
  CountingDisk disk;
  disk.add_file("/out/big.bin", std::string(8 * md5_block_size, 'x'));
  disk.close_gate();
  WorkPool pool(1);  // the fake disk takes one thread at a time
  KeptDigests digests(disk, &pool);
  digests.offer("/out/big.bin");
  disk.wait_for(1, 2);  // the worker waits inside its second block
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    disk.open_gate();
  });
  const KnownDigests known = digests.take();  // returns once the second block is read
  opener.join();
  EXPECT_TRUE(known.empty());
  EXPECT_EQ(disk.blocks(), 2);  // of the nine reads that digesting the whole file takes
}

}  // namespace
}  // namespace dedup::engine
