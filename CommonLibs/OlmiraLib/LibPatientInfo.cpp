/*
 * Implements the patient record. The full constructor and the two parsers fill fixed buffers
 * through libtext::CopyCut, while GetCode, GetIdentifier and GetInfoString rebuild their own
 * buffers from those fields at each call. A local Pieces splitter drives both parsers and
 * NormalizeItemList, and LeadingNumber turns the sex and age pieces into numbers. Every filler
 * starts with Reset, so values from an earlier fill never survive a partly parsed string.
 */
#include "OlmiraLib/LibPatientInfo.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibUtf8Text.h"
#include "Platform/TextCase.h"
#include "Platform/Trace.h"

namespace {

// Splits a text into pieces at any of the separators; runs of separators
// (and separators at either end) give no empty piece.
class Pieces {
 public:
  Pieces(std::string_view text, const char* separators) : m_rest(text), m_separators(separators) {}

  // Skips leading separators, hands out the text up to the next separator and drops it from the
  // rest. Once only separators remain, the rest is emptied and false returned: "a,,b" with ","
  // gives "a", then "b", then false.
  bool Next(std::string_view* piece) {
    const std::size_t start = m_rest.find_first_not_of(m_separators);
    if (start == std::string_view::npos) {
      m_rest = {};
      return false;
    }
    m_rest.remove_prefix(start);
    const std::size_t end = m_rest.find_first_of(m_separators);
    *piece = m_rest.substr(0, end);
    // With no separator left, the piece runs to the end, so the whole rest is dropped;
    // remove_prefix must not be given npos.
    m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end);
    return true;
  }

 private:
  std::string_view m_rest;
  const char* m_separators;
};

// The leading decimal number of a text as atoi reads it (blanks, an optional
// sign, digits); 0 when there is none. Numbers beyond 32 bits are held at the
// limits instead of overflowing.
std::int32_t LeadingNumber(std::string_view text) {
  // The blanks skipped are ' ' and '\t' to '\r', the set isspace knows in the C locale.
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Holding the value at INT32_MAX + 1 keeps the long long from overflowing on long digit runs,
    // and still lets "-2147483648" become INT32_MIN after negation.
    if (value > static_cast<long long>(INT32_MAX) + 1) value = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  // Only a positive value can reach INT32_MAX + 1, and it is brought back into range: "9999999999"
  // gives INT32_MAX.
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<std::int32_t>(value);
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A character of the patient code: the ASCII upper case of the byte, or X
// for an empty name and for a character outside ASCII (it would not fit a
// code of four bytes).
char CodeCharacter(std::string_view name, bool last) {
  if (name.empty()) return 'X';
  const char c = last ? name.back() : name.front();
  // Both the lead byte and the trailing bytes of a multibyte UTF-8 character have the high bit
  // set, so a non-ASCII character at either end gives X.
  if (static_cast<unsigned char>(c) >= 0x80) return 'X';
  return AsciiUpper(c);
}

// The value of a piece of the patient info string, without its opening bracket.
std::string_view BracketValue(std::string_view piece) {
  // Only one '[' is dropped, and only when it leads the piece.
  if (!piece.empty() && piece.front() == '[') piece.remove_prefix(1);
  return piece;
}

// A name as the full constructor keeps it: upper case, one trailing blank removed.
template <std::size_t N>
void StoreName(char (&member)[N], const char* name) {
  // The cut to N bytes happens before upper-casing. Only one trailing blank is removed, so
  // "DUPONT" followed by two blanks keeps one.
  libtext::CopyCut(member, libtext::View(name));
  platform::UpperCaseUtf8(member, N);
  const std::size_t length = std::strlen(member);
  if (length > 0 && member[length - 1] == ' ') member[length - 1] = '\0';
}

}  // namespace

LibPatientInfo::LibPatientInfo() { Reset(); }

