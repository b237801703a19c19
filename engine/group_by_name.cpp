// Name-variant rule: the name normaliser _split_name_variant, name groups, and its part in
// run_rule (dedupe_process_by_name):
//   1 gather   files_list copied (each path once), or src_dir walked; stop point before each
//              walked file: "⚠️ 已停止（按名称去重-扫描阶段）", returns (0, 0, ""); each file's
//              state noted, so that only files still as listed are acted on
//   2 group    name key = (folder text, normalised name); keepers and duplicates per group, each
//              group a batch: before it the stop point "⚠️ 已停止（按名称去重-处理阶段）", which
//              returns the counts so far without a report
// run_rule then plans, acts, reports and logs the completion line "🎉 按名称去重完成".
#include "engine/group_by_name.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "common/text_forms.h"
#include "engine/act_on_groups.h"
#include "engine/grouping.h"
#include "engine/run_rule.h"
#include "engine/gather_files.h"
#include "engine/read_ahead.h"

namespace dedup::engine {

namespace {

// ---------------------------------------------------------------------------------------------
// The name normaliser.
//
// Each of the three suffix patterns is "base, then a fixed tail anchored at the end of the stem",
// with the base the shortest non-empty prefix (no line feed in it) that lets the tail match. Read
// from the right, every tail is deterministic: the classes white space, digit, bracket and copy
// tag do not overlap and no tag ends in a digit or a bracket. So one right-to-left scan finds the
// tail's fixed part and its number; the free run before it (white space, or white space and
// separators for copy words) gives the interval of base ends that work, and the shortest base is
// its left end. Every pass is linear; a backtracking engine is quadratic or worse on blank runs.
// ---------------------------------------------------------------------------------------------

std::u32string decode(std::string_view text) {
  std::u32string cps;
  cps.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) cps.push_back(next_code_point(text, pos));
  return cps;
}

// The byte length of the first `count` code points; an invalid byte counts as one code point,
// as when decoding, so the base keeps its bytes exactly.
std::size_t byte_length(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < count; ++k) next_code_point(text, pos);
  return pos;
}

bool is_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }
bool is_open(char32_t c) { return c == U'(' || c == U'\uFF08'; }
bool is_close(char32_t c) { return c == U')' || c == U'\uFF09'; }
bool is_separator(char32_t c) { return c == U'-' || c == U'_' || c == U' '; }

constexpr std::array<std::u32string_view, 6> copy_tags = {U"副本", U"复制", U"拷贝",
                                                          U"copy", U"Copy", U"COPY"};

// A right-to-left reader over cps[0, end).
class TailReader {
 public:
  TailReader(const std::u32string& cps, std::size_t end) : cps_(cps), pos_(end) {}

  std::size_t pos() const { return pos_; }
  void skip_white_space() {
    while (pos_ > 0 && is_white_space(cps_[pos_ - 1])) --pos_;
  }
  bool take_if(bool (*cls)(char32_t)) {
    if (pos_ == 0 || !cls(cps_[pos_ - 1])) return false;
    --pos_;
    return true;
  }
  bool peek_is(bool (*cls)(char32_t)) const { return pos_ > 0 && cls(cps_[pos_ - 1]); }
  // One or more digits; returns their [start, end).
  std::optional<std::pair<std::size_t, std::size_t>> take_digits() {
    const std::size_t end = pos_;
    while (pos_ > 0 && is_digit(cps_[pos_ - 1])) --pos_;
    if (pos_ == end) return std::nullopt;
    return std::pair{pos_, end};
  }
  bool take_tag() {
    for (auto tag : copy_tags) {
      if (pos_ >= tag.size() &&
          std::u32string_view(cps_).substr(pos_ - tag.size(), tag.size()) == tag) {
        pos_ -= tag.size();
        return true;
      }
    }
    return false;
  }

 private:
  const std::u32string& cps_;
  std::size_t pos_;
};

// A tail found: the base may end anywhere in [free_from, fixed_from]; the number's code points.
struct Tail {
  std::size_t free_from = 0;
  std::size_t fixed_from = 0;
  std::optional<std::pair<std::size_t, std::size_t>> num;
};

std::size_t white_run_start(const std::u32string& cps, std::size_t at) {
  while (at > 0 && is_white_space(cps[at - 1])) --at;
  return at;
}

