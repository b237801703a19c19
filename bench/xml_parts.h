// The XML parts of DOCX files (and plain XML files) named on a command line, for the benchmarks
// and checks of the XML reader.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zip_members.h"

namespace dedup::bench {

/// A part's name (file, then member) and its bytes.
using XmlPart = std::pair<std::string, std::string>;

/// Every .xml and .rels member of each DOCX file, and each .xml file or file without an extension
/// (as in a fuzzer's corpus), among the paths given; folders are walked in sorted order.
/// Throws: std::runtime_error for a DOCX file that is no zip archive.
inline std::vector<XmlPart> load_xml_parts(const std::vector<std::string>& paths) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    if (!fs::is_directory(p)) {
      files.emplace_back(p);
      continue;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(p)) {
      if (entry.is_regular_file()) found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  std::vector<XmlPart> parts;
  for (const fs::path& file : files) {
    if (file.extension() == ".docx") {
      for (auto& [name, bytes] : testing::read_zip_members(file.string())) {
        if (name.ends_with(".xml") || name.ends_with(".rels")) {
          parts.emplace_back(file.string() + ":" + name, std::move(bytes));
        }
      }
    } else if (file.extension() == ".xml" || file.extension().empty()) {
      std::ifstream in(file, std::ios::binary);
      parts.emplace_back(file.string(), std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
  return parts;
}

}  // namespace dedup::bench
