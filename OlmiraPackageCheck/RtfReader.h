#pragma once
// Reads rich text format into a RichText: the font table, font sizes,
// bold/italic/underline, text with tabs and line breaks, paragraphs, 8-bit
// escapes (code page 1252) and Unicode escapes (\uN with \ucN fallbacks,
// surrogate pairs), PNG or JPEG pictures (\pict with hexadecimal or \bin
// data, also inside \shppict), and tables: each row becomes one paragraph
// of its cells separated by tabs (a paragraph break inside a cell becomes a
// line break), and the text after a row starts a paragraph. Everything else (colours, styles, headers,
// fields' instructions, other picture kinds) is passed over.
//
// Damaged input is refused, never half read: unbalanced braces, escapes or
// picture data cut short, control words or numbers that are too long, and
// groups nested more than 512 deep. Every read is bounds-checked.
//
// Thread-safety: a pure function.

#include <cstddef>
#include <string>
#include <string_view>

#include "RichText.h"

struct RtfReadResult {
  bool ok = false;
  RichText text;             // when ok; at least one paragraph
  std::string error;         // when !ok: a sentence for users
  std::size_t errorOffset = 0;  // byte offset of the fault
};

// Whether the data is rich text at all (it starts with "{\rtf").
bool LooksLikeRtf(std::string_view data);

RtfReadResult ReadRtf(std::string_view data);