// The leftmost start of a run before `at` matching "\s*[-_ ]*\s*", read right to left as an NFA of
// three states (right white space, separators, left white space), each of which may end the run.
std::size_t separator_run_start(const std::u32string& cps, std::size_t at) {
  constexpr unsigned right_ws = 1, seps = 2, left_ws = 4;
  unsigned states = right_ws | seps | left_ws;
  while (at > 0) {
    const char32_t c = cps[at - 1];
    unsigned next = 0;
    if ((states & right_ws) && is_white_space(c)) next |= right_ws | seps | left_ws;
    if ((states & seps) && is_separator(c)) next |= seps | left_ws;
    if ((states & left_ws) && is_white_space(c)) next |= left_ws;
    if (next == 0) break;
    states = next;
    --at;
  }
  return at;
}

// Pattern 1: base \s* [(（] \s* digits \s* [)）] \s*
std::optional<Tail> paren_num_tail(const std::u32string& cps, std::size_t n) {
  TailReader r(cps, n);
  r.skip_white_space();
  if (!r.take_if(is_close)) return std::nullopt;
  r.skip_white_space();
  auto num = r.take_digits();
  if (!num) return std::nullopt;
  r.skip_white_space();
  if (!r.take_if(is_open)) return std::nullopt;
  return Tail{white_run_start(cps, r.pos()), r.pos(), num};
}

// Pattern 2: base \s* [-_ ]* \s* tag \s* (digits | [(（] \s* digits \s* [)）])? \s*
std::optional<Tail> copy_suffix_tail(const std::u32string& cps, std::size_t n) {
  TailReader r(cps, n);
  r.skip_white_space();
  std::optional<std::pair<std::size_t, std::size_t>> num;
  if (r.peek_is(is_digit)) {
    num = r.take_digits();
    r.skip_white_space();
  } else if (r.take_if(is_close)) {
    r.skip_white_space();
    num = r.take_digits();
    if (!num) return std::nullopt;
    r.skip_white_space();
    if (!r.take_if(is_open)) return std::nullopt;
    r.skip_white_space();
  }
  if (!r.take_tag()) return std::nullopt;
  return Tail{separator_run_start(cps, r.pos()), r.pos(), num};
}

// Pattern 3: base \s* [(（] \s* tag \s* [)）] \s* digits? \s*
std::optional<Tail> paren_copy_tail(const std::u32string& cps, std::size_t n) {
  TailReader r(cps, n);
  r.skip_white_space();
  std::optional<std::pair<std::size_t, std::size_t>> num;
  if (r.peek_is(is_digit)) {
    num = r.take_digits();
    r.skip_white_space();
  }
  if (!r.take_if(is_close)) return std::nullopt;
  r.skip_white_space();
  if (!r.take_tag()) return std::nullopt;
  r.skip_white_space();
  if (!r.take_if(is_open)) return std::nullopt;
  return Tail{white_run_start(cps, r.pos()), r.pos(), num};
}

name_rule::VariantNumber number_value(const std::u32string& cps,
                                      std::pair<std::size_t, std::size_t> span) {
  std::string digits;
  for (std::size_t k = span.first; k < span.second; ++k) {
    const char d = static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(cps[k])));
    if (digits.empty() && d == '0') continue;  // leading zeros carry no value
    digits.push_back(d);
  }
  if (digits.empty()) digits = "0";
  return {std::move(digits)};
}

