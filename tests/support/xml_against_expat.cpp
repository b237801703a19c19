#include "tests/support/xml_against_expat.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "doctext/xml_stream.h"

namespace dedup::testing {
namespace {

// Appends a piece of character data: to the text event just written, or as a new one. An empty
// piece (an empty CDATA section) still makes an event.
void add_text(std::vector<std::string>& events, std::string_view piece) {
  if (!events.empty() && events.back().size() >= 2 && events.back().front() == '|') {
    events.back().insert(events.back().size() - 1, piece);
  } else {
    events.push_back("|" + std::string(piece) + "|");
  }
}

std::string start_event(std::string_view name,
                        const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string event = "<" + std::string(name);
  for (const auto& [key, value] : attributes) event += " [" + key + "=" + value + "]";
  return event + ">";
}

class StreamRecorder final : public doctext::XmlSink {
 public:
  void start_element(std::string_view name,
                     const std::vector<doctext::XmlAttribute>& attributes) override {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& a : attributes) pairs.emplace_back(a.name, a.value);
    events.push_back(start_event(name, pairs));
  }
  void end_element() override { events.push_back("</>"); }
  void text(std::string_view piece) override { add_text(events, piece); }
  std::vector<std::string> events;
};

// Expat reports all character data; the stream reader drops a run of raw white space unless it
// is all its element holds before the end tag. The run is held here until the markup after it
// decides, the same way. "Raw": written as such, not through a reference or in a CDATA section.
class ExpatRecorder {
 public:
  explicit ExpatRecorder(XML_Parser parser) : parser_(parser) {}

  static void on_start(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto& r = *static_cast<ExpatRecorder*>(self);
    r.markup(false);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (r.depth_ == 0) {
      for (const XML_Char** a = attributes; *a != nullptr; a += 2) pairs.emplace_back(a[0], a[1]);
    }
    r.events.push_back(start_event(name, pairs));
    ++r.depth_;
    r.deepest = std::max(r.deepest, r.depth_);
    r.has_child_ = false;
  }
  static void on_end(void* self, const XML_Char* /*name*/) {
    auto& r = *static_cast<ExpatRecorder*>(self);
    r.markup(true);
    r.events.push_back("</>");
    --r.depth_;
    r.has_child_ = true;
  }
  static void on_text(void* self, const XML_Char* data, int length) {
    auto& r = *static_cast<ExpatRecorder*>(self);
    const std::string_view piece(data, static_cast<std::size_t>(length));
    if (r.in_cdata_) {
      r.emit(piece);
      return;
    }
    r.run_.append(piece);
    if (r.blank_run_ && (r.from_reference() || piece.find_first_not_of(" \t\n") != piece.npos)) {
      r.blank_run_ = false;
    }
  }
  static void on_cdata_start(void* self) {
    auto& r = *static_cast<ExpatRecorder*>(self);
    r.markup(false);
    r.emit({});
    r.in_cdata_ = true;
  }
  static void on_cdata_end(void* self) {
    auto& r = *static_cast<ExpatRecorder*>(self);
    r.in_cdata_ = false;
    r.markup(false);
  }
  static void on_comment(void* self, const XML_Char* /*text*/) {
    static_cast<ExpatRecorder*>(self)->markup(false);
  }
  static void on_pi(void* self, const XML_Char* /*target*/, const XML_Char* /*data*/) {
    static_cast<ExpatRecorder*>(self)->markup(false);
  }
  static void on_doctype(void* self, const XML_Char* /*name*/, const XML_Char* /*system_id*/,
                         const XML_Char* /*public_id*/, int /*has_internal_subset*/) {
    static_cast<ExpatRecorder*>(self)->has_doctype = true;
  }

  std::vector<std::string> events;
  bool has_doctype = false;
  std::size_t deepest = 0;

 private:
  // Whether the character data being reported was written as a reference: its raw bytes begin
  // with '&'.
  bool from_reference() const {
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &size);
    if (buffer == nullptr) throw std::logic_error("expat built without XML_CONTEXT_BYTES");
    return buffer[offset] == '&';
  }

  void emit(std::string_view piece) {
    add_text(events, piece);
    has_child_ = true;
  }

  // Markup ends the run of character data before it.
  void markup(bool end_tag) {
    if (!run_.empty() && (!blank_run_ || (end_tag && !has_child_))) emit(run_);
    run_.clear();
    blank_run_ = true;
  }

