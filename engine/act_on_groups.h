// Acting on a run's groups: each group's keepers placed and its duplicates disposed of, a name
// planned for each just before its action, and what the actions came to (the report's pairs, the
// keepers placed, the failures). A preview plans the same names and touches nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/kept_digests.h"
#include "engine/name_ledger.h"
#include "engine/removal_lane.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// Sources of the batch being acted on that its grouping read whole, by path (views of the run's own
/// paths): a copy of one comes from the bytes read, while the file is still in the state it was
/// read in.
using ReadSources = std::unordered_map<std::string_view, ReadContent>;

/// What acting on a run's groups has produced: the report's pairs, the number of keepers placed
/// and the digests of paired keepers read so far. With several threads (env.threads > 1) a move's
/// or deletion's removal of its source finishes behind on the lane while the next files are
/// copied; only after settle() are `pairs` and `kept` final.
/// `noted`: the state each source was in when the run looked at it; a file is acted on only while
/// it is still in that state. `failed`: where files that get a failure line are counted (none:
/// counted here only).
/// `preview`: nothing is placed or disposed of; each action is logged as it would be taken, and
/// the names it would take count as taken for the actions after it.
struct Outcomes {
  Outcomes(const RunParams& p, const Env& env, NotedStates noted = {},
           FailedFiles* failed = nullptr, bool preview = false);
  void settle() { lane.settle(); }
  /// The result of a run stopped while acting: settles first.
  RunResult stopped();
  /// Whether a planner of names must see `path` as taken: something stands there (once a pending
  /// action that placed it there is known to stay), or, in a preview, the plan took it.
  bool taken(const std::string& path);
  /// The first free name for `filename` in `folder`, as taken() sees names.
  std::string first_free(const std::string& folder, const std::string& filename);

  const Mode mode;
  const bool preview;
  DupGroups pairs;
  std::size_t kept = 0;
  SourceStates states;
  FailedFiles own_failed;
  FailedFiles& failed;
  /// The names the run's folders hold: listed once a folder, then taken as each action is planned
  /// (in a preview too) and checked again where an action fails.
  NameLedger names;
  /// A preview's planned keepers' sources by destination, whose digests its report gives.
  std::unordered_map<std::string, std::string> planned_keepers;
  KeptDigests digests;  ///< read behind when env.threads > 1
  RemovalLane lane;     ///< last: it settles on destruction, while the fields above still stand
};

/// What became of a keeper whose duplicates may be deleted: where it came from, and whether its
/// action has succeeded (set once the action, a removal behind included, is done).
struct KeeperFate {
  std::string src;
  std::shared_ptr<std::atomic<bool>> placed = std::make_shared<std::atomic<bool>>(false);
};

/// Waits until no pending removal concerns the files of `paths` (under any of their names), so
/// that what the disk shows of them is what a run removing each source in turn would see.
void await_removals_of(std::span<const std::string* const> paths, Outcomes& out);

/// Keeper placement: plans the kept destination (a free name beside it, with a "⚠️" line, when a
/// file already stands there), creates its folder and keeps the file, counting it in `out.kept`
/// once its action has succeeded. A failed action is logged with `lines`; a copy that stands
/// without its source's modification time, with a "⚠️" line in its place. Returns the destination.
/// `paired`: duplicates will pair with this keeper, so once placed its digest is offered to
/// `out.digests` for the report.
/// `read`: the keeper's bytes as its batch's grouping read them whole, if it did (see ReadContent).
/// Throws: when the destination cannot be computed or its folder cannot be created (ends the run).
std::string place_keeper(const std::string& keeper, const RunParams& p, const Env& env,
                         Outcomes& out, const FailureLines& lines, bool paired = false,
                         KeeperFate* fate = nullptr, const ReadContent* read = nullptr);

/// Duplicate disposal of one duplicate: deletes it in "delete", else copies or moves it to a unique
/// name in repeat_dir. On success appends (kept_dst, dup) to `out.pairs` (and logs a "⚠️" line
/// when the copy stands without its source's modification time); on failure logs one line.
/// `keeper`: when given, the duplicate holds its content, and is deleted only while that is safe.
/// `read`: as place_keeper's.
void dispose_duplicate(const std::string& dup, const std::string& kept_dst, const RunParams& p,
                       const Env& env, Outcomes& out, const FailureLines& lines,
                       const KeeperFate* keeper = nullptr, const ReadContent* read = nullptr);

/// Places every keeper of the group, then disposes of every duplicate against the first keeper's
/// destination (whether or not placing it succeeded). `read`: the sources of the group's batch
/// that its grouping read whole, whose copies come from those bytes. Throws: as place_keeper.
void act_on_group(const Group& g, const ReadSources& read, const RunParams& p, const Env& env,
                  Outcomes& out, const FailureLines& lines);

}  // namespace dedup::engine
