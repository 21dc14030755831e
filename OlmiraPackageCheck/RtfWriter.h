#pragma once
// Writes rich text format (RTF 1.x) from a RichText: a font table, font sizes,
// bold/italic/underline, plain text with tabs and line breaks, paragraphs,
// non-ASCII characters as Unicode escapes with a code page 1252 fallback, and
// PNG or JPEG pictures as hexadecimal \pict groups. Readers such as word
// processors and unrtf take the text from it.
//
// Thread-safety: a pure function.

#include <string>

#include "RichText.h"

struct RtfWriteDefaults {
  // The font of runs that name none (\deff0 in the file).
  std::string fontFamily = "Courier New";
  bool fixedPitch = true;
  // The size of runs that give none, in half points.
  int halfPoints = 16;
};

// Returns the whole file. Invalid UTF-8 in a run is written as U+FFFD.
std::string WriteRtf(const RichText& text, const RtfWriteDefaults& defaults = {});
