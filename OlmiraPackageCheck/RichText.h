#pragma once
// The content of a saved report as the rich-text file holds it: paragraphs of
// runs, each run a piece of text with one character format, or one picture.
// This is what the RTF writer writes and the RTF reader gives back; the
// document converts it to and from its editable form. No Qt here.
//
// Text is UTF-8. Inside a run, '\t' is a tab and U+2028 a line break within the
// paragraph; paragraphs never contain '\n' or '\r'.

#include <string>
#include <vector>

struct RichTextPicture {
  enum class Format { Png, Jpeg };
  Format format = Format::Png;
  std::string data;          // the encoded image file, byte for byte
  int widthPixels = 0;       // size of the image itself (0: unknown)
  int heightPixels = 0;
  int goalWidthTwips = 0;    // size shown in the document (0: the image's own)
  int goalHeightTwips = 0;

  friend bool operator==(const RichTextPicture&, const RichTextPicture&) = default;
};

struct RichTextRun {
  std::string text;            // UTF-8; empty for a picture
  std::string fontFamily;      // empty: the document's default font
  bool fixedPitch = false;     // a hint for readers that lack the family
  int halfPoints = 0;          // font size in half points; 0: the default size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool isPicture = false;
  RichTextPicture picture;     // when isPicture

  friend bool operator==(const RichTextRun&, const RichTextRun&) = default;
};

struct RichTextParagraph {
  std::vector<RichTextRun> runs;

  friend bool operator==(const RichTextParagraph&, const RichTextParagraph&) = default;
};

struct RichText {
  // Never empty once read: an empty document is one empty paragraph.
  std::vector<RichTextParagraph> paragraphs;

  friend bool operator==(const RichText&, const RichText&) = default;
};
