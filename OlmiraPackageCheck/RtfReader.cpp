/*
 * Parses RTF bytes into a RichText in one pass with a Parser that keeps a stack of group states.
 * Each '{' pushes a copy of the current GroupState and each '}' restores it, so formatting and
 * destination are scoped to groups. Control words, bytes and escapes are dispatched by the current
 * destination to text, font-table, picture or skip handling. Text accumulates in the last
 * paragraph of m_out, in runs merged while the format stays equal, and fonts are collected in
 * m_fonts for runs to name by number. The first error recorded is the one reported, and no partial
 * text is returned with it.
 */
#include "RtfReader.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "RtfCodec.h"

namespace {

// Checked in OpenGroup, so a deeper group fails instead of growing the stack without bound.
constexpr std::size_t kMaxDepth = 512;
// A 32-letter word is accepted, and the 33rd letter fails the read.
constexpr std::size_t kMaxWordLength = 32;  // letters of a control word
// Ten digits are still read, and 9999999999 fits a long long, so the int32 range check can reject
// it without overflow.
constexpr std::size_t kMaxDigits = 10;      // digits of its parameter
// Twelve points, expressed in half points.
constexpr int kPlainHalfPoints = 24;        // the size \plain gives
constexpr int kMaxUnicodeFallback = 16;

// Decides what bytes and control words mean. Nested groups inherit it, and once a skipped
// destination begins it stays Skip until its group closes.
enum class Destination {
  Text,       // document text
  FontTable,  // \fonttbl and its entries
  Picture,    // a \pict group
  Skip,       // anything passed over
};

// Formatting and destination seen by one group; a copy is pushed on '{' and popped on '}', so
// changes inside a group end with it.
struct GroupState {
  Destination destination = Destination::Text;
  int font = -1;  // -1: the default font (\deff)
  int halfPoints = kPlainHalfPoints;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int unicodeFallback = 1;  // \uc
  bool ownsPicture = false; // the group that opened a \pict
  // Set by the \f that starts a font entry, so closing that group commits an entry that had no
  // trailing ';'.
  bool ownsFontEntry = false;
  bool inTable = false;     // \intbl: the paragraph is part of a table cell
};

struct FontInfo {
  std::string family;
  bool fixedPitch = false;
};

// Reset on each \pict, filled by OnPictureWord and OnPictureByte, and turned into a run by
// FinishPicture when the owning group closes.
struct PictureState {
  RichTextPicture picture;
  // Only \pngblip and \jpegblip set this; pictures without it are dropped.
  bool supported = false;
  bool halfByte = false;  // a hex digit waits for its partner
  int scaleX = 100;
  int scaleY = 100;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is never document text.
bool IsSkippedDestination(std::string_view word) {
  static const char* const kSkipped[] = {
      "colortbl", "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
      "footerr", "footerf", "footnote", "pntext", "pntxta", "pntxtb", "fldinst", "xe", "tc", "revtbl",
      "listtable", "listoverridetable", "rsidtbl", "generator", "author", "operator", "title", "subject",
      "keywords", "comment", "doccomm", "nonshppict", "objdata", "annotation", "atnid", "atnauthor",
      "private", "filetbl", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
      "pgdsctbl", "txe", "bkmkstart", "bkmkend", "field0", "template", "userprops", "picprop", "blipuid"};
  for (const char* name : kSkipped) {
    if (word == name) return true;
  }
  return false;
}

// Returns 0 for words not in the table, which the caller reads as "not a special character".
char32_t SpecialCharacter(std::string_view word) {
  struct Special {
    const char* word;
    char32_t character;
  };
  static const Special kSpecials[] = {{"emdash", 0x2014},    {"endash", 0x2013},    {"bullet", 0x2022},
                                      {"lquote", 0x2018},    {"rquote", 0x2019},    {"ldblquote", 0x201C},
                                      {"rdblquote", 0x201D}, {"emspace", 0x2003},   {"enspace", 0x2002},
                                      {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C}};
  for (const Special& special : kSpecials) {
    if (word == special.word) return special.character;
  }
  return 0;
}

// Single-use: Run parses m_in once and moves m_out into the result.
class Parser {
 public:
  explicit Parser(std::string_view data) : m_in(data) {}

