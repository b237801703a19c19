// make_crossformat: writes a seeded corpus of DOCX documents with varied layout features, the same
// texts as TXT (UTF-8, GBK, CRLF), and decoys that must never group with anything else, for the
// cross-format benchmark (bench/run_crossformat.sh exports each DOCX to PDF).
//
//   make_crossformat <out_dir> [--docs N] [--seed N]
//
// Writes <out_dir>/NNN.docx, NNN.utf8.txt, NNN.gbk.txt, NNN.crlf.txt and manifest.tsv: one line a
// file, "file<TAB>document<TAB>kind<TAB>features", where features is a comma list. The TXT forms
// hold the text a DOCX reader gives: the body's paragraphs one a line, then the tables' rows with
// cells joined by tabs; like a TXT export, they leave the header and footer out.
//
// Decoys, each a document of its own as a DOCX and a UTF-8 TXT (whose PDF the script adds), so that
// every pair of formats meets a decoy:
// - NNN-decoy differs from NNN by one character in the middle of its middle paragraph;
// - every other document has a pair NNN-KIND-a and NNN-KIND-b, the same body under two running
//   headers ("header"), two footer lines ("footer"), two footer lines that differ in one number
//   that is no page number ("footer-number"), or two titles ("title"). The kinds take turns.
// A decoy's TXT form carries its header and footer lines after its text, where a DOCX reader puts
// them: a TXT without them would be the same file as its twin's.
//
// The same seed always gives the same bytes; the originals and NNN-decoy are what they were before
// the pairs were added.
#include <iconv.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus_words.h"
#include "bench/seeded_rng.h"

namespace {

namespace fs = std::filesystem;

using Rng = dedup::bench::SeededRng;

// ---------------------------------------------------------------------------------------------
// Words

using dedup::bench::kZhWords;
// The corpora's English words, and short words that make sentences read as sentences.
const std::vector<std::string> kEnWords = [] {
  std::vector<std::string> words = dedup::bench::kEnWords;
  for (const char* w : {"the", "of", "and", "for", "with", "under", "each", "every"}) {
    words.emplace_back(w);
  }
  return words;
}();
// Words with a hyphen of their own, so that some lines end at one.
const std::vector<std::string> kHyphenated = {
    "well-founded", "long-term",  "cross-format", "year-end", "follow-up",
    "up-to-date",   "third-party", "high-level",  "so-called", "self-service"};
const std::vector<std::string> kZhPunct = {"，", "，", "、", "；"};

std::string zh_sentence(Rng& rng) {
  std::string s;
  const auto n = rng.between(6, 18);
  for (std::uint64_t i = 0; i < n; ++i) {
    s += rng.pick(kZhWords);
    if (i + 1 < n && rng.chance(0.18)) s += rng.pick(kZhPunct);
  }
  if (rng.chance(0.25)) s += std::to_string(rng.between(1, 2030));
  return s + "。";
}

std::string en_sentence(Rng& rng) {
  std::string s;
  const auto n = rng.between(6, 20);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string w = rng.chance(0.12) ? rng.pick(kHyphenated) : rng.pick(kEnWords);
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (i > 0) s += ' ';
    s += w;
    if (i + 1 < n && rng.chance(0.08)) s += ',';
  }
  if (rng.chance(0.25)) s += " " + std::to_string(rng.between(1, 99999));
  return s + ".";
}

enum class Lang { zh, en, mixed };

