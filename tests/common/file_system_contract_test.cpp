// What every FileSystem must do, held against each one the program or its tests run on: the fake
// that the engine's tests use, and the real disk (Linux here, Windows under Wine). The engine's
// safety rests on these promises: a copy appears whole or not at all and never over anything, a
// file is removed only in the state it was compared in, and a noted file is read no further than
// its noted size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/errors.h"
#include "common/file_system.h"
#include "tests/support/disks_under_test.h"

namespace dedup {
namespace {

using testing::DiskUnderTest;

/// The error `op` fails with; none when it succeeds.
std::error_code error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const FileError& e) {
    return e.code();
  }
  return {};
}

/// No error, or the one wanted, as each platform words it.
::testing::AssertionResult fails_as(std::error_code got, std::optional<std::error_condition> want) {
  if (!want && !got) return ::testing::AssertionSuccess();
  if (want && got && got == *want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got " << (got ? got.message() : "success") << ", want "
         << (want ? want->message() : "success");
}

std::error_condition fault(FileFault f) {
  return std::error_condition(static_cast<int>(f), file_fault_category());
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

std::string read_all(InputFile& in, std::size_t chunk = 4096) {
  std::string buffer(chunk, '\0');
  std::string all;
  while (const std::size_t n = in.read(buffer.data(), buffer.size())) all.append(buffer.data(), n);
  return all;
}

class FileSystemContract
    : public ::testing::TestWithParam<std::unique_ptr<DiskUnderTest> (*)()> {
 protected:
  FileSystemContract() : disk_(GetParam()()), fs_(disk_->fs()) {}

  std::string at(std::string_view relpath) const { return disk_->at(relpath); }

  /// Puts a new file on the disk, as another program would.
  std::string put(std::string_view relpath, const std::string& bytes) {
    const std::string path = at(relpath);
    auto out = fs_.create_new(path);
    out->write(bytes.data(), bytes.size());
    out->close();
    return path;
  }
  /// Saves new bytes into the same file, as an editor saving in place does.
  void rewrite(const std::string& path, const std::string& bytes) {
    auto out = fs_.create_or_truncate(path);
    out->write(bytes.data(), bytes.size());
    out->close();
  }
  /// Puts another file under the name, as a program that saves a new file and renames it over
  /// the old one does. The new file is made while the old one stands, so it is another file.
  void replace(const std::string& path, const std::string& bytes) {
    const std::string fresh = path + ".new";
    auto out = fs_.create_new(fresh);
    out->write(bytes.data(), bytes.size());
    out->close();
    fs_.remove_file(path);
    fs_.rename_no_replace(fresh, path);
  }
  std::string content(const std::string& path) { return read_all(*fs_.open_read(path)); }
  std::vector<std::string> names_in(std::string_view relfolder) {
    std::vector<std::string> names;
    for (const auto& e : fs_.list_folder(at(relfolder))) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<DiskUnderTest> disk_;
  FileSystem& fs_;
};

// What stands at a path, as each way of looking tells it: a file, a folder, nothing, and a path
// through a file where a folder must be (a folder replaced by a file since it was listed).
TEST_P(FileSystemContract, LookingTellsWhatStandsAtAPath) {
  const std::string file = put("a.txt", "abc");
  fs_.create_folders(at("d"));
  put("d/x.txt", "x");
  struct Case {
    std::string path;
    FileKind kind;
    std::optional<std::error_condition> state, list, open;
  };
  const std::error_condition none = std::errc::no_such_file_or_directory;
  const std::error_condition not_folder = std::errc::not_a_directory;
  const Case cases[] = {
      {file, FileKind::file, std::nullopt, not_folder, std::nullopt},
      {at("d"), FileKind::folder, fault(FileFault::not_regular), std::nullopt,
       std::errc::is_a_directory},
      {at("none"), FileKind::none, none, none, none},
      {at("a.txt/x"), FileKind::none, not_folder, not_folder, not_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs_.kind(c.path), c.kind);
    EXPECT_TRUE(fails_as(error_of([&] { fs_.state(c.path); }), c.state));
    EXPECT_TRUE(fails_as(error_of([&] { fs_.list_folder(c.path); }), c.list));
    EXPECT_TRUE(fails_as(error_of([&] { fs_.open_read(c.path); }), c.open));
  }
  const FileState st = fs_.state(file);
  EXPECT_EQ(st.size, 3u);
  EXPECT_EQ(st.links, 1u);
  EXPECT_EQ(fs_.file_size(file), 3u);
  EXPECT_TRUE(unchanged(st, fs_.open_read(file)->state()));
  EXPECT_EQ(names_in("d"), std::vector<std::string>{"x.txt"});
  const auto entries = fs_.list_folder(at(""));
  ASSERT_EQ(entries.size(), 2u);
  for (const FolderEntry& e : entries) {
    EXPECT_EQ(e.kind, e.name == "d" ? FileKind::folder : FileKind::file) << e.name;
    EXPECT_FALSE(e.is_link);
  }
}

// A save in place and a new file under the name both show in the state; nothing else does.
TEST_P(FileSystemContract, TheStateTellsARewriteAndAReplacement) {
  const std::string path = put("a.txt", "v1");
  const FileState first = fs_.state(path);
  EXPECT_TRUE(unchanged(first, fs_.state(path)));
  rewrite(path, "v2 longer");
  const FileState rewritten = fs_.state(path);
  EXPECT_FALSE(unchanged(first, rewritten));
  EXPECT_TRUE(same_file(first, rewritten));
  replace(path, "v3");
  EXPECT_FALSE(same_file(rewritten, fs_.state(path)));
}

// The engine stages every copy, empty ones their own way: under its name it appears only when
// published, whole, dated as asked; dropped, it leaves nothing; it never lands over anything.
TEST_P(FileSystemContract, AStagedFileAppearsOnlyWhenPublishedAndNeverOverAnything) {
  fs_.create_folders(at("out"));
  const std::string earlier = put("out/taken.txt", "earlier");
  fs_.create_folders(at("out/folder"));
  // A time long past, in whole 100 ns steps, which every disk keeps exactly.
  const std::int64_t long_ago = 1234567890123456700;
  struct Case {
    const char* what;
    bool empty;
    std::string bytes;
  };
  const Case cases[] = {
      {"staged", false, pattern(70001)},
      {"staged, nothing written", false, ""},
      {"staged empty", true, ""},
  };
  const auto stage = [&](const Case& c, const std::string& dst) {
    auto staged = c.empty ? fs_.create_staged_empty(dst) : fs_.create_staged(dst);
    if (!c.bytes.empty()) staged->write(c.bytes.data(), c.bytes.size());
    staged->set_modified(long_ago);
    return staged;
  };
  const std::vector<std::string> before = names_in("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dst = at("out/new.txt");
    for (bool closed : {false, true}) {
      auto dropped = stage(c, dst);
      if (closed) dropped->close();
      EXPECT_EQ(fs_.kind(dst), FileKind::none);
      dropped.reset();
      EXPECT_EQ(names_in("out"), before);
    }

    auto staged = stage(c, dst);
    EXPECT_EQ(fs_.kind(dst), FileKind::none);
    staged->publish();
    staged->publish();  // a second call does nothing
    staged.reset();
    EXPECT_TRUE(content(dst) == c.bytes);
    EXPECT_EQ(fs_.state(dst).modified_ns, long_ago);
    fs_.remove_file(dst);

    for (const std::string& onto : {earlier, at("out/folder")}) {
      SCOPED_TRACE(onto);
      auto refused = stage(c, onto);
      const std::error_code e = error_of([&] { refused->publish(); });
      EXPECT_TRUE(fails_as(e, std::errc::file_exists));
      refused.reset();
      EXPECT_EQ(names_in("out"), before);
    }
    EXPECT_EQ(content(earlier), "earlier");

    // The engine makes a missing folder when staging says it is missing, and only then.
    EXPECT_TRUE(fails_as(error_of([&] { stage(c, at("missing/new.txt")); }),
                         std::errc::no_such_file_or_directory));
    EXPECT_TRUE(fails_as(error_of([&] { stage(c, earlier + "/new.txt"); }),
                         std::errc::not_a_directory));
    EXPECT_EQ(fs_.kind(at("missing")), FileKind::none);
  }
}

TEST_P(FileSystemContract, ANewFileKeepsTheModificationTimeItWasGiven) {
  const std::int64_t times[] = {1234567890123456700, 100, 4102444800000000000};
  for (const std::int64_t t : times) {
    SCOPED_TRACE(t);
    const std::string path = at("dated.txt");
    auto out = fs_.create_new(path);
    out->write("x", 1);
    out->set_modified(t);
    out->close();
    EXPECT_EQ(fs_.state(path).modified_ns, t);
    fs_.remove_file(path);
  }
}

// Every size against every chunk, from wherever reading stopped, into a plain or a staged file.
TEST_P(FileSystemContract, CopyContentCopiesTheRestExactly) {
  const std::size_t sizes[] = {0, 1, 4099, 1048576 + 4099};
  const std::size_t chunks[] = {1, 7, 4096, 1048576};
  for (const std::size_t size : sizes) {
    const std::string bytes = pattern(size);
    const std::string src = put("src.bin", bytes);
    for (const std::size_t chunk : chunks) {
      // A byte-per-call loop over a megabyte shows nothing more.
      if (chunk < 4096 && size > 4099) continue;
      for (const bool staged : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, chunk " + std::to_string(chunk) +
                     (staged ? ", staged" : ""));
        const std::string dst = at("dst.bin");
        auto in = fs_.open_read(src);
        const std::size_t skip = std::min<std::size_t>(size, 3);
        char head[3];
        ASSERT_EQ(in->read(head, skip), skip);
        if (staged) {
          auto out = fs_.create_staged(dst);
          out->write(head, skip);
          fs_.copy_content(*in, *out, chunk);
          out->publish();
        } else {
          auto out = fs_.create_new(dst);
          out->write(head, skip);
          fs_.copy_content(*in, *out, chunk);
          out->close();
        }
        EXPECT_TRUE(content(dst) == bytes);
        fs_.remove_file(dst);
      }
    }
    fs_.remove_file(src);
  }
}

// A noted file is read no further than asked, by reads or by a copy, so that whatever stands in
// its place meanwhile cannot be read without end; what stands there shows in its state.
TEST_P(FileSystemContract, ANotedFileIsReadNoFurtherThanAsked) {
  const std::string bytes = pattern(10000);
  const std::string path = put("a.bin", bytes);
  const std::uint64_t bounds[] = {0, 1, 4097, 10000, 20000};
  for (const std::uint64_t at_most : bounds) {
    SCOPED_TRACE(at_most);
    const std::string want = bytes.substr(0, at_most);
    EXPECT_TRUE(read_all(*fs_.open_read_noted(path, at_most), 1000) == want);
    auto in = fs_.open_read_noted(path, at_most);
    auto out = fs_.create_staged(at("copy.bin"));
    fs_.copy_content(*in, *out, 4096);
    out->publish();
    EXPECT_TRUE(content(at("copy.bin")) == want);
    fs_.remove_file(at("copy.bin"));
  }

  const FileState noted = fs_.state(path);
  EXPECT_TRUE(unchanged(noted, fs_.open_read_noted(path, noted.size)->state()));
  replace(path, "another");
  EXPECT_FALSE(same_file(noted, fs_.open_read_noted(path, noted.size)->state()));
  EXPECT_TRUE(fails_as(error_of([&] { fs_.open_read_noted(at("none"), 1); }),
                       std::errc::no_such_file_or_directory));
  // A folder in the file's place fails on opening or on reading, as the platform has it.
  fs_.create_folders(at("d"));
  const std::error_code folder = error_of([&] { read_all(*fs_.open_read_noted(at("d"), 10)); });
  EXPECT_TRUE(folder) << "a folder read as a file";
}

// A removal takes only the file that was compared, in the state it was compared in.
TEST_P(FileSystemContract, RemoveUnchangedRemovesOnlyTheFileAsCompared) {
  const std::string kept = put("kept.txt", "v1");
  const FileState state = fs_.state(kept);
  const std::string edited = put("edited.txt", "v1");
  const FileState edited_state = fs_.state(edited);
  rewrite(edited, "v2 longer");
  const std::string replaced = put("replaced.txt", "v1");
  const FileState replaced_state = fs_.state(replaced);
  replace(replaced, "v2");
  fs_.create_folders(at("d"));
  struct Refusal {
    std::string path;
    FileState state;
    std::error_condition want;
  };
  const Refusal refusals[] = {
      {edited, edited_state, fault(FileFault::changed)},
      {replaced, replaced_state, fault(FileFault::changed)},
      {at("none"), state, std::errc::no_such_file_or_directory},
      {at("d"), state, fault(FileFault::not_regular)},
      {kept + "/x", state, std::errc::not_a_directory},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.path);
    EXPECT_TRUE(fails_as(error_of([&] { fs_.remove_unchanged(r.path, r.state); }), r.want));
  }
  EXPECT_EQ(content(edited), "v2 longer");
  EXPECT_EQ(content(replaced), "v2");
  EXPECT_EQ(fs_.kind(at("d")), FileKind::folder);

  EXPECT_EQ(fs_.remove_unchanged(kept, state), std::nullopt);
  EXPECT_EQ(fs_.kind(kept), FileKind::none);
  // Nothing was left behind under another name.
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"d", "edited.txt", "replaced.txt"}));
}

