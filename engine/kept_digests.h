// KeptDigests: the report's digests of kept files, read while the run goes on.
//
// The report gives the digest of every kept file that duplicates pair with. Read only once the
// report is written, they were the last second or more of a copy of a large tree, with the copying
// done and the cores idle. A keeper placed successfully is final for the rest of the run: later
// destinations are always free names, and a failed action removes only what it wrote itself. So
// its digest, read on the run's pool right after placing it, is the one the report would read at
// the end; a keeper whose action failed is left to the report.
//
// How this fits with the run's other threads: engine/THREADS.md.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "engine/report_csv.h"
#include "engine/work_pool.h"

namespace dedup::engine {

class KeptDigests {
 public:
  /// `pool` null (or of no threads): no file is read ahead, and every digest offer() asks for is
  /// left to the report. `fs` must be safe to call from the pool's threads.
  KeptDigests(FileSystem& fs, WorkPool* pool);
  /// Stops at once, between two blocks of a file.
  ~KeptDigests();
  KeptDigests(const KeptDigests&) = delete;
  KeptDigests& operator=(const KeptDigests&) = delete;

  /// A keeper placed successfully at `kept_dst` that duplicates pair with.
  void offer(const std::string& kept_dst);
  /// The same, for a keeper whose content is `bytes`: digested from them at once, without reading
  /// the file.
  void offer_bytes(const std::string& kept_dst, std::string_view bytes);

  /// Stops reading and returns the digests read so far; the files not yet read (or that could not
  /// be read) are left to the report. Later offers are ignored.
  KnownDigests take();

 private:
  void digest(const std::string& path);
  void known(const std::string& path, std::string digest);

  FileSystem& fs_;
  WorkPool* pool_;
  std::mutex mutex_;
  KnownDigests known_;  // guarded by mutex_
  std::atomic<bool> closing_{false};
  TaskGate gate_;  // closed by take(), while the fields above still stand
};

}  // namespace dedup::engine