// Sentences of one paragraph. Mixed text puts English sentences among Chinese ones, with a blank
// after each English sentence as a writer would type it.
std::string paragraph_text(Rng& rng, Lang lang, std::uint64_t sentences) {
  std::string s;
  for (std::uint64_t k = 0; k < sentences; ++k) {
    const bool english = lang == Lang::en || (lang == Lang::mixed && rng.chance(0.4));
    if (english) {
      if (!s.empty() && s.back() == '.') s += ' ';
      s += en_sentence(rng);
      if (lang == Lang::mixed) s += ' ';
    } else {
      if (lang == Lang::en && !s.empty()) s += ' ';
      s += zh_sentence(rng);
    }
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string cell_text(Rng& rng, Lang lang) {
  const bool english = lang == Lang::en || (lang == Lang::mixed && rng.chance(0.5));
  if (rng.chance(0.25)) return std::to_string(rng.between(1, 9999));
  if (english) {
    std::string s = rng.pick(kEnWords);
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    if (rng.chance(0.4)) s += " " + rng.pick(kEnWords);
    return s;
  }
  return rng.pick(kZhWords) + (rng.chance(0.5) ? rng.pick(kZhWords) : "");
}

// ---------------------------------------------------------------------------------------------
// The document model: what the generator writes and what a DOCX reader must give back.

struct Run {
  std::string text;
  bool bold = false, italic = false, underline = false;
};

enum class Align { left, both, center, right };

struct Paragraph {
  std::vector<Run> runs;  // none: an empty paragraph
  Align align = Align::left;
  int size_half_points = 22;
  bool bold = false;
  bool indent_first = false;  // a first-line indent of two characters
};

struct Table {
  std::vector<std::vector<std::string>> rows;
};

// A body block: a paragraph, or the table of that index.
struct Block {
  Paragraph para;
  int table = -1;
};

struct Style {
  bool serif = true;
  int body_half_points = 22;
  int after_twips = 0;     // space after each paragraph
  int line_240ths = 240;   // line spacing, 240 = single
  bool a4 = true;
  bool justify = false;
  bool indent = false;
  bool footer_page_number = false;
  bool header_title = false;
  std::string title;
  std::string header_line;  // the running header's text; empty: no header
  std::string footer_line;  // a footer line above the page number; empty: none
};

struct Document {
  Style style;
  std::vector<Block> blocks;
  std::vector<Table> tables;
  std::vector<std::string> features;
};

std::string paragraph_plain(const Paragraph& p) {
  std::string s;
  for (const auto& r : p.runs) s += r.text;
  return s;
}

// The text a DOCX reader gives: body paragraphs one a line, then every table row.
std::string document_text(const Document& d) {
  std::vector<std::string> lines;
  for (const auto& b : d.blocks) {
    if (b.table < 0) lines.push_back(paragraph_plain(b.para));
  }
  for (const auto& t : d.tables) {
    for (const auto& row : t.rows) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) line += (c ? "\t" : "") + row[c];
      lines.push_back(line);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Splits a paragraph's text into runs, some of them emphasised, cut at character boundaries.
std::vector<Run> emphasis_runs(Rng& rng, const std::string& text) {
  std::vector<Run> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t len = rng.between(6, 40);
    std::size_t end = std::min(text.size(), at + len);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    Run r{text.substr(at, end - at)};
    const auto kind = rng.below(5);
    r.bold = kind == 1;
    r.italic = kind == 2;
    r.underline = kind == 3;
    runs.push_back(r);
    at = end;
  }
  return runs;
}

Document make_document(std::uint64_t seed) {
  Rng rng(seed);
  Document d;
  Style& st = d.style;
  const auto lang_pick = rng.below(3);
  const Lang lang = lang_pick == 0 ? Lang::zh : lang_pick == 1 ? Lang::en : Lang::mixed;
  d.features.push_back(lang == Lang::zh ? "chinese" : lang == Lang::en ? "english" : "mixed");
  st.serif = rng.chance(0.5);
  static const int kBodySizes[] = {20, 21, 22, 24, 28};
  st.body_half_points = kBodySizes[rng.below(5)];
  static const int kAfter[] = {0, 0, 120, 200};
  st.after_twips = kAfter[rng.below(4)];
  static const int kLines[] = {240, 240, 276, 360};
  st.line_240ths = kLines[rng.below(4)];
  st.a4 = rng.chance(0.5);
  st.justify = rng.chance(0.4);
  st.indent = rng.chance(lang == Lang::en ? 0.2 : 0.5);
  st.footer_page_number = rng.chance(0.4);
  const bool long_doc = rng.chance(0.35);
  // A running header repeats on every page; a one-page letter has no use for one.
  st.header_title = long_doc && rng.chance(0.5);
  d.features.push_back(st.a4 ? "a4" : "letter");
  d.features.push_back(st.after_twips == 0 ? "no-paragraph-spacing" : "paragraph-spacing");
  d.features.push_back(st.line_240ths == 240 ? "single-line" : "wider-lines");
  d.features.push_back("body-" + std::to_string(st.body_half_points / 2) +
                       (st.body_half_points % 2 ? ".5pt" : "pt"));
  if (st.justify) d.features.push_back("justified");
  if (st.indent) d.features.push_back("first-line-indent");
  if (st.footer_page_number) d.features.push_back("page-numbers");
  if (st.header_title) d.features.push_back("running-header");

  const bool emphasis = rng.chance(0.5);
  const bool lists = rng.chance(0.4);
  const bool headings = rng.chance(0.5);
  const bool empty_start = rng.chance(0.2);
  const bool empty_inside = rng.chance(0.3);
  const bool empty_end = rng.chance(0.2);
  const bool signature = rng.chance(0.3);
  const bool table_middle = rng.chance(0.2);
  const bool table_end = rng.chance(0.15);
  if (emphasis) d.features.push_back("emphasis");
  if (empty_start) d.features.push_back("empty-at-start");
  if (empty_end) d.features.push_back("empty-at-end");
  if (signature) d.features.push_back("signature");
  if (table_middle) d.features.push_back("table-middle");
  if (table_end) d.features.push_back("table-end");
  d.features.push_back(long_doc ? "multi-page" : "short");

  const auto body = [&](std::string text) {
    Paragraph p;
    p.runs = emphasis ? emphasis_runs(rng, text) : std::vector<Run>{Run{std::move(text)}};
    p.size_half_points = st.body_half_points;
    p.align = st.justify ? Align::both : Align::left;
    p.indent_first = st.indent;
    d.blocks.push_back(Block{p});
  };
  const auto empty = [&] {
    Paragraph p;
    p.size_half_points = st.body_half_points;
    d.blocks.push_back(Block{p});
  };
  const auto heading = [&](std::string text, Align align) {
    Paragraph p;
    p.runs = {Run{std::move(text)}};
    p.size_half_points = st.body_half_points + 8;
    p.bold = true;
    p.align = align;
    d.blocks.push_back(Block{p});
  };
  const auto table = [&] {
    Table t;
    const auto cols = rng.between(2, 4);
    const auto rows = rng.between(2, 5);
    for (std::uint64_t r = 0; r < rows; ++r) {
      std::vector<std::string> row;
      for (std::uint64_t c = 0; c < cols; ++c) row.push_back(cell_text(rng, lang));
      t.rows.push_back(row);
    }
    d.tables.push_back(t);
    d.blocks.push_back(Block{Paragraph{}, static_cast<int>(d.tables.size() - 1)});
  };

  st.title = lang == Lang::en ? "Quarterly " + rng.pick(kEnWords) + " report"
                              : rng.pick(kZhWords) + rng.pick(kZhWords) + "报告";
  if (st.header_title) st.header_line = st.title;
  if (empty_start) {
    for (auto n = rng.between(1, 2); n > 0; --n) empty();
  }
  heading(st.title, rng.chance(0.5) ? Align::center : Align::left);
  bool used_headings = false, used_lists = false, used_empty_inside = false;
  const auto paragraphs = long_doc ? rng.between(25, 45) : rng.between(3, 10);
  const auto table_at = paragraphs / 2;
  for (std::uint64_t i = 0; i < paragraphs; ++i) {
    if (table_middle && i == table_at) table();
    if (headings && i > 0 && rng.chance(0.12)) {
      used_headings = true;
      heading((lang == Lang::en ? "Part " : "第") + std::to_string(i) +
                  (lang == Lang::en ? " " + rng.pick(kEnWords) : "部分 " + rng.pick(kZhWords)),
              Align::left);
    }
    if (lists && rng.chance(0.2)) {
      used_lists = true;
      const bool bullets = rng.chance(0.5);
      for (std::uint64_t k = 1, n = rng.between(2, 5); k <= n; ++k) {
        const std::string mark = bullets ? (lang == Lang::en ? "- " : "● ")
                                         : (lang == Lang::en ? std::to_string(k) + ". "
                                                             : std::to_string(k) + "、");
        body(mark + paragraph_text(rng, lang, rng.between(1, 2)));
      }
      continue;
    }
    body(paragraph_text(rng, lang, rng.between(1, 6)));
    if (empty_inside && i + 1 < paragraphs && rng.chance(0.2)) {
      used_empty_inside = true;
      for (auto n = rng.between(1, 2); n > 0; --n) empty();
    }
  }
  if (signature) {
    for (const char* line : lang == Lang::en ? std::vector<const char*>{"Signed: ____________",
                                                                        "Date: 2024-05-01"}
                                             : std::vector<const char*>{"签字：____________",
                                                                        "日期：2024年5月1日"}) {
      Paragraph p;
      p.runs = {Run{line}};
      p.size_half_points = st.body_half_points;
      p.align = Align::right;
      d.blocks.push_back(Block{p});
    }
  }
  if (table_end) table();
  if (used_lists) d.features.push_back("typed-lists");
  if (used_headings) d.features.push_back("headings");
  if (used_empty_inside) d.features.push_back("empty-inside");
  if (empty_end) {
    for (auto n = rng.between(1, 2); n > 0; --n) empty();
  }
  return d;
}

// A copy that differs by one character in the middle of its middle paragraph: a Latin letter
// becomes another letter, a Chinese character another Chinese character.
Document make_decoy(const Document& original, std::uint64_t seed) {
  Rng rng(seed);
  Document d = original;
  std::vector<Paragraph*> texts;
  for (auto& b : d.blocks) {
    if (b.table < 0 && paragraph_plain(b.para).size() > 20) texts.push_back(&b.para);
  }
  Paragraph& p = *texts[texts.size() / 2];
  std::string plain = paragraph_plain(p);
  std::size_t at = plain.size() / 2;
  while (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) == 0x80) ++at;
  for (; at < plain.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(plain[at]);
    if (c >= 'a' && c <= 'z') {
      plain[at] = static_cast<char>(c == 'e' ? 'a' : 'e');
      break;
    }
    if (c >= 0xE4 && c <= 0xE9 && plain.compare(at, 3, "的") != 0) {
      plain.replace(at, 3, rng.chance(0.5) ? "的" : "和");
      break;
    }
  }
  p.runs = {Run{plain}};
  d.features.push_back("decoy");
  d.features.push_back("decoy-char");
  return d;
}

// Two texts that a reader tells apart at once, for the running headers, footers and titles of a
// decoy pair: Chinese ones for Chinese documents, English ones otherwise.
struct TextPair {
  const char* a;
  const char* b;
};
const std::vector<TextPair> kHeaderPairs = {
    {"合同草稿（内部讨论稿）", "合同定稿（签署版）"},
    {"机密：仅限董事会", "公开：可对外发布"},
    {"华东区域年度预算", "华南区域年度预算"},
};
const std::vector<TextPair> kHeaderPairsEn = {
    {"Contract with Alpha Ltd", "Contract with Omega Ltd"},
    {"Confidential: board only", "Public: for release"},
    {"Northern region budget", "Southern region budget"},
};
const std::vector<TextPair> kFooterPairs = {
    {"甲方：北京分公司", "甲方：上海分公司"},
    {"审核人：王经理", "审核人：李经理"},
    {"本文件由财务部编制", "本文件由法务部编制"},
};
const std::vector<TextPair> kFooterPairsEn = {
    {"Prepared by the finance office", "Prepared by the legal office"},
    {"Reviewed by J. Smith", "Reviewed by K. Jones"},
    {"Internal draft, do not circulate", "Approved copy, file with the contract"},
};
// Footer lines that differ in one number, and that no reader takes for a page number.
const std::vector<TextPair> kFooterNumberPairs = {
    {"第1版 内部发行", "第2版 内部发行"},
    {"合同编号：HT-2024-017", "合同编号：HT-2024-018"},
    {"2024年修订本", "2025年修订本"},
};
const std::vector<TextPair> kFooterNumberPairsEn = {
    {"Version 1.0 - draft", "Version 2.0 - draft"},
    {"Rev. 3, March 2024", "Rev. 4, March 2024"},
    {"Contract no. 2024-017", "Contract no. 2024-018"},
};

const char* const kPairKinds[] = {"header", "footer", "footer-number", "title"};

// The two documents of a decoy pair of the given kind: the original's body under two headers, two
// footer lines or two titles, neither of them the original's, so that the pair and the original
// are three documents.
std::pair<Document, Document> make_decoy_pair(const Document& original, const std::string& kind,
                                              std::uint64_t seed) {
  Rng rng(seed);
  const bool english = std::find(original.features.begin(), original.features.end(),
                                 "english") != original.features.end();
  Document a = original, b = original;
  const auto pick = [&](const std::vector<TextPair>& zh, const std::vector<TextPair>& en) {
    return english ? en[rng.below(en.size())] : zh[rng.below(zh.size())];
  };
  if (kind == "header") {
    const TextPair t = pick(kHeaderPairs, kHeaderPairsEn);
    a.style.header_line = t.a;
    b.style.header_line = t.b;
  } else if (kind == "footer") {
    const TextPair t = pick(kFooterPairs, kFooterPairsEn);
    a.style.footer_line = t.a;
    b.style.footer_line = t.b;
  } else if (kind == "footer-number") {
    const TextPair t = pick(kFooterNumberPairs, kFooterNumberPairsEn);
    a.style.footer_line = t.a;
    b.style.footer_line = t.b;
  } else {
    // The title is the first paragraph with text; a running header that shows it changes with it.
    const std::string base = original.style.title;
    const std::string ta = english ? base + " (draft)" : base + "（草稿）";
    const std::string tb = english ? base + " (final)" : base + "（终稿）";
    for (auto [doc, title] : {std::pair{&a, ta}, std::pair{&b, tb}}) {
      for (auto& block : doc->blocks) {
        if (block.table < 0 && !block.para.runs.empty()) {
          block.para.runs = {Run{title}};
          break;
        }
      }
      doc->style.title = title;
      if (doc->style.header_title) doc->style.header_line = title;
    }
  }
  for (Document* d : {&a, &b}) {
    d->features.push_back("decoy");
    d->features.push_back("decoy-" + kind);
  }
  return {std::move(a), std::move(b)};
}

// A decoy's TXT form: its text, then its header and footer lines, each once, where a DOCX reader
// puts them (after the last line of text; empty paragraphs at the end show nothing then).
std::string text_with_margins(const Document& d, std::string text) {
  std::vector<std::string> margins;
  for (const std::string& line : {d.style.header_line, d.style.footer_line}) {
    if (!line.empty() && std::find(margins.begin(), margins.end(), line) == margins.end()) {
      margins.push_back(line);
    }
  }
  if (margins.empty()) return text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (const auto& line : margins) text += "\n" + line;
  return text;
}

// ---------------------------------------------------------------------------------------------
// WordprocessingML

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string run_props(const Style& st, int half_points, bool bold, bool italic, bool underline) {
  const char* latin = st.serif ? "DejaVu Serif" : "DejaVu Sans";
  const char* cjk = st.serif ? "Noto Serif CJK SC" : "Noto Sans CJK SC";
  std::string s = "<w:rPr><w:rFonts w:ascii=\"" + std::string(latin) + "\" w:hAnsi=\"" + latin +
                  "\" w:eastAsia=\"" + cjk + "\" w:cs=\"" + latin + "\"/>";
  if (bold) s += "<w:b/>";
  if (italic) s += "<w:i/>";
  if (underline) s += "<w:u w:val=\"single\"/>";
  const std::string sz = std::to_string(half_points);
  return s + "<w:sz w:val=\"" + sz + "\"/><w:szCs w:val=\"" + sz + "\"/></w:rPr>";
}

std::string paragraph_xml(const Style& st, const Paragraph& p) {
  static const char* const kJc[] = {"left", "both", "center", "right"};
  std::string s = "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"" +
                  std::to_string(st.after_twips) + "\" w:line=\"" +
                  std::to_string(st.line_240ths) + "\" w:lineRule=\"auto\"/>";
  if (p.indent_first) {
    s += "<w:ind w:firstLine=\"" + std::to_string(p.size_half_points * 20) + "\"/>";
  }
  s += "<w:jc w:val=\"" + std::string(kJc[static_cast<int>(p.align)]) + "\"/>" +
       run_props(st, p.size_half_points, p.bold, false, false) + "</w:pPr>";
  for (const auto& r : p.runs) {
    s += "<w:r>" + run_props(st, p.size_half_points, p.bold || r.bold, r.italic, r.underline) +
         "<w:t xml:space=\"preserve\">" + xml_escape(r.text) + "</w:t></w:r>";
  }
  return s + "</w:p>";
}

std::string table_xml(const Style& st, const Table& t) {
  const std::size_t cols = t.rows.front().size();
  const int width = 9000 / static_cast<int>(cols);
  std::string s =
      "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(width * cols) +
      "\" w:type=\"dxa\"/><w:tblBorders>"
      "<w:top w:val=\"single\" w:sz=\"4\"/><w:left w:val=\"single\" w:sz=\"4\"/>"
      "<w:bottom w:val=\"single\" w:sz=\"4\"/><w:right w:val=\"single\" w:sz=\"4\"/>"
      "<w:insideH w:val=\"single\" w:sz=\"4\"/><w:insideV w:val=\"single\" w:sz=\"4\"/>"
      "</w:tblBorders></w:tblPr><w:tblGrid>";
  for (std::size_t c = 0; c < cols; ++c) s += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
  s += "</w:tblGrid>";
  for (const auto& row : t.rows) {
    s += "<w:tr>";
    for (const auto& cell : row) {
      Paragraph p;
      p.runs = {Run{cell}};
      p.size_half_points = st.body_half_points;
      Style in_cell = st;
      in_cell.after_twips = 0;
      s += "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>" +
           paragraph_xml(in_cell, p) + "</w:tc>";
    }
    s += "</w:tr>";
  }
  return s + "</w:tbl>";
}

constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

bool has_footer(const Style& st) { return st.footer_page_number || !st.footer_line.empty(); }

std::string document_xml(const Document& d) {
  const Style& st = d.style;
  std::string body;
  for (const auto& b : d.blocks) {
    body += b.table >= 0 ? table_xml(st, d.tables[static_cast<std::size_t>(b.table)])
                        : paragraph_xml(st, b.para);
  }
  std::string sect = "<w:sectPr>";
  if (!st.header_line.empty()) sect += "<w:headerReference w:type=\"default\" r:id=\"rId2\"/>";
  if (has_footer(st)) sect += "<w:footerReference w:type=\"default\" r:id=\"rId3\"/>";
  sect += st.a4 ? "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>" : "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>";
  sect +=
      "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
      "w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") +
         kWordNs + "><w:body>" + body + sect + "</w:body></w:document>";
}

