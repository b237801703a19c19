// Acting on a run's groups: keeper placement, duplicate disposal, and the preview of both.
#include "engine/act_on_groups.h"

#include <exception>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/path_forms.h"

namespace dedup::engine {

Outcomes::Outcomes(const RunParams& p, const Env& env, NotedStates noted, FailedFiles* failed,
                   bool preview)
    : mode(p.op_mode),
      preview(preview),
      states(std::move(noted)),
      failed(failed ? *failed : own_failed),
      names(env.fs),
      digests(env.fs, preview ? nullptr : env.pool),
      lane(p.qlog, env.fs, env.threads > 1 && mode != Mode::copy && !preview) {}

RunResult Outcomes::stopped() {
  settle();
  return {kept, pairs.size(), ""};
}

bool Outcomes::taken(const std::string& path) {
  if (!names.holds(path)) return false;
  // A copy that a pending action placed there goes again when that action fails.
  if (lane.await_copy_at(path)) return names.recheck(path);
  return true;
}

std::string Outcomes::first_free(const std::string& folder, const std::string& filename) {
  return names.first_free(folder, filename, [this](const std::string& path) { return taken(path); });
}

namespace {

/// Readies an action on `src`: waits until no pending removal of another name of the same file is
/// left, so that the action finds the file as a run removing each source in turn would, and returns
/// the state the file must still be in.
std::optional<FileState> ready_source(const std::string& src, Outcomes& out) {
  const std::optional<FileState> noted = out.states.noted(src);
  if (noted) out.lane.wait_for_file(*noted);
  return out.states.expected(src);
}

/// The lane's part of an action: its rest, noting what a removal of a hard link changed, and
/// then, when asked, that the whole action succeeded.
RemovalLane::Rest lane_rest(ActionRest rest, Outcomes& out,
                            std::shared_ptr<std::atomic<bool>> done = nullptr) {
  if (!rest) {
    if (done) done->store(true);
    return {};
  }
  return [rest = std::move(rest), &out, done = std::move(done)] {
    if (const std::optional<Relinked> change = rest()) out.states.relinked(*change);
    if (done) done->store(true);
  };
}

/// The file `path` leads to now, or as the run noted it when it cannot be looked at any more.
std::optional<FileState> identity_of(const std::string& path, Outcomes& out, FileSystem& fs) {
  try {
    return fs.state(path);
  } catch (const std::exception&) {
    return out.states.noted(path);
  }
}

/// Throws unless the content a duplicate shares with its keeper is safe without the duplicate:
/// the keeper placed, or still in its source as compared and a file other than the duplicate. A
/// keeper saved again during the run is no longer that content; a keeper that is the duplicate
/// itself (a link to it, or the same file reached through a linked folder) goes with it. Either
/// way deleting the duplicate would lose the last copy.
void require_keeper_safe(const KeeperFate& keeper, const std::string& dup, Outcomes& out,
                         FileSystem& fs) {
  if (const std::optional<FileState> noted = out.states.noted(keeper.src)) {
    out.lane.wait_for_file(*noted);  // the keeper's own action finished first
  }
  if (keeper.placed->load()) return;
  FileFault fault = FileFault::keeper_changed;
  if (const std::optional<FileState> expected = out.states.expected(keeper.src)) {
    try {
      const FileState now = fs.state(keeper.src);
      if (unchanged(*expected, now)) {
        const std::optional<FileState> duplicate = identity_of(dup, out, fs);
        if (!duplicate || !same_file(now, *duplicate)) return;
        fault = FileFault::keeper_is_duplicate;
      }
    } catch (const std::exception&) {
      // Gone or unreadable: not safe.
    }
  }
  throw FileError("delete", dup, make_error_code(fault));
}

/// The line of a copy that stands without its source's modification time, if it does.
std::optional<std::string> time_warning(const std::string& copy,
                                        const std::optional<FileError>& time_not_kept) {
  if (!time_not_kept) return std::nullopt;
  return "⚠️ 未能保留修改日期，文件已复制：" + copy + "（" + time_not_kept->what() + "）";
}

/// How often an action takes the next free name when publishing finds its name taken.
constexpr int kPublishAttempts = 100;

/// Begins an action whose copy is published at `dst`. Where publishing refuses because something
/// stands there that the run's listing did not show (another program put it there meanwhile),
/// `take_free_name` sets `dst` to the next free name and the action begins again: nothing is
/// replaced, and the file still lands.
template <typename TakeFreeName, typename Begin>
Begun begin_at_free_name(std::string& dst, Outcomes& out, const TakeFreeName& take_free_name,
                         const Begin& begin) {
  for (int attempt = 1;; ++attempt) {
    try {
      return begin();
    } catch (const FileError& e) {
      if (attempt >= kPublishAttempts || e.code() != std::errc::file_exists ||
          !out.names.recheck(dst)) {
        throw;
      }
      take_free_name();
      out.names.take(dst);
    }
  }
}

}  // namespace

void await_removals_of(std::span<const std::string* const> paths, Outcomes& out) {
  for (const std::string* path : paths) {
    if (const std::optional<FileState> noted = out.states.noted(*path)) {
      out.lane.wait_for_file(*noted);
    }
  }
}

std::string place_keeper(const std::string& keeper, const RunParams& p, const Env& env,
                         Outcomes& out, const FailureLines& lines, bool paired, KeeperFate* fate,
                         const ReadContent* read) {
  // Planning and the folder are not guarded: a failure here ends the run.
  const std::string planned =
      make_kept_dst(p.src_dir, keeper, p.out_dir, p.root_for_file, p.root_alias);
  const std::string folder = folder_of(planned);
  if (!out.preview) out.names.ensure_folder(folder);
  std::string kept_dst = planned;
  // Something already at the kept destination (say, an earlier run's only copy after a move) is
  // never overwritten: the keeper takes the next free name beside it.
  const auto take_free_name = [&] {
    kept_dst = out.first_free(folder, base_name(planned));
    p.qlog.put("⚠️ 输出目录中已有同名文件，保留文件改存为：" + kept_dst + "（未覆盖：" +
               planned + "）");
  };
  if (out.taken(planned)) take_free_name();
  out.names.take(kept_dst);
  if (out.preview) {
    p.qlog.put("预览：保留 " + keeper + " -> " + kept_dst);
    out.planned_keepers.emplace(kept_dst, keeper);
    ++out.kept;
    if (fate) fate->placed->store(true);
    return kept_dst;
  }
  const auto failed = [&] {
    return std::string(lines.tag) + " " + std::string(lines.keep_failed) + ": " + keeper +
           " -> " + kept_dst + " (";
  };
  try {
    const std::optional<FileState> expected = ready_source(keeper, out);
    Begun begun = begin_at_free_name(kept_dst, out, take_free_name, [&] {
      return begin_keep(keeper, kept_dst, out.mode, env.fs, expected, read);
    });
    // A keeper placed with bytes read whole has those bytes as its content: its digest is theirs.
    std::optional<std::string> kept_bytes;
    if (paired && copies_from(read, expected)) kept_bytes = read->bytes;
    RemovalLane::Rest rest = lane_rest(std::move(begun.rest), out, fate ? fate->placed : nullptr);
    out.lane.finish(std::move(rest), kept_dst,
                    [&out, failed = failed(), keeper, kept_dst, paired,
                     kept_bytes = std::move(kept_bytes),
                     warning = time_warning(kept_dst, begun.time_not_kept)](
                        const std::exception* e) -> std::optional<std::string> {
                      if (e) {
                        out.failed.add(keeper);
                        out.names.recheck(kept_dst);
                        return failed + e->what() + ")";
                      }
                      ++out.kept;
                      if (kept_bytes) {
                        out.digests.offer_bytes(kept_dst, *kept_bytes);
                      } else if (paired) {
                        out.digests.offer(kept_dst);
                      }
                      return warning;
                    },
                    out.states.noted(keeper));
  } catch (const std::exception& e) {
    out.failed.add(keeper);
    out.names.recheck(kept_dst);
    p.qlog.put(failed() + e.what() + ")");
  }
  return kept_dst;
}

void dispose_duplicate(const std::string& dup, const std::string& kept_dst, const RunParams& p,
                       const Env& env, Outcomes& out, const FailureLines& lines,
                       const KeeperFate* keeper, const ReadContent* read) {
  const bool deleting = out.mode == Mode::delete_duplicates;
  std::string rep_dst;
  auto failed = [&]() {
    return deleting ? std::string(lines.tag) + " 删除重复失败: " + dup + " ("
                    : std::string(lines.tag) + " 处理重复失败: " + dup + " -> " + rep_dst + " (";
  };
  const auto take_free_name = [&] { rep_dst = out.first_free(p.repeat_dir, base_name(dup)); };
  try {
    if (!deleting) {
      take_free_name();
      out.names.take(rep_dst);
      if (!out.preview) out.names.ensure_folder(p.repeat_dir);
    }
    if (out.preview) {
      p.qlog.put(deleting ? "预览：删除 " + dup : "预览：重复 " + dup + " -> " + rep_dst);
      out.pairs.emplace_back(kept_dst, dup);
      return;
    }
    if (deleting && keeper) require_keeper_safe(*keeper, dup, out, env.fs);
    const std::optional<FileState> expected = ready_source(dup, out);
    Begun begun = deleting ? begin_dup(dup, rep_dst, out.mode, env.fs, expected)
                           : begin_at_free_name(rep_dst, out, take_free_name, [&] {
                               return begin_dup(dup, rep_dst, out.mode, env.fs, expected, read);
                             });
    out.lane.finish(lane_rest(std::move(begun.rest), out), rep_dst,
                    [&out, kept_dst, dup, rep_dst, failed = failed(),
                     warning = time_warning(rep_dst, begun.time_not_kept)](
                        const std::exception* e) -> std::optional<std::string> {
                      if (e) {
                        out.failed.add(dup);
                        if (!rep_dst.empty()) out.names.recheck(rep_dst);
                        return failed + e->what() + ")";
                      }
                      out.pairs.emplace_back(kept_dst, dup);
                      return warning;
                    },
                    out.states.noted(dup));
  } catch (const std::exception& e) {
    out.failed.add(dup);
    if (!rep_dst.empty()) out.names.recheck(rep_dst);
    p.qlog.put(failed() + e.what() + ")");
  }
}

void act_on_group(const Group& g, const ReadSources& read, const RunParams& p, const Env& env,
                  Outcomes& out, const FailureLines& lines) {
  const auto read_of = [&read](const std::string& src) -> const ReadContent* {
    const auto it = read.find(src);
    return it == read.end() ? nullptr : &it->second;
  };
  // Each file counts once acted on, with the size it had when the run looked at it.
  const auto acted = [&](const std::string& f) {
    if (env.progress) env.progress->add(1, out.states.noted(f).value_or(FileState{}).size);
  };
  std::string first_dst;
  KeeperFate first;
  for (std::size_t i = 0; i < g.keepers.size(); ++i) {
    std::string kept_dst =
        place_keeper(g.keepers[i], p, env, out, lines, i == 0 && !g.duplicates.empty(),
                     i == 0 ? &first : nullptr, read_of(g.keepers[i]));
    if (i == 0) first_dst = std::move(kept_dst);
    acted(g.keepers[i]);
  }
  first.src = g.keepers.empty() ? std::string() : g.keepers.front();
  // Every duplicate pairs with the first keeper's destination, even when placing it failed; the
  // report then shows an empty digest for that keeper.
  const KeeperFate* keeper = g.same_content && !g.keepers.empty() ? &first : nullptr;
  for (const auto& dup : g.duplicates) {
    dispose_duplicate(dup, first_dst, p, env, out, lines, keeper, read_of(dup));
    acted(dup);
  }
}

}  // namespace dedup::engine
