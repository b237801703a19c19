// Name-variant rule: files in one folder whose names differ only by copy suffixes are one document.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_forms.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// The name-variant run. Processed count: keepers placed successfully.
/// Throws: FileError or PathError when the run's folders or a kept destination's folder cannot be
/// made (ends the run without a report). Thread: the worker's.
RunResult dedupe_process_by_name(const RunParams& p, const Env& env);
inline RunResult dedupe_process_by_name(const RunParams& p) {
  return dedupe_process_by_name(p, real_env());
}

namespace name_rule {

/// The exact value of a run of decimal digits of any length, held as ASCII digits without leading
/// zeros ("0" for zero), so that no name can overflow it.
struct VariantNumber {
  std::string digits;

  bool operator==(const VariantNumber&) const = default;
  /// Orders by value: the shorter digit string is the smaller number, equal lengths compare digits.
  std::strong_ordering operator<=>(const VariantNumber& other) const noexcept;
};

/// What the name normaliser makes of a file name.
struct NameVariant {
  std::string base_name_with_ext;            ///< the name with its copy suffixes removed
  bool is_variant = false;                   ///< at least one suffix came off
  std::optional<VariantNumber> variant_num;  ///< the smallest number collected, if any
};

/// Removes up to four copy suffixes ("(1)", "（２）", " - 副本", "_copy2", "(副本)3", ...) from the
/// stem of `filename`, outermost first; the extension stays as it is. Linear in the name's length.
/// Thread: any.
NameVariant split_name_variant(std::string_view filename);

/// Name groups as positions in a file list: four bytes a file, not a copy of every path.
struct NameGroups {
  /// A group's members are members[begin, end); the first `keepers` of them are kept.
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t keepers = 0;
    std::uint32_t end = 0;
  };
  std::vector<std::uint32_t> members;  ///< positions in the list, group after group
  std::vector<Span> groups;            ///< in the order of each group's first member

  /// Group `g` with its paths taken from `files`.
  Group group(std::size_t g, const std::vector<std::string>& files) const;
};

/// Groups the files by name key (folder text as given, normalised base name; case-sensitive), in
/// the order of each group's first member, and chooses each group's keepers and duplicates: every
/// non-variant is kept; else a lone member is kept; else the smallest variant number wins (none
/// counts as 10^9), then the lower-cased path. A group's keepers and duplicates each come in list
/// order, except in a group of variants only, whose members come in the order of that choice.
/// Pure: reads no disk. Thread: any.
NameGroups name_groups(const std::vector<std::string>& files, PathStyle style = native_style);

/// name_groups, with every group's paths.
std::vector<Group> group_by_name(const std::vector<std::string>& files,
                                 PathStyle style = native_style);

}  // namespace name_rule

}  // namespace dedup::engine