std::string header_xml(const Style& st) {
  Paragraph p;
  p.runs = {Run{st.header_line}};
  p.size_half_points = 18;
  p.align = Align::center;
  Style plain = st;
  plain.after_twips = 0;
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr ") +
         kWordNs + ">" + paragraph_xml(plain, p) + "</w:hdr>";
}

// A footer: its line of text, when it has one, then a paragraph that shows the page number through
// a PAGE field, when it numbers pages.
std::string footer_xml(const Style& st) {
  const std::string rpr = run_props(st, 18, false, false, false);
  std::string line;
  if (!st.footer_line.empty()) {
    line = "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r>" + rpr + "<w:t xml:space=\"preserve\">" +
           xml_escape(st.footer_line) + "</w:t></w:r></w:p>";
  }
  if (!st.footer_page_number) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr ") +
           kWordNs + ">" + line + "</w:ftr>";
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr ") +
         kWordNs + ">" + line + "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r>" + rpr +
         "<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + rpr +
         "<w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r><w:r>" + rpr +
         "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>" + rpr +
         "<w:t>1</w:t></w:r><w:r>" + rpr + "<w:fldChar w:fldCharType=\"end\"/></w:r></w:p></w:ftr>";
}

void write_docx(const fs::path& path, const Document& d) {
  const std::string main_type =
      "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" ContentType=\"" +
      main_type + "document.main+xml\"/>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  const std::string rel_base =
      "<Relationship Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<std::pair<std::string, std::string>> members;
  if (!d.style.header_line.empty()) {
    types += "<Override PartName=\"/word/header1.xml\" ContentType=\"" + main_type + "header+xml\"/>";
    rels += rel_base + "header\" Id=\"rId2\" Target=\"header1.xml\"/>";
    members.emplace_back("word/header1.xml", header_xml(d.style));
  }
  if (has_footer(d.style)) {
    types += "<Override PartName=\"/word/footer1.xml\" ContentType=\"" + main_type + "footer+xml\"/>";
    rels += rel_base + "footer\" Id=\"rId3\" Target=\"footer1.xml\"/>";
    members.emplace_back("word/footer1.xml", footer_xml(d.style));
  }
  members.emplace_back("[Content_Types].xml", types + "</Types>");
  members.emplace_back(
      "_rels/.rels",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
          rel_base + "officeDocument\" Id=\"rId1\" Target=\"word/document.xml\"/></Relationships>");
  members.emplace_back("word/_rels/document.xml.rels", rels + "</Relationships>");
  members.emplace_back("word/document.xml", document_xml(d));

  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, bytes] : members) {
    zip_source_t* src = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t idx = src ? zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(archive);
      throw std::runtime_error("cannot add to " + path.string());
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(idx), 1700000000, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// ---------------------------------------------------------------------------------------------
// TXT forms

std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no GBK converter");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in_p = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_p = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv: text not in GBK");
  out.resize(out.size() - out_left);
  return out;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
  return s;
}