name_rule::NameVariant _split_name_variant(std::string_view filename) {
  auto [raw_stem, ext] = split_ext(filename);
  const std::string stem_text = strip_white_space(raw_stem);
  const std::u32string cps = decode(stem_text);

  // The base may not hold a line feed, so it can only end at or before the first one.
  const std::size_t first_lf =
      static_cast<std::size_t>(std::find(cps.begin(), cps.end(), U'\n') - cps.begin());

  name_rule::NameVariant result;
  std::optional<name_rule::VariantNumber> smallest;
  std::size_t n = cps.size();
  for (int pass = 0; pass < 4; ++pass) {
    // Patterns in order 1, 2, 3; the first whose tail leaves a non-empty base without a line
    // feed is the one that matches.
    std::optional<Tail> tail;
    std::size_t base_end = 0;
    for (auto* find_tail : {paren_num_tail, copy_suffix_tail, paren_copy_tail}) {
      tail = find_tail(cps, n);
      if (!tail) continue;
      base_end = std::max<std::size_t>(tail->free_from, 1);
      if (base_end <= tail->fixed_from && base_end <= first_lf) break;
      tail.reset();
    }
    if (!tail) break;
    result.is_variant = true;
    if (tail->num) {
      auto value = number_value(cps, *tail->num);
      if (!smallest || value < *smallest) smallest = std::move(value);
    }
    n = white_run_start(cps, base_end);
  }
  result.base_name_with_ext = stem_text.substr(0, byte_length(stem_text, n)) + ext;
  result.variant_num = std::move(smallest);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Name groups and the choice of keepers.
// ---------------------------------------------------------------------------------------------

/// What the name normaliser found of each listed file, as the choice of keepers needs it.
struct NameFacts {
  std::vector<bool> variant;                                           // per file
  std::unordered_map<std::uint32_t, name_rule::VariantNumber> number;  // variants with a number
};

// A group of only variants keeps its smallest number; a missing number counts as 10^9, so a
// huge bracketed number still loses to a plain "副本".
/// Puts a group's members (positions, in list order) keepers first; returns how many are kept.
std::uint32_t choose_keepers(std::uint32_t* first, std::uint32_t* last,
                             const std::vector<std::string>& files, const NameFacts& facts) {
  const auto plain = [&](std::uint32_t i) { return !facts.variant[i]; };
  if (std::any_of(first, last, plain)) {
    // Every plain name is kept and every variant goes, each part in list order.
    return static_cast<std::uint32_t>(std::stable_partition(first, last, plain) - first);
  }
  if (last - first == 1) return 1;
  static const name_rule::VariantNumber missing{"1000000000"};
  struct Ranked {
    const name_rule::VariantNumber* num;
    std::string lower_path;
    std::uint32_t index;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(static_cast<std::size_t>(last - first));
  for (const std::uint32_t* m = first; m != last; ++m) {
    const auto it = facts.number.find(*m);
    const name_rule::VariantNumber* num = it != facts.number.end() ? &it->second : &missing;
    ranked.push_back({num, lower_case(files[*m]), *m});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (auto c = *a.num <=> *b.num; c != 0) return c < 0;
    return a.lower_path < b.lower_path;
  });
  for (std::size_t k = 0; k < ranked.size(); ++k) first[k] = ranked[k].index;
  return 1;
}

// 1 gather: the run's files, or none (absent) when a stop came during the walk.
Snapshot<std::vector<std::string>> gather_list_or_walk(const RunParams& p, const Env& env) {
  if (p.files_list) {
    // Usually no path repeats, and the run's own snapshot serves as it is.
    const std::vector<bool> repeated = repeated_paths(*p.files_list);
    if (std::find(repeated.begin(), repeated.end(), true) == repeated.end()) return p.files_list;
    return unique_paths(*p.files_list);
  }
  std::vector<std::string> all_files;
  FileWalk walk = walk_files(p.src_dir, p.allowed_exts, env.fs);
  if (env.progress) env.progress->begin_stage(RunStage::scan, std::nullopt, std::nullopt);
  while (auto file = walk.next()) {
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（按名称去重-扫描阶段）");
      return std::nullopt;
    }
    all_files.push_back(std::move(*file));
    advance(env.progress, 1, 0);
    if (all_files.size() % 100 == 0)
      p.qlog.put("[扫描] 已发现 " + std::to_string(all_files.size()) + " 个文件 ...");
  }
  if (env.progress) env.progress->finish_stage();
  return all_files;
}

constexpr FailureLines failure_lines{"[按名称去重]"};

}  // namespace

