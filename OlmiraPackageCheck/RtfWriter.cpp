#include "RtfWriter.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "RtfCodec.h"

namespace {

// 128 hex digits are 64 bytes of picture data per line.
constexpr std::size_t kHexLineLength = 128;  // hex digits per line of picture data

struct FontEntry {
  std::string family;
  bool fixedPitch = false;
};

// The character format a run is written with, after the defaults are applied.
struct CharFormat {
  int font = 0;
  int halfPoints = 24;  // what \plain gives
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

void AppendNumber(std::string* out, const char* word, long long value) {
  char buffer[40];
  // The buffer holds the longest word used here plus any long long, and the returned length is
  // what gets appended.
  const int length = std::snprintf(buffer, sizeof buffer, "\\%s%lld", word, value);
  out->append(buffer, static_cast<std::size_t>(length));
}

void AppendHexByte(std::string* out, unsigned char byte) {
  static const char kDigits[] = "0123456789abcdef";
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 0x0F]);
}

// One UTF-16 code unit as \uN with its one-character fallback (\uc1).
void AppendUnicodeEscape(std::string* out, char32_t unit, char32_t fallbackFor) {
  const long long signedUnit = unit > 0x7FFF ? static_cast<long long>(unit) - 0x10000 : static_cast<long long>(unit);
  AppendNumber(out, "u", signedUnit);
  const unsigned char fallback = rtfcodec::ToCp1252(fallbackFor);
  if (fallback >= 0x80) {
    out->append("\\'");
    AppendHexByte(out, fallback);
  } else if (fallback >= 0x20 && fallback < 0x7F && fallback != '\\' && fallback != '{' && fallback != '}') {
    out->push_back(static_cast<char>(fallback));
  } else {
    out->push_back('?');
  }
}

// Text of a run or of a font name. `inFontTable` also escapes ';', which ends a name there.
void AppendText(std::string* out, std::string_view utf8, bool inFontTable) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = rtfcodec::NextCodePoint(utf8, &pos);
    // Escaped with a backslash so they are read back as literal characters, not markup.
    if (c == '\\' || c == '{' || c == '}') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c == ';' && inFontTable) {
      out->append("\\'3b");
    } else if (c == '\t') {
      // The trailing blank ends the control word, so following letters are not read as part of it.
      out->append("\\tab ");
    } else if (c == 0x2028) {
      out->append("\\line ");
    } else if (c >= 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      // Other control characters have no place in the text; keep them visible to readers.
      AppendUnicodeEscape(out, c, '?');
    } else if (c < 0x10000) {
      AppendUnicodeEscape(out, c, c);
    } else {
      const char32_t offset = c - 0x10000;
      AppendUnicodeEscape(out, 0xD800 + (offset >> 10), '?');
      AppendUnicodeEscape(out, 0xDC00 + (offset & 0x3FF), '?');
    }
  }
}

// Families are matched by name only, so the fixed-pitch flag of the first run with a family is the
// one kept. An empty family uses entry 0.
int FontIndex(std::vector<FontEntry>* fonts, const RichTextRun& run) {
  if (run.fontFamily.empty()) return 0;
  for (std::size_t i = 0; i < fonts->size(); ++i) {
    if ((*fonts)[i].family == run.fontFamily) return static_cast<int>(i);
  }
  fonts->push_back({run.fontFamily, run.fixedPitch});
  return static_cast<int>(fonts->size() - 1);
}

void AppendFontTable(std::string* out, const std::vector<FontEntry>& fonts) {
  out->append("{\\fonttbl");
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    out->append("{");
    AppendNumber(out, "f", static_cast<long long>(i));
    out->append(fonts[i].fixedPitch ? "\\fmodern\\fprq1" : "\\fnil\\fprq2");
    out->append("\\fcharset0 ");
    AppendText(out, fonts[i].family, true);
    out->append(";}");
  }
  out->append("}\n");
}

// Writes the control words that take the format from `current` to `wanted`.
void AppendFormatChange(std::string* out, CharFormat* current, const CharFormat& wanted) {
  const std::size_t before = out->size();
  if (wanted.font != current->font) AppendNumber(out, "f", wanted.font);
  if (wanted.halfPoints != current->halfPoints) AppendNumber(out, "fs", wanted.halfPoints);
  if (wanted.bold != current->bold) out->append(wanted.bold ? "\\b" : "\\b0");
  if (wanted.italic != current->italic) out->append(wanted.italic ? "\\i" : "\\i0");
  if (wanted.underline != current->underline) out->append(wanted.underline ? "\\ul" : "\\ulnone");
  // Turning on bold at 10 points writes "\fs20\b "; one blank follows the last word, and nothing
  // is written when the format is unchanged.
  if (out->size() != before) out->push_back(' ');  // ends the last control word
  *current = wanted;
}

void AppendPicture(std::string* out, const RichTextPicture& picture) {
  out->append("{\\pict");
  // Any format other than JPEG is written as PNG, and sizes are written only when positive.
  out->append(picture.format == RichTextPicture::Format::Jpeg ? "\\jpegblip" : "\\pngblip");
  if (picture.widthPixels > 0) AppendNumber(out, "picw", picture.widthPixels);
  if (picture.heightPixels > 0) AppendNumber(out, "pich", picture.heightPixels);
  if (picture.goalWidthTwips > 0) AppendNumber(out, "picwgoal", picture.goalWidthTwips);
  if (picture.goalHeightTwips > 0) AppendNumber(out, "pichgoal", picture.goalHeightTwips);
  out->push_back('\n');
  std::size_t column = 0;
  for (const char byte : picture.data) {
    AppendHexByte(out, static_cast<unsigned char>(byte));
    column += 2;
    if (column >= kHexLineLength) {
      out->push_back('\n');
      column = 0;
    }
  }
  out->append("}");
}

}  // namespace

std::string WriteRtf(const RichText& text, const RtfWriteDefaults& defaults) {
  // Entry 0 is the caller's default font, matching \deff0 in the header.
  std::vector<FontEntry> fonts{{defaults.fontFamily, defaults.fixedPitch}};
  // First pass: the font table, so that the body can name fonts by number.
  for (const RichTextParagraph& paragraph : text.paragraphs) {
    for (const RichTextRun& run : paragraph.runs) {
      // The table is complete after this pass, so the FontIndex calls in the body only find
      // existing entries.
      if (!run.isPicture) FontIndex(&fonts, run);
    }
  }

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n";
  AppendFontTable(&out, fonts);
  out.append("\\pard\\plain ");
  CharFormat current;  // what \plain leaves
  for (std::size_t p = 0; p < text.paragraphs.size(); ++p) {
    // No \par follows the last paragraph, so one or more paragraphs read back as the same count.
    if (p > 0) out.append("\\par\n");
    for (const RichTextRun& run : text.paragraphs[p].runs) {
      if (run.isPicture) {
        AppendPicture(&out, run.picture);
        continue;
      }
      CharFormat wanted;
      wanted.font = FontIndex(&fonts, run);
      // A run size of 0 or less takes the caller's default size.
      wanted.halfPoints = run.halfPoints > 0 ? run.halfPoints : defaults.halfPoints;
      wanted.bold = run.bold;
      wanted.italic = run.italic;
      wanted.underline = run.underline;
      AppendFormatChange(&out, &current, wanted);
      AppendText(&out, run.text, false);
    }
  }
  out.append("\n}\n");
  return out;
}
