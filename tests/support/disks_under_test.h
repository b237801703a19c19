// The file systems that one contract is held against: the fake of the engine's tests and the real
// disk of the platform the tests run on (Linux, or Windows under Wine), each in a fresh folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "common/file_system.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/temp_dir.h"

namespace dedup::testing {

/// A file system with an empty folder to work in, and what the contract cannot do through the
/// seam itself.
class DiskUnderTest {
 public:
  virtual ~DiskUnderTest() = default;
  virtual FileSystem& fs() = 0;
  /// The full path of `relpath` inside the empty folder ("/" separates names).
  virtual std::string at(std::string_view relpath) const = 0;
  /// Makes `link` a second name of the file `existing`; false where the disk has no hard links.
  virtual bool hard_link(const std::string& existing, const std::string& link) = 0;
};

/// The engine's fake disk, in a folder "/t".
class FakeDisk : public DiskUnderTest {
 public:
  FakeDisk() { fs_.add_folder("/t"); }
  FileSystem& fs() override { return fs_; }
  std::string at(std::string_view relpath) const override {
    return "/t/" + std::string(relpath);
  }
  // The fake knows one name per file.
  bool hard_link(const std::string&, const std::string&) override { return false; }

 private:
  FakeFileSystem fs_;
};

/// The real disk, in a temporary folder.
class RealDisk : public DiskUnderTest {
 public:
  FileSystem& fs() override { return fs_; }
  std::string at(std::string_view relpath) const override { return dir_.at(relpath); }
  bool hard_link(const std::string& existing, const std::string& link) override {
    std::filesystem::create_hard_link(literal_path(existing), literal_path(link));
    return true;
  }

 private:
  TempDir dir_;
  RealFileSystem fs_;
};

inline std::unique_ptr<DiskUnderTest> fake_disk() { return std::make_unique<FakeDisk>(); }
inline std::unique_ptr<DiskUnderTest> real_disk() { return std::make_unique<RealDisk>(); }

}  // namespace dedup::testing
