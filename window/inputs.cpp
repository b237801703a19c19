// Input sources without Tk: cleaning, filter parsing, aliases, default folders, resolution.
#include "window/inputs.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "common/text_forms.h"

namespace dedup::window {

namespace {

bool starts_ends_with(std::string_view s, char front, char back) {
  return !s.empty() && s.front() == front && s.back() == back;
}

// Removes the first and last characters (a lone quote becomes "", as slicing would make it).
std::string_view inner(std::string_view s) {
  return s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string_view();
}

std::string_view cut_at(std::string_view s, std::string_view mark) {
  auto at = s.find(mark);
  return at == std::string_view::npos ? s : s.substr(0, at);
}

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

std::string_view rstrip_separators(std::string_view s) {
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  return s;
}

std::string abs_in(std::string_view path, PathStyle style, std::string_view cwd) {
  if (cwd.empty()) return absolute_form(path, style, current_folder());
  return absolute_form(path, style, cwd);
}

// Names compare as the platform's file system compares them.
std::string name_key(std::string_view name, PathStyle style) {
  return style == PathStyle::windows ? lower_case(name) : std::string(name);
}

}  // namespace

std::string safe_unbraced_path(std::string_view dropped) {
  if (dropped.empty()) return {};
  if (auto at = dropped.find("} {"); at != std::string_view::npos)
    return std::string(trim_chars(dropped.substr(0, at), "{}"));
  std::string stripped = strip_white_space(dropped);
  std::string_view s = stripped;
  if (starts_ends_with(s, '{', '}')) s = inner(s);
  if (starts_ends_with(s, '"', '"') || starts_ends_with(s, '\'', '\'')) s = inner(s);
  s = cut_at(s, "\n");
  s = cut_at(s, "\r");
  s = cut_at(s, "  ");
  return std::string(s);
}

std::vector<std::string> parse_exts(std::string_view s) {
  std::vector<std::string> exts;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find(';', start);
    if (end == std::string_view::npos) end = s.size();
    std::string piece = lower_case(strip_white_space(s.substr(start, end - start)));
    if (!piece.empty()) exts.push_back(piece.front() == '.' ? piece : "." + piece);
    start = end + 1;
  }
  return exts;
}

std::optional<engine::ExtSet> allowed_exts_of(std::string_view exts_text) {
  auto exts = parse_exts(exts_text);
  if (exts.empty()) return std::nullopt;
  return engine::ExtSet(exts.begin(), exts.end());
}

engine::PathMap build_root_aliases(const std::vector<std::string>& roots, PathStyle style,
                                   std::string_view cwd) {
  std::vector<std::string> absolute;
  for (const auto& r : roots)
    if (!r.empty()) absolute.push_back(abs_in(r, style, cwd));
  engine::PathMap aliases;
  if (absolute.size() <= 1) return aliases;

  std::map<std::string, int> seen;  // base -> occurrences so far (exact text)
  std::set<std::string> taken;      // aliases handed out, by name_key
  for (const auto& root : absolute) {
    if (aliases.count(root) != 0) continue;
    std::string base = base_name(rstrip_separators(root), style);
    if (base.empty()) base = "root";
    int n = ++seen[base];
    std::string alias = n == 1 ? base : base + "_" + std::to_string(n);
    while (taken.count(name_key(alias, style)) != 0) alias = base + "_" + std::to_string(++n);
    taken.insert(name_key(alias, style));
    aliases.emplace(root, std::move(alias));
  }
  return aliases;
}

DefaultFolders derive_out_and_repeat(std::string_view src_dir, PathStyle style,
                                     std::string_view cwd) {
  std::string whole = abs_in(src_dir.empty() ? std::string_view(".") : src_dir, style, cwd);
  std::string parent;
  std::string base;
  if (base_name(whole, style).empty()) {
    // A drive root or "/": no parent to stand beside, so the folders go inside the root.
    parent = whole;
    base = "root";
  } else {
    std::string stripped = abs_in(rstrip_separators(src_dir), style, cwd);
    parent = folder_of(stripped, style);
    base = base_name(stripped, style);
  }
  return {join_path(parent, base + "_去重输出", style), join_path(parent, base + "_重复收纳", style),
          parent};
}

engine::FileRoots file_roots_of(Snapshot<std::vector<std::string>> files, const Resolution& r) {
  return engine::FileRoots(std::move(files), r.root_of_file, r.source_roots);
}

Resolution resolve_sources(const std::vector<std::string>& sources, std::string_view exts_text,
                           FileSystem& fs) {
  const auto allowed = allowed_exts_of(exts_text);
  const std::string cwd = current_folder();
  Resolution r;
  std::map<std::string, std::size_t> root_index;
  // Every file with the index of the root it came from, in the order the sources yield them.
  struct Found {
    std::string path;
    std::size_t root;
  };
  std::vector<Found> found;
  auto record_root = [&](const std::string& root) {
    auto [it, inserted] = root_index.emplace(root, r.source_roots.size());
    if (inserted) r.source_roots.push_back(root);
    return it->second;
  };
  std::string first_folder;
  std::string first_source;

  for (const auto& src : sources) {
    if (src.empty()) continue;
    std::string path = absolute_form(src, native_style, cwd);
    if (first_source.empty()) first_source = path;
    const FileKind kind = fs.kind(path);
    if (kind == FileKind::folder) {
      if (first_folder.empty()) first_folder = path;
      const std::size_t root = record_root(path);
      // The walk joins an absolute form with plain entry names, so what it yields is already in
      // absolute form.
      auto walk = engine::walk_files(path, allowed, fs);
      while (auto f = walk.next()) found.push_back({std::move(*f), root});
    } else if (kind == FileKind::file) {
      const std::size_t root = record_root(folder_of(path));
      if (!allowed || allowed->count(lower_ext(path)) != 0) found.push_back({std::move(path), root});
    }
  }

  // Sort by normal form, then keep the first of every run of equal forms: that is the first
  // occurrence in the original order, and so its root is the first source's.
  std::vector<std::string> keys;
  if constexpr (native_style == PathStyle::windows) {
    keys.reserve(found.size());
    for (const auto& f : found) keys.push_back(path_normal_form(f.path));
  }
  auto key = [&](std::size_t i) -> const std::string& {
    return native_style == PathStyle::windows ? keys[i] : found[i].path;
  };
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Equal forms stay in their original order, so the first occurrence leads its run.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int c = key(a).compare(key(b));
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<bool> repeat(order.size(), false);
  for (std::size_t n = 1; n < order.size(); ++n) repeat[n] = key(order[n]) == key(order[n - 1]);
  r.resolved_files.reserve(order.size());
  r.root_of_file.reserve(order.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    if (repeat[n]) continue;
    const std::size_t i = order[n];
    r.root_of_file.push_back(static_cast<std::uint32_t>(found[i].root));
    r.resolved_files.push_back(std::move(found[i].path));
  }

  r.root_alias = build_root_aliases(r.source_roots, native_style, cwd);
  if (!first_folder.empty())
    r.primary_root = first_folder;
  else if (!first_source.empty())
    r.primary_root = folder_of(first_source);
  return r;
}

}  // namespace dedup::window