  // Data not starting with "{\rtf" fails at offset 0 without parsing. A high surrogate still
  // pending at the end becomes U+FFFD before the text is handed out.
  RtfReadResult Run() {
    RtfReadResult result;
    if (!LooksLikeRtf(m_in)) {
      Fail("the file is not in rich text format", 0);
    } else {
      Parse();
    }
    if (!m_error.empty()) {
      result.error = m_error;
      result.errorOffset = m_errorOffset;
      return result;
    }
    FinishLoneSurrogate();
    result.ok = true;
    result.text = std::move(m_out);
    return result;
  }

 private:
  // Keeps only the first failure, so later calls cannot overwrite the message and offset of the
  // first error.
  void Fail(const std::string& message, std::size_t offset) {
    if (!m_error.empty()) return;
    m_error = message;
    m_errorOffset = offset;
  }

  void FailAt(const char* what, std::size_t offset) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%s at byte %zu", what, offset);
    Fail(buffer, offset);
  }

  bool Failed() const { return !m_error.empty(); }

  void Parse() {
    // The output always starts with one empty paragraph, so every later paragraphs.back() has a
    // target.
    m_out.paragraphs.emplace_back();
    bool started = false;
    while (m_pos < m_in.size() && !Failed()) {
      const char c = m_in[m_pos];
      // started is set by the first '{'; once the stack is empty again the outer group has closed
      // and remaining bytes are ignored.
      if (started && m_stack.empty()) {
        // After the document's closing brace only a stray '}' is a fault.
        if (c == '}') FailAt("unbalanced braces: a '}' without its '{'", m_pos);
        ++m_pos;
        continue;
      }
      switch (c) {
        case '{':
          started = true;
          OpenGroup();
          ++m_pos;
          break;
        case '}':
          // m_pos moves first, so CloseGroup receives the brace's own offset as m_pos - 1.
          ++m_pos;
          CloseGroup(m_pos - 1);
          break;
        case '\\':
          ReadControl();
          break;
        // Literal line breaks are source formatting only; a backslash before a break is handled as
        // \par in ReadControl.
        case '\r':
        case '\n':
          ++m_pos;
          break;
        default:
          ++m_pos;
          OnByte(static_cast<unsigned char>(c), m_pos - 1, false);
          break;
      }
    }
    if (!Failed() && !m_stack.empty()) {
      char buffer[120];
      std::snprintf(buffer, sizeof buffer, "unbalanced braces: the file ends inside %zu open group(s)",
                    m_stack.size());
      Fail(buffer, m_in.size());
    }
  }

  void OpenGroup() {
    if (m_stack.size() >= kMaxDepth) {
      FailAt("groups nested too deeply", m_pos);
      return;
    }
    m_stack.push_back(m_state);
    m_state.ownsPicture = false;
    m_state.ownsFontEntry = false;
    m_starPending = false;
    m_fallbackToSkip = 0;
  }

  void CloseGroup(std::size_t offset) {
    if (m_stack.empty()) {
      FailAt("unbalanced braces: a '}' without its '{'", offset);
      return;
    }
    // Picture and font entry are finished before the parent state is restored, since restoring
    // discards the flags that say what to finish.
    if (m_state.ownsPicture) FinishPicture(offset);
    if (m_state.ownsFontEntry) CommitFontEntry();
    m_state = m_stack.back();
    m_stack.pop_back();
    m_starPending = false;
    m_fallbackToSkip = 0;
  }

  // A backslash and what follows it.
  void ReadControl() {
    // start is the backslash's offset, used for errors and as the offset of bytes from this
    // escape.
    const std::size_t start = m_pos;
    ++m_pos;
    if (m_pos >= m_in.size()) {
      FailAt("the file ends inside an escape", start);
      return;
    }
    const char c = m_in[m_pos];
    if (IsLetter(c)) {
      ReadControlWord(start);
      return;
    }
    ++m_pos;
    switch (c) {
      case '\'': {
        // Both hex digits must exist and be valid, so "\'4" at the end of the data or "\'4g" fails
        // instead of reading past it.
        if (m_in.size() - m_pos < 2 || HexValue(m_in[m_pos]) < 0 || HexValue(m_in[m_pos + 1]) < 0) {
          FailAt("truncated hexadecimal escape", start);
          return;
        }
        const int value = HexValue(m_in[m_pos]) * 16 + HexValue(m_in[m_pos + 1]);
        m_pos += 2;
        // Marked escaped, so an escaped ';' inside a font name stays part of the name.
        OnByte(static_cast<unsigned char>(value), start, true);
        break;
      }
      case '\\':
      case '{':
      case '}':
        OnByte(static_cast<unsigned char>(c), start, true);
        break;
      case '~':
        OnCharacter(0x00A0);
        break;
      case '_':
        OnCharacter(0x2011);
        break;
      case '*':
        // Consumed by the very next control word in OnControlWord.
        m_starPending = true;
        break;
      case '\r':
      case '\n':
        OnControlWord("par", false, 0, start);
        break;
      default:
        // "\-" (optional hyphen), "\:" and other symbols carry no text.
        break;
    }
  }

