// Grouping: what a rule contributes to a run. run_rule drives every rule the same way (set-up,
// gathering, then batch by batch: the stop point, the batch's groups, acting on them; the report
// and the closing line); a rule says how it gathers and looks at its files, how it forms each batch
// of groups, and its words.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/act_on_groups.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// The groups formed between two stop points: a size bucket's groups (content rule), a text
/// bucket's group (text rule, none when its files are gone), one name group (name rule).
struct Batch {
  std::vector<Group> groups;
  /// A stop came while the batch was formed (between two fingerprints): its line is logged, and
  /// the run ends without a report.
  bool stopped = false;
  /// Files of the batch read whole while grouping it, whose copies come from the bytes read.
  ReadSources read;
};

/// The files a run may copy, batch after batch in the order the batches come, for reading them
/// ahead: batch k's are files[batch_starts[k]] up to the next batch's start (the last, to the end);
/// null for one the rule has just read anyway. The run works out where reading has got from the
/// batch it is on, so a rule says once, here, which of its files each batch may copy.
struct CopyPlan {
  std::vector<const std::string*> files;
  std::vector<std::size_t> batch_starts;  ///< one per batch
};

/// A rule's words and the choices where rules differ.
struct RuleWords {
  /// Logged when the stop flag is seen before a batch.
  std::string_view stop_before_batch;
  /// A stop before a batch still writes the report and the closing line (the text rule).
  bool report_after_stop = false;
  /// The closing line's start, e.g. "🎉 完成".
  std::string_view done_prefix;
};

class Grouping {
 public:
  virtual ~Grouping() = default;

  virtual const RuleWords& words() const = 0;

  /// Gathers the run's files and looks at them (sizes, texts), logging as the rule does. When a
  /// stop comes first, its line is logged and the run's result is returned: it ends there.
  virtual std::optional<RunResult> gather(RunRecord& record) = 0;
  /// The state each gathered file was in when the rule looked at it. Called once, after gather.
  virtual NotedStates take_states() = 0;
  /// The files each batch may copy (see CopyPlan). Called once, after gather.
  virtual CopyPlan copy_plan() const = 0;

  /// Whether a batch is left.
  virtual bool has_next() const = 0;
  /// The next batch: its groups as the files stand now.
  virtual Batch next_batch(Outcomes& out) = 0;
  /// After a batch has been acted on (the text rule logs its output progress here).
  virtual void after_batch(const Batch& batch) { (void)batch; }

  /// The words of a group's failure lines.
  virtual const FailureLines& lines_of(const Group& g) const = 0;
  /// The run's processed count: keepers placed (content and name rules), files scanned (text).
  virtual std::size_t processed(const Outcomes& out) const = 0;
};

std::unique_ptr<Grouping> content_grouping(const RunParams& p, const Env& env);
std::unique_ptr<Grouping> text_grouping(const RunParams& p, const Env& env);
std::unique_ptr<Grouping> name_grouping(const RunParams& p, const Env& env);

}  // namespace dedup::engine
