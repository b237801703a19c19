// SourceStates: noted states of source files, and the changes the run's own removals made to them.
#include "engine/source_states.h"

#include <algorithm>
#include <exception>
#include <string_view>

namespace dedup::engine {

NotedStates note_states(const std::vector<std::string>& files, FileSystem& fs) {
  NotedStates states;
  states.reserve(files.size());
  for (const std::string& f : files) {
    try {
      states.push_back({f, fs.state(f)});
    } catch (const std::exception&) {
      // Missing, a dangling link or no regular file: the action's own failure line tells.
    }
  }
  return states;
}

SourceStates::SourceStates(NotedStates noted) : noted_(std::move(noted)) {
  // Stable: of a path noted twice, the first stays first and is the one found.
  std::stable_sort(noted_.begin(), noted_.end(),
                   [](const NotedState& a, const NotedState& b) { return a.path() < b.path(); });
}

std::optional<FileState> SourceStates::noted(const std::string& path) const {
  const auto it = std::lower_bound(
      noted_.begin(), noted_.end(), std::string_view(path),
      [](const NotedState& entry, std::string_view p) { return entry.path() < p; });
  if (it == noted_.end() || it->path() != path) return std::nullopt;
  return it->state();
}

std::optional<FileState> SourceStates::expected(const std::string& path) const {
  std::optional<FileState> state = noted(path);
  if (!state) return state;
  std::lock_guard lock(mutex_);
  const auto it = relinked_.find({state->device, state->inode});
  if (it != relinked_.end() && unchanged(it->second.before, *state)) return it->second.after;
  return state;
}

void SourceStates::relinked(const Relinked& change) {
  std::lock_guard lock(mutex_);
  const Identity id{change.before.device, change.before.inode};
  const auto [it, fresh] = relinked_.try_emplace(id, change);
  if (fresh) return;
  // A later removal of the same file: it goes on from where the last one left it.
  if (unchanged(it->second.after, change.before)) {
    it->second.after = change.after;
  } else {
    it->second = change;
  }
}

}  // namespace dedup::engine