LibPatientInfo::LibPatientInfo(const char* lastName, const char* firstName, std::int32_t sex, std::int32_t age,
                               const char* detail, const char* description, const char* itemList) {
  // Reset runs first, so a null detail, description or item list stays empty and the code,
  // identifier and info string buffers start zeroed.
  Reset();
  OLMIRA_ASSERT(lastName != nullptr);
  OLMIRA_ASSERT(firstName != nullptr);
  OLMIRA_ASSERT(sex >= kSexUnknown && sex <= kSexFemale);
  OLMIRA_ASSERT(age > 0 && age < 150);

  StoreName(m_lastName, lastName);
  StoreName(m_firstName, firstName);
  m_sex = sex;
  m_age = age;
  if (detail != nullptr) libtext::CopyCut(m_detail, detail);
  if (description != nullptr) libtext::CopyCut(m_description, description);
  if (itemList != nullptr) libtext::CopyCut(m_itemList, itemList);
  NormalizeItemList();
}

void LibPatientInfo::Reset() {
  std::memset(m_lastName, 0, sizeof m_lastName);
  std::memset(m_firstName, 0, sizeof m_firstName);
  std::memset(m_detail, 0, sizeof m_detail);
  std::memset(m_description, 0, sizeof m_description);
  std::memset(m_itemList, 0, sizeof m_itemList);
  m_sex = 0;
  m_age = 0;
  std::memset(m_infoString, 0, sizeof m_infoString);
  std::memset(m_code, 0, sizeof m_code);
  std::memset(m_identifier, 0, sizeof m_identifier);
}

bool LibPatientInfo::IsEmpty() const {
  return m_lastName[0] == '\0' && m_firstName[0] == '\0' && m_detail[0] == '\0' && m_description[0] == '\0' &&
         m_itemList[0] == '\0' && m_sex == 0 && m_age == 0;
}

void LibPatientInfo::CopyFrom(const LibPatientInfo& other) {
  // A self-copy is skipped because memcpy must not be given overlapping ranges.
  if (&other == this) return;
  std::memcpy(m_lastName, other.m_lastName, sizeof m_lastName);
  std::memcpy(m_firstName, other.m_firstName, sizeof m_firstName);
  std::memcpy(m_detail, other.m_detail, sizeof m_detail);
  std::memcpy(m_description, other.m_description, sizeof m_description);
  std::memcpy(m_itemList, other.m_itemList, sizeof m_itemList);
  m_sex = other.m_sex;
  m_age = other.m_age;
  std::memcpy(m_infoString, other.m_infoString, sizeof m_infoString);
  std::memcpy(m_code, other.m_code, sizeof m_code);
  std::memcpy(m_identifier, other.m_identifier, sizeof m_identifier);
}

// "MARTIN", "ANNE" and sex 2 give "MNAF"; a one-letter last name supplies both the first and the
// second character.
const char* LibPatientInfo::GetCode() {
  const std::string_view lastName(m_lastName);
  m_code[0] = CodeCharacter(lastName, false);
  m_code[1] = CodeCharacter(lastName, true);
  m_code[2] = CodeCharacter(m_firstName, false);
  m_code[3] = m_sex == kSexMale ? 'M' : m_sex == kSexFemale ? 'F' : 'X';
  m_code[4] = '\0';
  return m_code;
}

const char* LibPatientInfo::GetIdentifier() {
  GetCode();
  // GetCode runs first because the counter is looked up by the code. With %04ld, a counter of 7
  // gives "MNAF0007" and 12345 gives "MNAF12345".
  const long counter = LibRegistry::GetInstance()->GetPatientCounter(m_code);
  std::snprintf(m_identifier, sizeof m_identifier, "%s%04ld", m_code, counter);
  return m_identifier;
}

const char* LibPatientInfo::GetInfoString() {
  char sex[12];
  char age[12];
  // An int32 prints as at most 11 characters ("-2147483648"), hence the 12-byte buffers.
  std::snprintf(sex, sizeof sex, "%d", static_cast<int>(m_sex));
  std::snprintf(age, sizeof age, "%d", static_cast<int>(m_age));
  // What the free texts may take: the names (79 bytes each), the numbers (11
  // each) and the 14 brackets leave at least 60 of the 254 bytes.
  std::size_t budget = sizeof m_infoString - 1 - 14 - std::strlen(m_lastName) - std::strlen(m_firstName) -
                       std::strlen(sex) - std::strlen(age);
  // Detail is served first, then description, then the item list takes what is left. With names of
  // 79 bytes each, sex "1" and age "37", the budget is 254-14-158-3 = 79; a 50-byte detail leaves
  // 29, a 40-byte description is cut to 29, and the item list gets nothing.
  const std::size_t detail = libtext::CutLength(m_detail, budget);
  budget -= detail;
  const std::size_t description = libtext::CutLength(m_description, budget);
  budget -= description;
  const std::size_t itemList = libtext::CutLength(m_itemList, budget);
  // %.*s prints only the counted bytes, so the closing brackets always fit in the 255 bytes.
  std::snprintf(m_infoString, sizeof m_infoString, "[%s][%s][%s][%s][%.*s][%.*s][%.*s]", m_lastName, m_firstName,
                sex, age, static_cast<int>(detail), m_detail, static_cast<int>(description), m_description,
                static_cast<int>(itemList), m_itemList);
  return m_infoString;
}

