// Name-variant rule: files in one folder whose names differ only by copy suffixes are one document.
#pragma once

#include <compare>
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

/// Groups the files by name key (folder text as given, normalised base name; case-sensitive), in
/// the order of each group's first member, and chooses each group's keepers and duplicates: every
/// non-variant is kept; else a lone member is kept; else the smallest variant number wins (none
/// counts as 10^9), then the lower-cased path. Pure: reads no disk. Thread: any.
std::vector<Group> group_by_name(const std::vector<std::string>& files,
                                 PathStyle style = native_style);

}  // namespace name_rule

}  // namespace dedup::engine
