// The RTF writer and reader: what is written reads back the same, what word
// processors write is understood, and damaged files are refused whole.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "RtfReader.h"
#include "RtfWriter.h"

namespace {

// Sizes are in half-points, so the default 16 is 8 points. fixedPitch is set only for the exact
// family "Courier New", which keeps the flag matching the font in cases that compare whole runs
// after a round trip.
RichTextRun Text(const std::string& text, const std::string& family = "Courier New", int halfPoints = 16) {
  RichTextRun run;
  run.text = text;
  run.fontFamily = family;
  run.halfPoints = halfPoints;
  run.fixedPitch = family == "Courier New";
  return run;
}

// Fixed sizes of 2 by 3 pixels and 30 by 45 twips let round trips check that the sizes are carried
// along with the bytes, which may hold NULs and any byte value.
RichTextRun Picture(const std::string& bytes, RichTextPicture::Format format = RichTextPicture::Format::Png) {
  RichTextRun run;
  run.isPicture = true;
  run.picture.format = format;
  run.picture.data = bytes;
  run.picture.widthPixels = 2;
  run.picture.heightPixels = 3;
  run.picture.goalWidthTwips = 30;
  run.picture.goalHeightTwips = 45;
  return run;
}

RichText Paragraphs(std::vector<std::vector<RichTextRun>> paragraphs) {
  RichText text;
  for (auto& runs : paragraphs) text.paragraphs.push_back(RichTextParagraph{std::move(runs)});
  return text;
}

// The text of the document, paragraphs joined by '\n' (pictures as '#').
std::string PlainText(const RichText& text) {
  // A newline goes before each paragraph but the first, so the paragraphs "a", empty and "b" give
  // "a\n\nb"; formatting is dropped, so callers compare content only.
  std::string out;
  for (std::size_t p = 0; p < text.paragraphs.size(); ++p) {
    if (p > 0) out += '\n';
    for (const RichTextRun& run : text.paragraphs[p].runs) out += run.isPicture ? std::string("#") : run.text;
  }
  return out;
}

// A non-fatal expectation is used because a fatal gtest assertion works only in a function
// returning void; on a failed read the error and the input are printed, and the result's text is
// still returned for comparison.
std::string PlainTextOf(const std::string& rtf) {
  const RtfReadResult result = ReadRtf(rtf);
  EXPECT_TRUE(result.ok) << result.error << "\n" << rtf;
  return PlainText(result.text);
}

TEST(RtfRoundTrip, WhatIsWrittenReadsBackTheSame) {
  RichTextRun bold = Text("bold", "Liberation Sans", 24);
  bold.bold = true;
  RichTextRun italicUnderlined = Text("both", "Liberation Serif", 21);
  italicUnderlined.italic = true;
  italicUnderlined.underline = true;

  // Each case isolates one thing the writer must escape or encode and the reader must undo: braces
  // and backslashes in text, characters inside and outside code page 1252, a semicolon in a font
  // name (it ends a font-table entry), and blanks right after a format change (one space after a
  // control word is its delimiter).
  const struct {
    const char* name;
    RichText text;
  } cases[] = {
      {"plain ascii", Paragraphs({{Text("OLMIRA PACKAGE CHECKING")}})},
      {"tabs", Paragraphs({{Text("\tapp.exe\t1.0.0\t2024/01/02")}})},
      {"degree sign and euro", Paragraphs({{Text("Cannot enum value n\xC2\xB0" "3 for 5 \xE2\x82\xAC")}})},
      {"outside the code page", Paragraphs({{Text("\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xCE\xA9")}})},
      {"braces and backslashes", Paragraphs({{Text("Software\\Trabeq\\OLMIRA {x} \\par \\'41 }{")}})},
      {"line break inside a paragraph", Paragraphs({{Text("one\xE2\x80\xA8two")}})},
      {"empty paragraphs", Paragraphs({{Text("a")}, {}, {}, {Text("b")}, {}})},
      {"one empty paragraph", Paragraphs({{}})},
      {"formats and fonts", Paragraphs({{Text("plain "), bold, Text(" "), italicUnderlined}, {Text("fixed")}})},
      {"font name with a semicolon", Paragraphs({{Text("x", "Odd;Name {1}")}})},
      {"leading blanks after a format change", Paragraphs({{Text("a"), Text("  b", "Liberation Sans")}})},
      {"picture between texts", Paragraphs({{Text("before "), Picture(std::string("\x89PNG\r\n\x1a\n\0\xff", 10)),
                                             Text(" after")}})},
      {"jpeg picture alone", Paragraphs({{Picture("\xff\xd8\xff\xe0", RichTextPicture::Format::Jpeg)}})},
      {"two pictures side by side", Paragraphs({{Picture("A"), Picture("B")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rtf = WriteRtf(c.text);
    const RtfReadResult read = ReadRtf(rtf);
    // A failed read ends the whole test here and skips the remaining cases; the written RTF is
    // printed so the failure can be traced.
    ASSERT_TRUE(read.ok) << read.error << "\n" << rtf;
    EXPECT_EQ(read.text, c.text) << rtf;
  }
}

TEST(RtfRoundTrip, LongPictureDataSurvivesLineBreaks) {
  std::string bytes;
  // i * 7 wraps modulo 256 in the cast, and because 7 is odd, any 256 consecutive values of i give
  // every byte value once (i = 37 gives 259, stored as 3). The 5000 bytes make 10000 hex digits,
  // so the picture data spans many written lines.
  for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const RichText text = Paragraphs({{Picture(bytes)}});
  const RtfReadResult read = ReadRtf(WriteRtf(text));
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.text, text);
}

TEST(RtfWriter, UsesTheDefaultsForRunsWithoutFont) {
  RichTextRun run;
  run.text = "x";
  // A run with no font family or size takes the values passed in the defaults. The expectations
  // show that the font becomes entry 0 of the font table, marked modern and fixed pitch, and is
  // named the document default with \deff0.
  const std::string rtf = WriteRtf(Paragraphs({{run}}), RtfWriteDefaults{"Courier New", true, 16});
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("\\deff0"), std::string::npos);
  EXPECT_NE(rtf.find("{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}"), std::string::npos) << rtf;
  const RtfReadResult read = ReadRtf(rtf);
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.text.paragraphs[0].runs[0].fontFamily, "Courier New");
  EXPECT_EQ(read.text.paragraphs[0].runs[0].halfPoints, 16);
}

TEST(RtfWriter, GivesReadersWithoutUnicodeACodePageFallback) {
  const std::string rtf = WriteRtf(Paragraphs({{Text("n\xC2\xB0 \xE2\x82\xAC \xE6\x97\xA5")}}));
  EXPECT_NE(rtf.find("\\u176\\'b0"), std::string::npos) << rtf;    // degree sign: same byte in 1252
  EXPECT_NE(rtf.find("\\u8364\\'80"), std::string::npos) << rtf;   // euro: 0x80 in 1252
  EXPECT_NE(rtf.find("\\u26085?"), std::string::npos) << rtf;      // not in the code page
}

TEST(RtfReader, UnderstandsWhatWordProcessorsWrite) {
  const struct {
    const char* name;
    std::string rtf;
    const char* text;
  } cases[] = {
      {"8-bit escapes in code page 1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80 n\\'b0}", "caf\xC3\xA9 \xE2\x82\xAC n\xC2\xB0"},
      {"raw 8-bit text", "{\\rtf1\\ansi caf\xe9}", "caf\xC3\xA9"},
      {"unicode with two fallback characters", "{\\rtf1\\uc2 a\\u8364\\'80\\'80b}", "a\xE2\x82\xAC" "b"},
      {"unicode without fallback", "{\\rtf1\\uc0 a\\u8364 b}", "a\xE2\x82\xAC" "b"},
      {"fallback count is per group", "{\\rtf1 {\\uc2 \\u8364 xy}\\u8364 xz}", "\xE2\x82\xAC\xE2\x82\xAC" "z"},
      {"negative unicode and surrogate pairs", "{\\rtf1 \\u-10179?\\u-8704?\\u-3?}",
       "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"lone high surrogate", "{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
      {"paragraphs, lines and tabs", "{\\rtf1 a\\par b\\line c\\tab d\\\nnext}", "a\nb\xE2\x80\xA8" "c\td\nnext"},
      {"special characters", "{\\rtf1 \\lquote x\\rquote  \\emdash\\~\\-y}",
       "\xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x94\xC2\xA0y"},
      {"ignorable and known destinations skipped",
       "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
       "{\\info{\\title T}}{\\*\\generator Writer;}{\\*\\unknown{\\x y}z}text}",
       "text"},
      {"field result kept, instruction skipped",
       "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}", "shown"},
      {"picture in shppict, nonshppict skipped",
       "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip\\picw1\\pich1 89504e47}}{\\nonshppict{\\pict\\wmetafile8 0102}}b}",
       "a#b"},
      {"metafile pictures are left out", "{\\rtf1 a{\\pict\\wmetafile8\\picw1 0102}b}", "ab"},
      {"binary picture data", "{\\rtf1 {\\pict\\pngblip\\bin3 }{\\}x}", "#x"},
      {"CR and LF inside text are not text", "{\\rtf1 ab\r\ncd}", "abcd"},
      {"trailing NULs after the document", std::string("{\\rtf1 ok}\0\0", 12), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlainTextOf(c.rtf), c.text);
  }
}

TEST(RtfReader, TableRowsBecomeParagraphsOfTabSeparatedCells) {
  // A row becomes one paragraph, and \cell separates cells with a tab, with none after the last
  // cell: "\cell B\cell\cell\row" holds an empty cell, "B" and an empty cell, and gives "\tB\t".
  // Inside a cell, \par becomes the same in-paragraph line break that \line gives.
  const struct {
    const char* name;
    std::string rtf;
    const char* text;
  } cases[] = {
      {"two rows, text before and after",
       "{\\rtf1 before\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl A1\\cell B1\\cell\\row"
       "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A2\\cell B2\\cell\\row\\pard after\\par}",
       "before\nA1\tB1\nA2\tB2\nafter\n"},
      {"empty cells keep their place", "{\\rtf1\\trowd\\intbl\\cell B\\cell\\cell\\row\\pard x}", "\tB\t\nx"},
      {"a paragraph inside a cell is a line break",
       "{\\rtf1\\trowd\\intbl one\\par two\\cell three\\cell\\row\\pard x\\par y}",
       "one\xE2\x80\xA8two\tthree\nx\ny"},
      {"cells in groups, as word processors write them",
       "{\\rtf1\\trowd\\pard\\intbl{a}\\cell\\pard\\intbl{b}\\cell\\row\\pard{c}}", "a\tb\nc"},
      {"a picture in a cell", "{\\rtf1\\trowd\\intbl x\\cell{\\pict\\pngblip 89504e47}\\cell\\row}", "x\t#\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlainTextOf(c.rtf), c.text);
  }
}

// A table, accents and a picture as LibreOffice Writer 7.4 saves them
// (made with `soffice --headless --convert-to rtf writer-table.html`).
TEST(RtfReader, ReadsATableWrittenByLibreOffice) {
  // The fixture is read in binary mode so every byte, line ends included, reaches the reader as
  // stored; the iterator pair copies the whole file into one string.
  std::ifstream file(OLMIRA_SOURCE_DIR "/tests/desktop/fixtures/writer-table.rtf", std::ios::binary);
  ASSERT_TRUE(file) << "fixture missing";
  const std::string rtf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const RtfReadResult result = ReadRtf(rtf);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(PlainText(result.text),
            "Table from Writer, caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e:\n"
            "cell A1\tcell B1\n"
            "cell A2\tcell B2 \xC3\xA0 \xC3\xA7" "a\n"
            "Picture below:\n"
            "#\n"
            "Text after the picture, \xC3\xBC" "ber na\xC3\xAFve.\n");
  // What is read is written and read again unchanged: the rows stay rows.
  const RtfReadResult again = ReadRtf(WriteRtf(result.text, RtfWriteDefaults{}));
  // The second read goes through the writer with default-constructed defaults and is compared as
  // plain text only, so formatting is not compared, but the table rows must still come back as
  // tab-separated paragraphs.
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(PlainText(again.text), PlainText(result.text));
}

TEST(RtfReader, TakesFontsAndSizesFromTheFile) {
  // \deff1 makes font 1 the default, so the first run, with no \f, is Courier New, and with no \fs
  // its size is 24 half-points. The group sets Arial, 20 and bold only until its closing brace, so
  // the blank after it is not bold. \plain resets character formatting before \i, and each change
  // of formatting starts a new run, so four runs come back.
  const RtfReadResult read = ReadRtf(
      "{\\rtf1\\deff1{\\fonttbl\\f0\\fswiss Arial;\\f1\\fmodern Courier New;}"
      "plain {\\f0\\fs20\\b bold arial} \\plain\\i after}");
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<RichTextRun>& runs = read.text.paragraphs[0].runs;
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].text, "plain ");
  EXPECT_EQ(runs[0].fontFamily, "Courier New");  // \deff1
  EXPECT_TRUE(runs[0].fixedPitch);
  EXPECT_EQ(runs[0].halfPoints, 24);
  EXPECT_EQ(runs[1].text, "bold arial");
  EXPECT_EQ(runs[1].fontFamily, "Arial");
  EXPECT_EQ(runs[1].halfPoints, 20);
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[2].text, " ");
  EXPECT_FALSE(runs[2].bold);
  EXPECT_EQ(runs[3].text, "after");
  EXPECT_TRUE(runs[3].italic);
}

TEST(RtfReader, PictureSizesAndScaling) {
  // Goal sizes are scaled by percent: 60 twips at \picscalex200 gives 120, and 30 at \picscaley50
  // gives 15, while \picw keeps its 4 pixels. The hex digits "00ff" become two bytes.
  const RtfReadResult read =
      ReadRtf("{\\rtf1{\\pict\\pngblip\\picw4\\pich2\\picwgoal60\\pichgoal30\\picscalex200\\picscaley50 00ff}}");
  ASSERT_TRUE(read.ok) << read.error;
  const RichTextPicture& picture = read.text.paragraphs[0].runs.at(0).picture;
  EXPECT_EQ(picture.data, std::string("\x00\xff", 2));
  EXPECT_EQ(picture.widthPixels, 4);
  EXPECT_EQ(picture.goalWidthTwips, 120);
  EXPECT_EQ(picture.goalHeightTwips, 15);
}

TEST(RtfReader, RefusesDamagedFiles) {
  // 600 nested groups lie beyond the depth the reader accepts, and 40 letters lie beyond the
  // control word length it accepts. The two number cases keep the checks apart: 11 digits fail on
  // length, while 10 digits pass that check and fail on value.
  const std::string deep = "{\\rtf1" + std::string(600, '{') + std::string(600, '}') + "}";
  const std::string longWord = "{\\rtf1 \\" + std::string(40, 'a') + " x}";
  const struct {
    const char* name;
    std::string rtf;
    const char* why;
  } cases[] = {
      {"not rich text", "plain text", "not in rich text format"},
      {"unclosed group", "{\\rtf1 abc", "unbalanced braces"},
      {"unclosed inner group", "{\\rtf1 {\\b abc}{\\i x}", "unbalanced braces"},
      {"a closing brace too many", "{\\rtf1 abc}}", "unbalanced braces"},
      {"a closing brace too many inside", "{\\rtf1 a}b}", "unbalanced braces"},
      {"hex escape cut short", "{\\rtf1 caf\\'e", "truncated hexadecimal escape"},
      {"hex escape with no digits", "{\\rtf1 caf\\'zz}", "truncated hexadecimal escape"},
      {"backslash at the end", "{\\rtf1 a\\", "ends inside an escape"},
      {"odd number of picture digits", "{\\rtf1 {\\pict\\pngblip 89504}}", "truncated picture data"},
      {"picture data cut by the end of the file", "{\\rtf1 {\\pict\\pngblip 8950", "unbalanced braces"},
      {"stray character in picture data", "{\\rtf1 {\\pict\\pngblip 89zz}}", "damaged picture data"},
      {"binary data longer than the file", "{\\rtf1 {\\pict\\pngblip\\bin100 abc}}", "truncated binary data"},
      {"negative binary length", "{\\rtf1 \\bin-5 abc}", "truncated binary data"},
      {"groups nested too deeply", deep, "nested too deeply"},
      {"control word too long", longWord, "control word is too long"},
      {"number too long", "{\\rtf1 \\fs12345678901 x}", "number is too long"},
      {"number out of range", "{\\rtf1 \\fs9999999999 x}", "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RtfReadResult read = ReadRtf(c.rtf);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find(c.why), std::string::npos) << read.error;
    EXPECT_LE(read.errorOffset, c.rtf.size());
  }
}

// Mutated files must be read or refused, never read past their end (the
// sanitizer build checks every access).
TEST(RtfReader, SurvivesMutatedFiles) {
  // The writer makes the seed with a tab, braces, a backslash, non-ASCII text, a picture and a
  // second paragraph in another font and size, so edits land near each kind of escape; the
  // alphabet holds characters RTF gives meaning to, plus high bytes.
  const std::string seed = WriteRtf(Paragraphs(
      {{Text("a\tb {c} \\ \xC2\xB0 \xF0\x9F\x98\x80"), Picture("\x89PNG....")}, {Text("x", "Liberation Sans", 20)}}));
  const std::string alphabet = "{}\\'*0123456789abcdefuxp-; \n\x80\xff";
  std::mt19937 random(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string data = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    // The emptiness check keeps random() % data.size() from dividing by zero after erasures; erase
    // clamps a count that runs past the end of the string.
    for (int e = 0; e < edits && !data.empty(); ++e) {
      const std::size_t at = random() % data.size();
      switch (random() % 3) {
        case 0:
          data[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          data.erase(at, 1 + random() % 8);
          break;
        default:
          data.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
      }
    }
    const RtfReadResult read = ReadRtf(data);
    // Whatever the damage, the result must take one of two shapes: an accepted document with at
    // least one paragraph, or a refusal with a message.
    if (read.ok) {
      EXPECT_FALSE(read.text.paragraphs.empty());
    } else {
      EXPECT_FALSE(read.error.empty());
    }
  }
}

}  // namespace