void LibPatientInfo::SetInfoString(const char* infoString) {
  OLMIRA_ASSERT(infoString != nullptr);
  Reset();
  // Copying into 256 bytes is what limits reading to 255 bytes of the input; Pieces then views
  // this copy.
  char work[256];
  libtext::CopyCut(work, libtext::View(infoString));

  // Splitting on ']' alone leaves each piece starting with its '[', so an empty value "[]" still
  // gives the piece "[" and the fields do not shift. "[MARTIN][ANNE][2][37][][][]" gives
  // "[MARTIN", "[ANNE", "[2", "[37" and three "[" pieces.
  Pieces pieces(work, "]");
  std::string_view piece;
  for (int field = 0; field < 7; ++field) {
    if (!pieces.Next(&piece)) {
      OLMIRA_TRACE("Warning ! patient info string is incomplete\n");
      // Returning here also skips NormalizeItemList.
      return;
    }
    const std::string_view value = BracketValue(piece);
    switch (field) {
      case 0:
        libtext::CopyCut(m_lastName, value);
        break;
      case 1:
        libtext::CopyCut(m_firstName, value);
        break;
      case 2:
        m_sex = LeadingNumber(value);
        break;
      case 3:
        m_age = LeadingNumber(value);
        break;
      case 4:
        libtext::CopyCut(m_detail, value);
        break;
      case 5:
        libtext::CopyCut(m_description, value);
        break;
      default:
        libtext::CopyCut(m_itemList, value);
        break;
    }
  }
  NormalizeItemList();
}

void LibPatientInfo::SetFromCommaString(const char* detail, const char* commaText) {
  OLMIRA_ASSERT(commaText != nullptr);
  Reset();
  libtext::CopyCut(m_detail, libtext::View(detail));
  char work[256];
  libtext::CopyCut(work, libtext::View(commaText));

  // Here an empty field vanishes. "DUPONT,,1,40,x" gives first name "1", sex 40, age 0 (from "x"),
  // and then the trace for the missing fifth value.
  Pieces pieces(work, ",");
  std::string_view piece;
  for (int field = 0; field < 5; ++field) {
    if (!pieces.Next(&piece)) {
      OLMIRA_TRACE("Warning ! patient info string is incomplete\n");
      return;
    }
    switch (field) {
      case 0:
        libtext::CopyCut(m_lastName, piece);
        break;
      case 1:
        libtext::CopyCut(m_firstName, piece);
        break;
      case 2:
        m_sex = LeadingNumber(piece);
        break;
      case 3:
        m_age = LeadingNumber(piece);
        break;
      default:
        libtext::CopyCut(m_description, piece);
        break;
    }
  }
}

void LibPatientInfo::NormalizeItemList() {
  // 80 bytes, like m_itemList, so a result that fits here fits the member with its zero.
  char work[80];
  std::size_t length = 0;
  Pieces items(m_itemList, ",;");
  std::string_view item;
  while (items.Next(&item)) {
    // Each item needs its bytes plus ';', and the zero must still fit. "a,b;c" reaches lengths 2,
    // 4 and 6 and gives "a;b;c;".
    if (length + item.size() + 1 > sizeof work - 1) {
      // The items cannot all keep their ';': the list stays as written
      // rather than losing an item.
      OLMIRA_TRACE("LibPatientInfo::Item list too long to normalise: '%s'\n", m_itemList);
      return;
    }
    std::memcpy(work + length, item.data(), item.size());
    length += item.size();
    work[length++] = ';';
  }
  // An empty list, or one of separators only such as ",;", is left untouched.
  if (length == 0) return;
  work[length] = '\0';
  // The copy includes the terminating zero written just before.
  std::memcpy(m_itemList, work, length + 1);
}