// The disks that have hard links (the fake has none).
class LinkingFileSystem : public FileSystemContract {};

// Removing one name of a file that has others tells the state it leaves the file in, which the
// other names then show.
TEST_P(LinkingFileSystem, RemoveUnchangedTellsTheStateOtherNamesAreLeftIn) {
  const std::string a = put("a.txt", "abc");
  const std::string b = at("b.txt");
  ASSERT_TRUE(disk_->hard_link(a, b));
  const FileState before = fs_.state(a);
  EXPECT_EQ(before.links, 2u);
  const std::optional<FileState> after = fs_.remove_unchanged(a, before);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->links, 1u);
  EXPECT_TRUE(unchanged(*after, fs_.state(b)));
  EXPECT_EQ(fs_.kind(a), FileKind::none);
  EXPECT_EQ(content(b), "abc");
}

std::string disk_name(const ::testing::TestParamInfo<FileSystemContract::ParamType>& info) {
  return info.param == &testing::fake_disk ? "Fake" : "RealDisk";
}

INSTANTIATE_TEST_SUITE_P(Disks, FileSystemContract,
                         ::testing::Values(&testing::fake_disk, &testing::real_disk), disk_name);
INSTANTIATE_TEST_SUITE_P(Disks, LinkingFileSystem, ::testing::Values(&testing::real_disk),
                         disk_name);

}  // namespace
}  // namespace dedup
