// SourceStates: noted states of source files, and the changes the run's own removals made to them.
#include "engine/source_states.h"

#include <exception>

namespace dedup::engine {

NotedStates note_states(const std::vector<std::string>& files, FileSystem& fs) {
  NotedStates states;
  states.reserve(files.size());
  for (const std::string& f : files) {
    try {
      states.emplace(f, fs.state(f));
    } catch (const std::exception&) {
      // Missing, a dangling link or no regular file: the action's own failure line tells.
    }
  }
  return states;
}

std::optional<FileState> SourceStates::noted(const std::string& path) const {
  const auto it = noted_.find(path);
  if (it == noted_.end()) return std::nullopt;
  return it->second;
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
