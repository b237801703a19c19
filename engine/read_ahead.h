// ReadAhead: has the system read the next files a run will copy while it copies the current one.
// Copying one file after another waits for each small file's read in turn; with the reads of the
// next files already queued, the disk serves many at once, as several readers would.
//
// How this fits with the run's other threads: engine/THREADS.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "engine/run_frame.h"
#include "engine/work_pool.h"

namespace dedup::engine {

/// How far ahead of the copying files are read: at most this many files, and no further once this
/// many bytes are asked for beyond the file being copied.
inline constexpr std::size_t kReadAheadFiles = 64;
inline constexpr std::uint64_t kReadAheadBytes = std::uint64_t{64} << 20;

/// Asks fs.prefetch for the first `file_bytes` of *paths[0], *paths[1], ... on the run's I/O
/// pool (`io`, one thread that every ReadAhead of the run shares, taking turns file by file), never
/// more than `max_files` files or (after the first) `max_bytes` bytes beyond the last index
/// reached. Only reads are asked for, so what a run does, stops included, is the same with or
/// without it.
/// Thread: reached() from one thread (the run's).
class ReadAhead {
 public:
  /// The paths must outlive the ReadAhead, and `io` must outlive it too. A null path holds a
  /// place in the list for a file that needs no reading ahead; only the others are kept.
  ReadAhead(FileSystem& fs, WorkPool& io, std::vector<const std::string*> paths,
            std::size_t max_files = kReadAheadFiles, std::uint64_t max_bytes = kReadAheadBytes,
            std::uint64_t file_bytes = kReadAheadBytes);
  /// Asks for nothing more; a prefetch under way is finished first.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// The run has come to paths[index]: earlier files need no reading ahead any more.
  void reached(std::size_t index);

 private:
  /// Queues the next step when one may go and none is queued: when the window has `room` places
  /// free beyond the last file asked for, or the run has caught up. Called with mutex_ held.
  void schedule(std::size_t room);
  /// Prefetches the next file, then queues the step after it.
  void step();

  FileSystem& fs_;
  WorkPool& io_;
  /// The place in the list given of wanted_[w].
  std::size_t place_of(std::size_t w) const { return places_.empty() ? w : places_[w]; }
  /// The first wanted file at or after `index` of the list given.
  std::size_t first_wanted_from(std::size_t index) const;
  /// The bytes asked for wanted_[w], kept while it lies between reached_ and next_: those are
  /// never more than max_files_ + 1 apart, so a ring of that many serves a list of any length.
  std::uint64_t& asked_of(std::size_t w) { return asked_[w % asked_.size()]; }

  /// The files to ask for, and their places in the list given when it held others (none: each is
  /// at its own). A run's list can hold many files that need no asking (read whole just before).
  std::vector<const std::string*> wanted_;
  std::vector<std::size_t> places_;
  std::size_t max_files_;
  /// Places that must be free before a full window asks again: the I/O thread then wakes once for
  /// several files, not once for each file the run passes.
  std::size_t refill_files_;
  std::vector<std::uint64_t> asked_;
  std::uint64_t max_bytes_;
  std::uint64_t file_bytes_;  // asked for at most from the start of each file
  std::size_t reached_index_ = 0;  // the place in the list given the run has come to
  std::size_t reached_ = 0;        // the first wanted file from there
  std::size_t next_ = 0;           // the next wanted file to prefetch
  std::uint64_t bytes_ahead_ = 0;  // asked for files from reached_ up to next_
  bool queued_ = false;            // a step is queued or under way
  std::mutex mutex_;
  TaskGate gate_;  // closed first on the way out, while the fields above still stand
};

/// A ReadAhead over `paths` on env.fs and the run's I/O pool when the run has one (env.io), else
/// none: one thread does each step where the run needs it.
std::unique_ptr<ReadAhead> start_read_ahead(const Env& env, std::vector<const std::string*> paths);

}  // namespace dedup::engine