  XML_Parser parser_;
  std::size_t depth_ = 0;
  bool has_child_ = false;
  bool in_cdata_ = false;
  std::string run_;
  bool blank_run_ = true;
};

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

// The first event at which two lists differ, for messages.
std::string first_difference(const std::vector<std::string>& ours,
                             const std::vector<std::string>& expat) {
  std::size_t i = 0;
  while (i < ours.size() && i < expat.size() && ours[i] == expat[i]) ++i;
  const auto at = [&](const std::vector<std::string>& events) {
    return i < events.size() ? events[i] : std::string("(end)");
  };
  return "event " + std::to_string(i) + ": ours " + at(ours) + ", expat " + at(expat);
}

// Whether expat's events, cut off by its refusal, begin ours: the last may be a text event
// that was cut short.
bool begins_with(const std::vector<std::string>& ours, const std::vector<std::string>& cut) {
  if (cut.size() > ours.size()) return false;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    if (ours[i] == cut[i]) continue;
    const bool last_text = i + 1 == cut.size() && cut[i].front() == '|' && ours[i].front() == '|';
    if (!last_text || !ours[i].starts_with(cut[i].substr(0, cut[i].size() - 1))) return false;
  }
  return true;
}

}  // namespace

XmlReading read_with_stream_reader(std::string_view xml, std::size_t block) {
  StreamRecorder recorder;
  doctext::XmlStreamReader reader(recorder);
  XmlReading reading;
  bool fed = true;
  for (std::size_t at = 0; fed && at < xml.size(); at += block) {
    fed = reader.feed(xml.substr(at, block));
  }
  reading.accepted = fed && reader.finish();
  reading.events = std::move(recorder.events);
  return reading;
}

XmlReading read_with_expat(std::string_view xml) {
  // The stream reader reads UTF-8 alone, whatever the declaration says; so is expat told to.
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) throw std::bad_alloc();
  ExpatRecorder recorder(parser.get());
  XML_SetUserData(parser.get(), &recorder);
  XML_SetElementHandler(parser.get(), &ExpatRecorder::on_start, &ExpatRecorder::on_end);
  XML_SetCharacterDataHandler(parser.get(), &ExpatRecorder::on_text);
  XML_SetCdataSectionHandler(parser.get(), &ExpatRecorder::on_cdata_start,
                             &ExpatRecorder::on_cdata_end);
  XML_SetCommentHandler(parser.get(), &ExpatRecorder::on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), &ExpatRecorder::on_pi);
  XML_SetStartDoctypeDeclHandler(parser.get(), &ExpatRecorder::on_doctype);
  XmlReading reading;
  // One call over the whole document, so that the raw bytes of each event stay at hand.
  reading.accepted = XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), 1) ==
                     XML_STATUS_OK;
  if (!reading.accepted) reading.error = XML_ErrorString(XML_GetErrorCode(parser.get()));
  reading.events = std::move(recorder.events);
  reading.has_doctype = recorder.has_doctype;
  reading.depth = recorder.deepest;
  return reading;
}

Comparison compare_with_expat(std::string_view xml, std::size_t block) {
  const XmlReading ours = read_with_stream_reader(xml, block);
  const XmlReading expat = read_with_expat(xml);
  if (ours.accepted && expat.accepted) {
    if (ours.events == expat.events) return {Agreement::same, {}};
    return {Agreement::diverges, first_difference(ours.events, expat.events)};
  }
  if (!ours.accepted && !expat.accepted) return {Agreement::both_refuse, expat.error};
  if (ours.accepted) {
    if (begins_with(ours.events, expat.events)) return {Agreement::lenient, expat.error};
    return {Agreement::diverges,
            "expat refuses (" + expat.error + ") after other events; " +
                first_difference(ours.events, expat.events)};
  }
  if (expat.has_doctype || expat.depth > doctext::kMaxXmlDepth) {
    return {Agreement::refused_by_design, {}};
  }
  return {Agreement::diverges, "only expat accepts; ours reported " + joined(ours.events)};
}

std::string_view agreement_name(Agreement agreement) {
  switch (agreement) {
    case Agreement::same: return "same";
    case Agreement::both_refuse: return "both refuse";
    case Agreement::lenient: return "lenient";
    case Agreement::refused_by_design: return "refused by design";
    case Agreement::diverges: return "diverges";
  }
  return "?";
}

std::string joined(const std::vector<std::string>& events) {
  std::string out;
  for (const std::string& e : events) out += e;
  return out;
}

}  // namespace dedup::testing