  // Letters first, then an optional '-' that counts only when a digit follows, then digits. "\fs20
  // " gives word "fs" and parameter 20, and the blank is consumed.
  void ReadControlWord(std::size_t start) {
    const std::size_t wordStart = m_pos;
    while (m_pos < m_in.size() && IsLetter(m_in[m_pos])) {
      ++m_pos;
      if (m_pos - wordStart > kMaxWordLength) {
        FailAt("a control word is too long", start);
        return;
      }
    }
    const std::string_view word = m_in.substr(wordStart, m_pos - wordStart);
    bool hasParameter = false;
    long long parameter = 0;
    bool negative = false;
    if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && IsDigit(m_in[m_pos + 1])) {
      negative = true;
      ++m_pos;
    }
    const std::size_t digitStart = m_pos;
    while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
      // Checked before each digit is added, so the eleventh digit fails.
      if (m_pos - digitStart >= kMaxDigits) {
        FailAt("a number is too long", start);
        return;
      }
      parameter = parameter * 10 + (m_in[m_pos] - '0');
      ++m_pos;
      hasParameter = true;
    }
    if (negative) parameter = -parameter;
    if (parameter > INT32_MAX || parameter < INT32_MIN) {
      FailAt("a number is out of range", start);
      return;
    }
    if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;  // the delimiting blank belongs to the word
    OnControlWord(word, hasParameter, static_cast<int>(parameter), start);
  }

  void OnControlWord(std::string_view word, bool hasParameter, int parameter, std::size_t offset) {
    // The star applies only to the control word right after \*, so it is cleared whatever this
    // word is.
    const bool star = m_starPending;
    m_starPending = false;

    // Binary data must be stepped over whatever the destination.
    if (word == "bin") {
      ReadBinary(hasParameter ? parameter : 0, offset);
      return;
    }
    if (m_state.destination == Destination::Skip) return;

    if (word == "pict") {
      // A \pict inside the font table or inside another picture is skipped rather than started.
      if (m_state.destination != Destination::Text) {
        m_state.destination = Destination::Skip;
        return;
      }
      m_state.destination = Destination::Picture;
      m_state.ownsPicture = true;
      m_picture = PictureState{};
      return;
    }
    if (word == "fonttbl") {
      m_state.destination = Destination::FontTable;
      return;
    }
    // \*\shppict holds the picture in the form we read; all other unknown
    // "\*" destinations are passed over, and so are the known non-text ones.
    if (word == "shppict") return;
    // A starred word or a listed destination makes the rest of this group skipped; the parent's
    // destination returns when it closes.
    if (star || IsSkippedDestination(word)) {
      m_state.destination = Destination::Skip;
      return;
    }

    switch (m_state.destination) {
      case Destination::FontTable:
        OnFontTableWord(word, hasParameter, parameter);
        return;
      case Destination::Picture:
        OnPictureWord(word, hasParameter, parameter);
        return;
      case Destination::Text:
        break;
      case Destination::Skip:
        return;
    }

    if (word == "u") {
      const int unit = parameter < 0 ? parameter + 0x10000 : parameter;
      if (hasParameter && unit >= 0 && unit <= 0xFFFF) OnUtf16Unit(static_cast<char32_t>(unit));
      m_fallbackToSkip = m_state.unicodeFallback;
      return;
    }
    if (m_fallbackToSkip > 0) {
      // A control word can itself be the fallback of a \u.
      --m_fallbackToSkip;
      return;
    }
    if (word == "par" || word == "sect" || word == "page") {
      // A paragraph break inside a cell keeps the row one paragraph.
      if (m_state.inTable && m_rowOpen) {
        OnCharacter(0x2028);
      } else {
        NewParagraph();
      }
    } else if (word == "pard") {
      // \pard resets paragraph properties, which here means only leaving table mode.
      m_state.inTable = false;
    } else if (word == "intbl") {
      m_state.inTable = true;
      m_rowOpen = true;
    } else if (word == "trowd") {
      m_rowOpen = true;
    } else if (word == "cell" || word == "nestcell") {
      // The separator is written when the next cell's content comes, so
      // that the row does not end with one.
      ++m_pendingCellTabs;
      m_rowOpen = true;
    } else if (word == "row") {
      // Example: "A\cell B\cell \row" writes "A", B's arrival flushes one tab giving "A\tB", and
      // \row drops the one tab still pending.
      EndRow();
    } else if (word == "nestrow") {
      // A table inside a cell stays inside that cell's row.
      ++m_pendingCellTabs;
    } else if (word == "line") {
      OnCharacter(0x2028);
    } else if (word == "tab") {
      OnCharacter('\t');
    } else if (word == "plain") {
      m_state.font = -1;
      m_state.halfPoints = kPlainHalfPoints;
      m_state.bold = m_state.italic = m_state.underline = false;
    } else if (word == "f") {
      m_state.font = hasParameter ? parameter : -1;
    } else if (word == "fs") {
      // A missing parameter or a size outside 1 to 3276 half points becomes the \plain size.
      m_state.halfPoints = hasParameter && parameter > 0 && parameter <= 3276 ? parameter : kPlainHalfPoints;
    } else if (word == "b") {
      m_state.bold = !hasParameter || parameter != 0;
    } else if (word == "i") {
      m_state.italic = !hasParameter || parameter != 0;
    } else if (word == "ul") {
      m_state.underline = !hasParameter || parameter != 0;
    } else if (word == "ulnone") {
      m_state.underline = false;
    } else if (word == "uc") {
      m_state.unicodeFallback = hasParameter && parameter >= 0 && parameter <= kMaxUnicodeFallback ? parameter : 1;
    } else if (word == "deff") {
      // Used by CurrentFormat while the group's font is -1.
      if (hasParameter) m_defaultFont = parameter;
    } else if (word == "ansicpg") {
      // Only code page 1252 is known; others are read as 1252 too.
    } else if (const char32_t special = SpecialCharacter(word); special != 0) {
      OnCharacter(special);
    }
  }

  void OnFontTableWord(std::string_view word, bool hasParameter, int parameter) {
    // A new entry commits any pending one first, so entries not separated by ';' are still kept.
    if (word == "f" && hasParameter) {
      if (m_fontEntry >= 0) CommitFontEntry();
      m_fontEntry = parameter;
      m_fontName.clear();
      m_fontFixed = false;
      m_state.ownsFontEntry = true;
    } else if (word == "fmodern" || (word == "fprq" && parameter == 1)) {
      m_fontFixed = true;
    } else if (word == "u") {
      const int unit = parameter < 0 ? parameter + 0x10000 : parameter;
      // A zero or missing unit appends nothing, but its fallback is still skipped.
      if (hasParameter && unit > 0 && unit <= 0xFFFF) rtfcodec::AppendUtf8(&m_fontName, static_cast<char32_t>(unit));
      m_fallbackToSkip = m_state.unicodeFallback;
    }
  }

  void OnPictureWord(std::string_view word, bool hasParameter, int parameter) {
    // Sizes are stored as given; the scale factors are applied only in FinishPicture.
    RichTextPicture& picture = m_picture.picture;
    if (word == "pngblip") {
      picture.format = RichTextPicture::Format::Png;
      m_picture.supported = true;
    } else if (word == "jpegblip") {
      picture.format = RichTextPicture::Format::Jpeg;
      m_picture.supported = true;
    } else if (word == "wmetafile" || word == "emfblip" || word == "macpict" || word == "dibitmap" ||
               word == "wbitmap" || word == "pmmetafile") {
      // Whichever picture-kind word comes last in the \pict decides whether it is kept.
      m_picture.supported = false;
    } else if (!hasParameter) {
      return;
    } else if (word == "picw") {
      picture.widthPixels = parameter;
    } else if (word == "pich") {
      picture.heightPixels = parameter;
    } else if (word == "picwgoal") {
      picture.goalWidthTwips = parameter;
    } else if (word == "pichgoal") {
      picture.goalHeightTwips = parameter;
    } else if (word == "picscalex") {
      m_picture.scaleX = parameter;
    } else if (word == "picscaley") {
      m_picture.scaleY = parameter;
    }
  }

  void ReadBinary(int length, std::size_t offset) {
    // A negative length or one past the end of the data fails; otherwise exactly that many bytes
    // are stepped over, whatever they contain.
    if (length < 0 || static_cast<std::size_t>(length) > m_in.size() - m_pos) {
      FailAt("truncated binary data", offset);
      return;
    }
    const std::string_view bytes = m_in.substr(m_pos, static_cast<std::size_t>(length));
    m_pos += static_cast<std::size_t>(length);
    // Raw bytes go only into a picture and only when no hex digit is waiting, so they are not
    // mixed into a half-built byte.
    if (m_state.destination == Destination::Picture && !m_picture.halfByte) m_picture.picture.data.append(bytes);
  }

  // A byte of text: literal, or `escaped` (\'hh, or a brace or backslash
  // after a backslash), which is never markup such as a font name's ';'.
  void OnByte(unsigned char byte, std::size_t offset, bool escaped) {
    switch (m_state.destination) {
      case Destination::Skip:
        return;
      case Destination::Picture:
        OnPictureByte(byte, offset);
        return;
      case Destination::FontTable:
        if (m_fallbackToSkip > 0) {
          --m_fallbackToSkip;
        } else if (byte == ';' && !escaped) {
          CommitFontEntry();
        } else if (byte >= 0x20) {
          rtfcodec::AppendUtf8(&m_fontName, rtfcodec::FromCp1252(byte));
        }
        return;
      case Destination::Text:
        break;
    }
    if (m_fallbackToSkip > 0) {
      --m_fallbackToSkip;
      return;
    }
    // Tabs are kept; other control bytes and DEL are dropped, and bytes 0x80 and above go through
    // the code page.
    if (byte == '\t') {
      OnCharacter('\t');
    } else if (byte >= 0x20 && byte != 0x7F) {
      OnCharacter(rtfcodec::FromCp1252(byte));
    }
  }

  void OnPictureByte(unsigned char byte, std::size_t offset) {
    // Blanks between hex digits are allowed; line breaks never arrive here because Parse skips
    // them.
    if (byte == ' ' || byte == '\t') return;
    const int value = HexValue(static_cast<char>(byte));
    if (value < 0) {
      FailAt("damaged picture data", offset);
      return;
    }
    std::string& data = m_picture.picture.data;
    // The first digit is stored as a whole high nibble and the second ORs in the low nibble: "8"
    // then "9" pushes 0x80 and then makes it 0x89.
    if (m_picture.halfByte) {
      data.back() = static_cast<char>(static_cast<unsigned char>(data.back()) | value);
    } else {
      data.push_back(static_cast<char>(value << 4));
    }
    m_picture.halfByte = !m_picture.halfByte;
  }

  void FinishPicture(std::size_t offset) {
    // An odd count of hex digits is an error, reported at the closing brace.
    if (m_picture.halfByte) {
      FailAt("truncated picture data", offset);
      return;
    }
    if (!m_picture.supported || m_picture.picture.data.empty()) return;
    RichTextPicture picture = std::move(m_picture.picture);
    // Scales are percentages applied to the goal size in 64-bit arithmetic: picwgoal 1440 with
    // picscalex 50 gives 720. Zero or negative scales are ignored.
    if (m_picture.scaleX > 0 && m_picture.scaleX != 100) {
      picture.goalWidthTwips = static_cast<int>(static_cast<long long>(picture.goalWidthTwips) * m_picture.scaleX / 100);
    }
    if (m_picture.scaleY > 0 && m_picture.scaleY != 100) {
      picture.goalHeightTwips =
          static_cast<int>(static_cast<long long>(picture.goalHeightTwips) * m_picture.scaleY / 100);
    }
    // A pending surrogate and cell tabs are written first, so they keep their place in front of
    // the picture.
    FinishLoneSurrogate();
    FlushCellTabs();
    RichTextRun run;
    run.isPicture = true;
    run.picture = std::move(picture);
    m_out.paragraphs.back().runs.push_back(std::move(run));
  }

  void CommitFontEntry() {
    // Without an open \f there is nothing to commit, so a stray ';' or a second call changes
    // nothing.
    if (m_fontEntry < 0) return;
    // Trailing blanks before the ';' are not part of the name.
    while (!m_fontName.empty() && m_fontName.back() == ' ') m_fontName.pop_back();
    // A later entry with the same number replaces the earlier one.
    m_fonts[m_fontEntry] = FontInfo{m_fontName, m_fontFixed};
    m_fontEntry = -1;
    m_fontName.clear();
    m_fontFixed = false;
  }

  void OnUtf16Unit(char32_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      FinishLoneSurrogate();
      m_highSurrogate = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (m_highSurrogate != 0) {
        const char32_t combined = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
        m_highSurrogate = 0;
        AppendCharacter(combined);
      } else {
        // A low surrogate without a waiting high one becomes U+FFFD.
        AppendCharacter(rtfcodec::kReplacement);
      }
      return;
    }
    OnCharacter(unit);
  }

  void FinishLoneSurrogate() {
    if (m_highSurrogate == 0) return;
    m_highSurrogate = 0;
    AppendCharacter(rtfcodec::kReplacement);
  }

  void OnCharacter(char32_t character) {
    // In the font table the character joins the font name; in picture or skipped destinations it
    // is dropped.
    if (m_state.destination != Destination::Text) {
      if (m_state.destination == Destination::FontTable) rtfcodec::AppendUtf8(&m_fontName, character);
      return;
    }
    FinishLoneSurrogate();
    AppendCharacter(character);
  }

  // The current character format as a run (without text).
  RichTextRun CurrentFormat() const {
    RichTextRun run;
    // The group's \f wins over \deff; a number missing from the font table leaves the family empty
    // and fixedPitch false.
    const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
    if (const auto it = m_fonts.find(font); it != m_fonts.end()) {
      run.fontFamily = it->second.family;
      run.fixedPitch = it->second.fixedPitch;
    }
    run.halfPoints = m_state.halfPoints;
    run.bold = m_state.bold;
    run.italic = m_state.italic;
    run.underline = m_state.underline;
    return run;
  }

  void AppendCharacter(char32_t character) {
    FlushCellTabs();
    AppendFormatted(character);
  }

  void AppendFormatted(char32_t character) {
    std::vector<RichTextRun>& runs = m_out.paragraphs.back().runs;
    RichTextRun format = CurrentFormat();
    // A new run starts after a picture or when the format differs, so consecutive characters of
    // equal format share one run.
    if (runs.empty() || runs.back().isPicture || !SameFormat(runs.back(), format)) {
      runs.push_back(std::move(format));
    }
    rtfcodec::AppendUtf8(&runs.back().text, character);
  }

  static bool SameFormat(const RichTextRun& a, const RichTextRun& b) {
    return a.fontFamily == b.fontFamily && a.fixedPitch == b.fixedPitch && a.halfPoints == b.halfPoints &&
           a.bold == b.bold && a.italic == b.italic && a.underline == b.underline;
  }

  void NewParagraph() {
    FinishLoneSurrogate();
    // Cell tabs still pending are discarded at a paragraph break, so they never carry into the
    // next paragraph.
    m_pendingCellTabs = 0;
    m_out.paragraphs.emplace_back();
  }

  // The tabs between the cells ended so far and the content that follows.
  void FlushCellTabs() {
    for (; m_pendingCellTabs > 0; --m_pendingCellTabs) AppendFormatted('\t');
  }

  // A table row is one paragraph of tab-separated cells; what follows the
  // row starts a paragraph of its own. Empty cells at the end keep their tabs.
  void EndRow() {
    // With "A\cell B\cell \cell \row", two tabs are pending after B; one is dropped and one
    // written, giving "A\tB\t".
    if (m_pendingCellTabs > 0) --m_pendingCellTabs;  // no separator after the last cell
    FlushCellTabs();
    m_rowOpen = false;
    NewParagraph();
  }

  std::string_view m_in;
  std::size_t m_pos = 0;
  std::string m_error;
  std::size_t m_errorOffset = 0;

  std::vector<GroupState> m_stack;
  GroupState m_state;
  bool m_starPending = false;
  int m_fallbackToSkip = 0;
  char32_t m_highSurrogate = 0;
  bool m_rowOpen = false;       // between a row's start and its \row
  int m_pendingCellTabs = 0;    // cells ended whose separator is not written yet

  std::map<int, FontInfo> m_fonts;
  // \deff0 is assumed when the data names no default font.
  int m_defaultFont = 0;
  // Number of the font-table entry being read, or -1 when none is open.
  int m_fontEntry = -1;
  std::string m_fontName;
  bool m_fontFixed = false;

  PictureState m_picture;
  RichText m_out;
};

}  // namespace

bool LooksLikeRtf(std::string_view data) { return data.substr(0, 5) == "{\\rtf"; }

RtfReadResult ReadRtf(std::string_view data) { return Parser(data).Run(); }
