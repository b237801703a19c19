// Reads a zip archive's members back, for checks over the parts of real DOCX files.
#pragma once

#include <string>
#include <vector>

#include "tests/support/doc_builders.h"

namespace dedup::testing {

/// Every member of the archive, in the archive's order. Throws: std::runtime_error when the file
/// is no readable zip archive.
std::vector<ZipMember> read_zip_members(const std::string& path);

}  // namespace dedup::testing
