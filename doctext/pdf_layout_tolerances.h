// The distances by which a PDF page's layout is read, in one place so that they can be weighed
// against one another: which characters share a line, where a blank or a table cell begins, and
// what parts one paragraph from the next.
#pragma once

#include <cstddef>

namespace dedup::doctext::pdf_layout {

// Distances are in ems of the larger font size involved, so that they hold for any size.
inline constexpr float kBaselineTolerance = 0.3F;  // characters this close to a baseline share a line
inline constexpr float kBlankGap = 0.15F;          // a narrower gap between Latin letters is kerning
inline constexpr float kMixedBlankGap = 0.35F;     // between CJK and Latin letters: see blank_between
inline constexpr float kBacktrack = 0.1F;          // a character this far left of the last one drew apart
inline constexpr float kCellGap = 0.8F;            // a wider gap parts the cells of a table row
inline constexpr float kIndent = 0.5F;             // a line starting this far further in begins anew
inline constexpr float kAlignedLine = 6.0F;        // a line this far in is centred or right-aligned
inline constexpr float kSizeChange = 0.15F;        // a font size differing by this share begins anew
inline constexpr float kExtraGap = 0.3F;           // more than this over the line pitch: a new paragraph
inline constexpr float kMostSpacing = 0.6F;        // of a line: most spacing between paragraphs
inline constexpr float kLatinFit = 0.5F;           // a space and some slack before a Latin word
inline constexpr float kCjkFit = 0.25F;            // slack before a CJK character
inline constexpr float kColumnTolerance = 0.5F;    // cells of one column start this close together
inline constexpr float kEdgeBand = 0.12F;          // share of the page height where headers and footers
inline constexpr float kSamePlace = 2.0F;          // points: a running line stands this close each page
inline constexpr float kMostEmptiesAtEdge = 3;     // empty paragraphs told at the top or foot of a page
inline constexpr float kPageSlack = 1.0F;          // points: a line fits this far below the lowest seen
inline constexpr float kCjkFlushEm = 0.5F;         // the same for a line that ends in CJK characters
inline constexpr float kFlushEm = 0.2F;            // or this share of the size, whichever is more
inline constexpr float kFlush = 1.5F;              // points: a line this close to the margin reaches it
inline constexpr float kSpaceOverlap = 0.12F;      // points: a space reaching this far over a character is clear of it
inline constexpr float kSpaceFit = 0.2F;           // points: a space fits short of the margin by this
inline constexpr float kSpaceWidth = 0.33F;        // a space where a line draws none to measure
inline constexpr float kStretch = 0.3F;            // points: mean room after spaces of a justified line
inline constexpr float kCjkStretch = 0.03F;        // points: mean room between CJK characters so widened
inline constexpr std::size_t kEdgeLines = 2;       // header or footer lines looked at on each edge

}  // namespace dedup::doctext::pdf_layout
