// RemovalLane: the removals that finish moves and deletions, done on threads of their own while
// the run goes on copying, with each action's outcome applied on the run's thread in the order the
// actions were taken.
//
// Removing a source is the slow half of a move on many disks (a synchronous discard, a journal
// wait) and needs no CPU; copying the next files meanwhile hides it. What a user sees stays that of
// removing each source in turn: an action's failure line holds its place in the log, its outcome
// (a report pair, a keeper counted) is applied in order, and a name that a failed move frees is
// seen free by the next planner, which waits for that move when it meets its copy. Removals of
// different sources do not depend on each other, so a planner runs the move it waits for itself
// when the lane has not begun it. Two names of one file (a link and its target, hard links) do
// depend on each other: an action on a file waits for the pending removal of any other name of it,
// so that it finds the file as it would after removing each source in turn.
//
// How this fits with the run's other threads: engine/THREADS.md.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/log_queue.h"

namespace dedup::engine {

class RemovalLane {
 public:
  /// What is left of an action once its copy is in place (an empty one does nothing). May throw.
  using Rest = std::function<void()>;
  /// Applies an action's outcome on the run's thread, `failure` being null on success; returns
  /// the line to log in the action's place, if any.
  using Outcome = std::function<std::optional<std::string>(const std::exception* failure)>;

  /// `behind` false: every rest runs at once on the calling thread, as in a plain sequential run.
  /// `fs` must be safe to call from several threads at once when `behind` is true.
  RemovalLane(LogQueue& qlog, FileSystem& fs, bool behind);
  /// Settles, then ends the lane's threads.
  ~RemovalLane();
  RemovalLane(const RemovalLane&) = delete;
  RemovalLane& operator=(const RemovalLane&) = delete;

  /// Finishes an action: runs `rest`, then applies `outcome`, after every earlier action's.
  /// `copy_at` is the file the action has placed ("" when none), which a failed rest removes;
  /// `source` the file whose name the rest removes, as noted (none when unknown).
  /// Throws: only what is no std::exception, from this or an earlier rest.
  void finish(Rest rest, std::string copy_at, Outcome outcome,
              std::optional<FileState> source = std::nullopt);

  /// Returns once no pending action is still to remove a name of the file `file` describes (its
  /// identity, whatever its state).
  void wait_for_file(const FileState& file);

  /// Waits until every pending action that placed its copy at `path` has run (a failure frees the
  /// name); returns whether there was any (the disk then tells whether the name is still held).
  bool await_copy_at(const std::string& path);

  /// Waits for every pending action and applies its outcome.
  void settle();

 private:
  enum class State { queued, running, done };
  using Identity = std::pair<std::uint64_t, std::uint64_t>;
  struct Job {
    Rest rest;
    std::string copy_at;
    std::optional<Identity> source;
    Outcome outcome;
    LogQueue::Place place = 0;
    std::exception_ptr failure;
    State state = State::queued;
  };

  void run_lane();
  std::size_t pending();
  /// The oldest queued job, marked running; none when no job is queued. Needs mutex_.
  std::optional<std::uint64_t> take_next();
  /// Returns once the job numbered `seq` has run: runs it here when the lane has not begun it.
  void wait_done(std::uint64_t seq);
  /// Applies the oldest pending outcome; waits for its rest first when `wait`. False when there
  /// is none to apply.
  bool apply_oldest(bool wait);
  void apply(Job& job);
  Job& job(std::uint64_t seq) { return jobs_[static_cast<std::size_t>(seq - front_seq_)]; }

  LogQueue& qlog_;
  FileSystem& fs_;
  const bool behind_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: the pending jobs, oldest first and numbered on from front_seq_.
  std::deque<Job> jobs_;
  std::uint64_t front_seq_ = 0;
  std::uint64_t cursor_ = 0;                ///< no queued job comes before this number
  std::size_t queued_ = 0;                  ///< jobs not yet taken by the lane
  bool closing_ = false;
  /// The copy each pending job placed, in its path normal form (Windows names are blind to letter
  /// case, so A.txt must wait for a pending a.txt) -> its number. Touched by the run's thread only.
  std::unordered_multimap<std::string, std::uint64_t> pending_copies_;
  /// The file whose name each pending job removes -> its number. Touched by the run's thread only.
  std::multimap<Identity, std::uint64_t> pending_sources_;
  std::vector<std::thread> lanes_;
};

}  // namespace dedup::engine
