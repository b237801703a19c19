// bench_xml_reader: times the stream XML reader against expat's streaming parser over the XML
// parts of the DOCX files given, in the same run, and prints the ratios: whether adopting expat
// would make DOCX reading faster.
//
//   bench_xml_reader <docx file or folder>...
//
// Each side reads every part in blocks of kDocxReadBlock bytes, as DOCX extraction feeds the
// reader while inflating, with a new parser for each part, and counts elements and text bytes
// (which must agree). The floor only looks for every '<'; DOCX text is the whole text assembly
// from the document parts, to show the reader's share of it. Each side runs five times; the best
// time counts.
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/xml_parts.h"
#include "doctext/docx.h"
#include "doctext/xml_stream.h"

namespace {

using Clock = std::chrono::steady_clock;
using dedup::bench::XmlPart;
using dedup::doctext::kDocxReadBlock;

constexpr int kRounds = 5;

struct Counts {
  std::size_t elements = 0;
  std::size_t text_bytes = 0;
};

double best_seconds(const std::function<void()>& run) {
  double best = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

class CountingSink final : public dedup::doctext::XmlSink {
 public:
  explicit CountingSink(Counts& counts) : counts_(counts) {}
  void start_element(std::string_view, const std::vector<dedup::doctext::XmlAttribute>&) override {
    ++counts_.elements;
  }
  void end_element() override {}
  void text(std::string_view piece) override { counts_.text_bytes += piece.size(); }

 private:
  Counts& counts_;
};

Counts read_with_ours(const std::vector<XmlPart>& parts) {
  Counts counts;
  for (const auto& [name, xml] : parts) {
    CountingSink sink(counts);
    dedup::doctext::XmlStreamReader reader(sink);
    bool ok = true;
    for (std::size_t at = 0; ok && at < xml.size(); at += kDocxReadBlock) {
      ok = reader.feed(std::string_view(xml).substr(at, kDocxReadBlock));
    }
    if (!ok || !reader.finish()) throw std::runtime_error("our reader refuses " + name);
  }
  return counts;
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

Counts read_with_expat(const std::vector<XmlPart>& parts) {
  Counts counts;
  for (const auto& [name, xml] : parts) {
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    XML_SetUserData(parser.get(), &counts);
    XML_SetElementHandler(
        parser.get(),
        [](void* c, const XML_Char*, const XML_Char**) { ++static_cast<Counts*>(c)->elements; },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser.get(), [](void* c, const XML_Char*, int length) {
      static_cast<Counts*>(c)->text_bytes += static_cast<std::size_t>(length);
    });
    for (std::size_t at = 0; at <= xml.size(); at += kDocxReadBlock) {
      const std::size_t n = std::min(kDocxReadBlock, xml.size() - at);
      const bool last = at + n == xml.size();
      if (XML_Parse(parser.get(), xml.data() + at, static_cast<int>(n), last) != XML_STATUS_OK) {
        throw std::runtime_error("expat refuses " + name);
      }
      if (last) break;
    }
  }
  return counts;
}

std::size_t count_markup(const std::vector<XmlPart>& parts) {
  std::size_t marks = 0;
  for (const auto& [name, xml] : parts) {
    const char* const end = xml.data() + xml.size();
    for (const char* p = xml.data(); p < end; ++p) {
      p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
      if (p == nullptr) break;
      ++marks;
    }
  }
  return marks;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_xml_reader <docx file or folder>...\n");
    return 2;
  }
  try {
    const auto all = dedup::bench::load_xml_parts(std::vector<std::string>(argv + 1, argv + argc));
    std::vector<XmlPart> documents;
    std::size_t bytes = 0;
    for (const auto& part : all) {
      bytes += part.second.size();
      if (part.first.ends_with(":word/document.xml")) documents.push_back(part);
    }
    std::printf("%zu XML parts, %.1f MB, of which %zu document parts\n", all.size(),
                static_cast<double>(bytes) / 1e6, documents.size());

    // Expat also reports the white space that ours drops as layout; elements must agree.
    const Counts ours_counts = read_with_ours(all);
    const Counts expat_counts = read_with_expat(all);
    if (ours_counts.elements != expat_counts.elements) {
      throw std::runtime_error("the readers count different elements");
    }
    std::size_t sink = 0;
    const double floor = best_seconds([&] { sink += count_markup(all); });
    const double ours = best_seconds([&] { sink += read_with_ours(all).elements; });
    const double expat = best_seconds([&] { sink += read_with_expat(all).elements; });
    const double docx_text = best_seconds([&] {
      for (const auto& part : documents) {
        const auto text = dedup::doctext::docx_text_from_document_xml(part.second, kDocxReadBlock);
        if (!text) throw std::runtime_error("no text from " + part.first);
        sink += text->size();
      }
    });
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("find '<' (floor)   %8.4f s  %7.0f MB/s\n", floor, mb / floor);
    std::printf("our reader         %8.4f s  %7.0f MB/s\n", ours, mb / ours);
    std::printf("expat              %8.4f s  %7.0f MB/s\n", expat, mb / expat);
    std::printf("DOCX text (document parts, whole assembly) %8.4f s\n", docx_text);
    std::printf("time ratio ours/expat %.2f   ours/floor %.2f   expat/floor %.2f  (%zu)\n",
                ours / expat, ours / floor, expat / floor, sink % 10);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_xml_reader: %s\n", e.what());
    return 1;
  }
}