namespace name_rule {

std::strong_ordering VariantNumber::operator<=>(const VariantNumber& other) const noexcept {
  if (auto c = digits.size() <=> other.digits.size(); c != 0) return c;
  return digits.compare(other.digits) <=> 0;
}

NameVariant split_name_variant(std::string_view filename) { return _split_name_variant(filename); }

Group NameGroups::group(std::size_t g, const std::vector<std::string>& files) const {
  const Span& span = groups[g];
  Group out;
  out.same_content = false;  // names alike, contents never compared
  for (std::uint32_t k = span.begin; k < span.end; ++k) {
    (k < span.begin + span.keepers ? out.keepers : out.duplicates).push_back(files[members[k]]);
  }
  return out;
}

NameGroups name_groups(const std::vector<std::string>& files, PathStyle style) {
  if (files.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("name_groups: too many files");
  }
  // Each file's group, numbered in order of the group's first member.
  std::vector<std::uint32_t> group_of(files.size());
  NameFacts facts;
  facts.variant.resize(files.size());
  std::size_t group_count = 0;
  {
    std::unordered_map<std::string, std::uint32_t> folder_id;  // a folder's text held once
    std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> group_of_key;
    for (std::uint32_t i = 0; i < files.size(); ++i) {
      const std::string& path = files[i];
      NameVariant v = _split_name_variant(base_name(path, style));
      const auto id = static_cast<std::uint32_t>(folder_id.size());
      const std::uint32_t folder = folder_id.try_emplace(folder_of(path, style), id).first->second;
      const auto next = static_cast<std::uint32_t>(group_of_key.size());
      group_of[i] =
          group_of_key.try_emplace({folder, std::move(v.base_name_with_ext)}, next).first->second;
      facts.variant[i] = v.is_variant;
      if (v.variant_num) facts.number.emplace(i, std::move(*v.variant_num));
    }
    group_count = group_of_key.size();
  }
  // Members group by group, each group's in list order.
  NameGroups out;
  out.groups.resize(group_count);
  for (std::uint32_t g : group_of) ++out.groups[g].end;
  std::uint32_t at = 0;
  for (NameGroups::Span& span : out.groups) {
    span.begin = span.keepers = at;  // `keepers` is the filling cursor until the choice below
    at += span.end;
    span.end = at;
  }
  out.members.resize(files.size());
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    out.members[out.groups[group_of[i]].keepers++] = i;
  }
  for (NameGroups::Span& span : out.groups) {
    span.keepers = choose_keepers(out.members.data() + span.begin, out.members.data() + span.end,
                                  files, facts);
  }
  return out;
}

std::vector<Group> group_by_name(const std::vector<std::string>& files, PathStyle style) {
  const NameGroups named = name_groups(files, style);
  std::vector<Group> groups;
  groups.reserve(named.groups.size());
  for (std::size_t g = 0; g < named.groups.size(); ++g) groups.push_back(named.group(g, files));
  return groups;
}

}  // namespace name_rule

namespace {

/// The name rule's part in a run: it gathers the files (walking with a stop point before each),
/// groups them by name key, and gives each group as a batch of its own.
class NameGrouping final : public Grouping {
 public:
  NameGrouping(const RunParams& p, const Env& env)
      : p_(p), env_(env), copies_duplicates_(p.op_mode != Mode::delete_duplicates) {}

  const RuleWords& words() const override {
    static const RuleWords words{"⚠️ 已停止（按名称去重-处理阶段）", false, "🎉 按名称去重完成"};
    return words;
  }

  std::optional<RunResult> gather(RunRecord&) override {
    files_ = gather_list_or_walk(p_, env_);
    if (!files_) return RunResult{};
    groups_ = name_rule::name_groups(*files_);
    const std::size_t group_count = groups_.groups.size();
    p_.qlog.put("[按名称去重] 共形成 " + std::to_string(group_count) + " 个名字分组");
    noted_ = note_states(*files_, env_.fs);
    if (env_.progress) {
      env_.progress->begin_stage(RunStage::output, files_->size(), noted_bytes(noted_));
    }
    return std::nullopt;
  }

  NotedStates take_states() override { return std::move(noted_); }

  CopyPlan copy_plan() const override {
    // The files that will be copied, in the order they will be: "delete" copies only keepers.
    CopyPlan plan;
    plan.batch_starts.reserve(groups_.groups.size());
    for (const name_rule::NameGroups::Span& g : groups_.groups) {
      plan.batch_starts.push_back(plan.files.size());
      const std::uint32_t end = copies_duplicates_ ? g.end : g.begin + g.keepers;
      for (std::uint32_t k = g.begin; k < end; ++k) {
        plan.files.push_back(&(*files_)[groups_.members[k]]);
      }
    }
    return plan;
  }

  bool has_next() const override { return next_ < groups_.groups.size(); }

  Batch next_batch(Outcomes&) override {
    return Batch{{groups_.group(next_++, *files_)}, false, {}};
  }

  const FailureLines& lines_of(const Group&) const override { return failure_lines; }
  std::size_t processed(const Outcomes& out) const override { return out.kept; }

 private:
  const RunParams& p_;
  const Env& env_;
  const bool copies_duplicates_;
  Snapshot<std::vector<std::string>> files_;  // the paths groups_ and noted_ refer to
  name_rule::NameGroups groups_;
  NotedStates noted_;
  std::size_t next_ = 0;  // the next group
};

}  // namespace

std::unique_ptr<Grouping> name_grouping(const RunParams& p, const Env& env) {
  return std::make_unique<NameGrouping>(p, env);
}

RunResult dedupe_process_by_name(const RunParams& p, const Env& env) {
  return run_rule(Rule::name, p, env);
}

}  // namespace dedup::engine
