// check_xml_against_expat: reads every XML part of the DOCX files (and every XML file) given with
// the stream XML reader and with expat, whole, a byte at a time and in blocks of 7 and 4096 bytes,
// and counts how the two agree (see tests/support/xml_against_expat.h). Prints each divergence and
// the reasons expat gave where our reader was lenient.
//
//   check_xml_against_expat <docx, xml file or folder>...
//
// Exit status: 0 when nothing diverges, 1 when something does, 2 on wrong arguments.
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "bench/xml_parts.h"
#include "tests/support/xml_against_expat.h"

int main(int argc, char** argv) {
  using namespace dedup::testing;
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_xml_against_expat <docx, xml file or folder>...\n");
    return 2;
  }
  try {
    const auto parts =
        dedup::bench::load_xml_parts(std::vector<std::string>(argv + 1, argv + argc));
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::size_t> lenient_reasons;
    std::size_t bytes = 0;
    for (const auto& [name, xml] : parts) {
      bytes += xml.size();
      for (const std::size_t block :
           {xml.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        const Comparison c = compare_with_expat(xml, block);
        ++counts[std::string(agreement_name(c.agreement))];
        if (c.agreement == Agreement::lenient) ++lenient_reasons[c.detail];
        if (c.agreement == Agreement::diverges) {
          std::printf("DIVERGES %s (blocks of %zu): %s\n", name.c_str(), block, c.detail.c_str());
        }
      }
    }
    std::printf("%zu parts, %.1f MB, each read 4 ways:\n", parts.size(),
                static_cast<double>(bytes) / 1e6);
    for (const auto& [what, n] : counts) std::printf("  %-18s %zu\n", what.c_str(), n);
    for (const auto& [why, n] : lenient_reasons) {
      std::printf("  lenient where expat says \"%s\": %zu\n", why.c_str(), n);
    }
    return counts.contains("diverges") ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "check_xml_against_expat: %s\n", e.what());
    return 1;
  }
}