int usage() {
  std::cerr << "usage: make_crossformat <out_dir> [--docs N] [--seed N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::uint64_t docs = 120;
  std::uint64_t seed = 20250120;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--docs" && i + 1 < argc) {
      docs = std::stoull(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::stoull(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();
  try {
    const fs::path dir(out);
    fs::create_directories(dir);
    std::ofstream manifest(dir / "manifest.tsv", std::ios::binary | std::ios::trunc);
    Rng rng(seed);
    Rng pair_rng(seed ^ 0x9e3779b97f4a7c15ULL);
    for (std::uint64_t i = 0; i < docs; ++i) {
      char id[24];
      std::snprintf(id, sizeof id, "%03llu", static_cast<unsigned long long>(i));
      const Document doc = make_document(rng.next());
      const Document decoy = make_decoy(doc, rng.next());
      const std::string features = joined(doc.features);
      const std::string text = document_text(doc);
      write_docx(dir / (std::string(id) + ".docx"), doc);
      write_file(dir / (std::string(id) + ".utf8.txt"), text);
      write_file(dir / (std::string(id) + ".gbk.txt"), to_gbk(text));
      write_file(dir / (std::string(id) + ".crlf.txt"), crlf(text));
      for (const char* form : {".docx", ".utf8.txt", ".gbk.txt", ".crlf.txt"}) {
        manifest << id << form << '\t' << id << '\t' << (form + 1) << '\t' << features << '\n';
      }
      std::vector<std::pair<std::string, const Document*>> decoys = {{std::string(id) + "-decoy", &decoy}};
      // The pairs draw on a generator of their own, so that the originals and their one-character
      // decoys stay the bytes they were.
      std::pair<Document, Document> pair;
      if (i % 2 == 1) {
        const std::string kind = kPairKinds[(i / 2) % 4];
        pair = make_decoy_pair(doc, kind, pair_rng.next());
        decoys.emplace_back(std::string(id) + "-" + kind + "-a", &pair.first);
        decoys.emplace_back(std::string(id) + "-" + kind + "-b", &pair.second);
      }
      for (const auto& [name, d] : decoys) {
        write_docx(dir / (name + ".docx"), *d);
        write_file(dir / (name + ".utf8.txt"), text_with_margins(*d, document_text(*d)));
        for (const char* form : {".docx", ".utf8.txt"}) {
          manifest << name << form << '\t' << name << '\t' << (form + 1) << '\t'
                   << joined(d->features) << '\n';
        }
      }
    }
    if (!manifest.flush()) throw std::runtime_error("cannot write the manifest");
    std::cout << "make_crossformat: " << docs << " documents and their decoys in " << out << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make_crossformat: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
