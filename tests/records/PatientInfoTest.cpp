// The patient record: its one-line form, the comma text, the item list, the
// code and identifier, upper-casing and the fixed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "OlmiraLib/LibPatientInfo.h"
#include "RecordsFixture.h"
#include "TestSupport.h"

namespace recordstest {
namespace {

const char kWarning[] = "Warning ! patient info string is incomplete\n";

// Counts the occurrences of the warning in the trace.
int Warnings(const testsupport::TraceCapture& trace) {
  int count = 0;
  for (std::size_t at = trace.text().find(kWarning); at != std::string::npos;
       at = trace.text().find(kWarning, at + 1)) {
    ++count;
  }
  return count;
}

// True when the text is well-formed UTF-8 (no character cut in half).
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct Fields {
  std::string lastName, firstName;
  int sex, age;
  std::string detail, description, itemList;
};

void ExpectFields(const LibPatientInfo& info, const Fields& expected) {
  EXPECT_EQ(info.GetLastName(), expected.lastName);
  EXPECT_EQ(info.GetFirstName(), expected.firstName);
  EXPECT_EQ(info.GetSex(), expected.sex);
  EXPECT_EQ(info.GetAge(), expected.age);
  EXPECT_EQ(info.GetDetail(), expected.detail);
  EXPECT_EQ(info.GetDescription(), expected.description);
  EXPECT_EQ(info.GetItemList(), expected.itemList);
}

TEST(PatientInfo, InfoStringReadsBackAsWritten) {
  const char* strings[] = {
      "[MARTIN][ANNE][2][37][][][]",
      "[DUPONT][JEAN][1][40][room 2][left ear test][a;b;]",
      "[][][0][0][][][]",
      "[ÉLODIE][ZOÉ][2][7][détail][é è][ü;]",
      "[lower][case][1][1][kept][as][is;]",
  };
  for (const char* text : strings) {
    SCOPED_TRACE(text);
    testsupport::TraceCapture trace;
    LibPatientInfo info;
    info.SetInfoString(text);
    EXPECT_STREQ(info.GetInfoString(), text);
    EXPECT_EQ(Warnings(trace), 0);
  }
}

TEST(PatientInfo, InfoStringFieldsIncompleteStringsAndWarnings) {
  struct Case {
    const char* text;
    Fields expected;
    int warnings;
  };
  const Case cases[] = {
      {"[MARTIN][ANNE][2][37][][][x;;y,]", {"MARTIN", "ANNE", 2, 37, "", "", "x;y;"}, 0},
      // Values before the missing one stay; the rest is empty or 0.
      {"[MARTIN][ANNE][2]", {"MARTIN", "ANNE", 2, 0, "", "", ""}, 1},
      {"", {"", "", 0, 0, "", "", ""}, 1},
      // Six values: the item list is missing and is not normalised.
      {"[A][B][1][2][d][e]", {"A", "B", 1, 2, "d", "e", ""}, 1},
      // Numbers read as atoi reads them; runs of ']' give no empty value.
      {"[A][B][x][12y][d][e][f]", {"A", "B", 0, 12, "d", "e", "f;"}, 0},
      {"[A]]][B][1][2][d][e][f]", {"A", "B", 1, 2, "d", "e", "f;"}, 0},
      {"[A][B][99999999999][-5][d][e][f]", {"A", "B", 2147483647, -5, "d", "e", "f;"}, 0},
      // A value without its opening bracket is taken whole.
      {"[A]B][1][2][d][e][f]", {"A", "B", 1, 2, "d", "e", "f;"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::TraceCapture trace;
    LibPatientInfo info;
    info.SetInfoString("[OLD][OLD][1][1][old][old][old;]");  // every reading starts from an empty record
    info.SetInfoString(c.text);
    ExpectFields(info, c.expected);
    EXPECT_EQ(Warnings(trace), c.warnings);
  }
}

TEST(PatientInfo, CommaTextFieldsAndWarnings) {
  struct Case {
    const char* detail;
    const char* text;
    Fields expected;
    int warnings;
  };
  const Case cases[] = {
      {"det", "DUPRE,JEAN,1,40,left ear", {"DUPRE", "JEAN", 1, 40, "det", "left ear", ""}, 0},
      // The empty field is lost: everything after it moves one place up.
      {"", "DUPRE,,1,40,text", {"DUPRE", "1", 40, 0, "", "", ""}, 1},
      {"d", "", {"", "", 0, 0, "d", "", ""}, 1},
      {"d", ",,DUPRE,JEAN,,2,30,,x,", {"DUPRE", "JEAN", 2, 30, "d", "x", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testsupport::TraceCapture trace;
    LibPatientInfo info("OLD", "OLD", 1, 1, "old", "old", "old");
    info.SetFromCommaString(c.detail, c.text);
    ExpectFields(info, c.expected);
    EXPECT_EQ(Warnings(trace), c.warnings);
  }
}

TEST(PatientInfo, ItemListIsNormalised) {
  struct Case {
    std::string list;
    std::string expected;
  };
  const Case cases[] = {
      {"a,b;c", "a;b;c;"},
      {"x;;y,", "x;y;"},
      {"a;b;", "a;b;"},       // already normalised
      {";;,,", ";;,,"},       // no item: unchanged
      {"", ""},
      {",,é,ü;", "é;ü;"},
      // 40 items of one letter need 80 bytes with their ';': kept as written.
      {Repeat("a,", 39) + "a", Repeat("a,", 39) + "a"},
      {Repeat("a,", 38) + "a", Repeat("a;", 39)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    LibPatientInfo info("N", "N", 1, 1, nullptr, nullptr, c.list.c_str());
    EXPECT_EQ(info.GetItemList(), c.expected);
  }
}

TEST(PatientInfo, FullConstructorUpperCasesNamesAndDropsOneTrailingBlank) {
  struct Case {
    const char* lastName;
    const char* firstName;
    const char* expectedLast;
    const char* expectedFirst;
  };
  const Case cases[] = {
      {"martin ", "anne", "MARTIN", "ANNE"},
      {"martin  ", "anne ", "MARTIN ", "ANNE"},  // one blank only
      {"élodie", "zoé", "ÉLODIE", "ZOÉ"},
      {"müller-straße", "øystein", "MÜLLER-STRAßE", "ØYSTEIN"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastName);
    LibPatientInfo info(c.lastName, c.firstName, 2, 37, "detail", "description", nullptr);
    EXPECT_STREQ(info.GetLastName(), c.expectedLast);
    EXPECT_STREQ(info.GetFirstName(), c.expectedFirst);
    EXPECT_STREQ(info.GetDetail(), "detail");  // free texts keep their case
    EXPECT_STREQ(info.GetDescription(), "description");
  }
}

TEST(PatientInfo, UpperCasingNeverOverflowsNorCutsACharacter) {
  // U+0250 (2 bytes) becomes U+2C6F (3 bytes): 39 of them fill 78 bytes, but
  // only 26 upper-case ones fit the 79 bytes of a name.
  const std::string grows = Repeat("\xC9\x90", 39);
  // 78 ASCII letters and then a two-byte character: the character does not
  // fit the 79 bytes and goes whole.
  const std::string atLimit = Repeat("a", 78) + "é";
  // 39 two-byte letters and one more byte: the name is cut before the last.
  const std::string twoByte = Repeat("é", 40);
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {grows, Repeat("\xE2\xB1\xAF", 26)},
      {atLimit, Repeat("A", 78)},
      {twoByte, Repeat("É", 39)},
      {"ab\xFF" "cd", "AB\xFF" "CD"},  // not UTF-8: the byte stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LibPatientInfo info(c.name.c_str(), c.name.c_str(), 1, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(info.GetLastName(), c.expected);
    EXPECT_EQ(info.GetFirstName(), c.expected);
    EXPECT_LE(std::strlen(info.GetLastName()), 79u);
  }
}

TEST(PatientInfo, LongTextsAreCutAtCharacterBoundariesAndTheInfoStringKeepsItsBrackets) {
  const std::string name = Repeat("é", 60);         // 120 bytes
  const std::string description = Repeat("ü", 80);  // 160 bytes
  LibPatientInfo info(name.c_str(), name.c_str(), 1, 149, description.c_str(), description.c_str(),
                      description.c_str());
  EXPECT_EQ(info.GetLastName(), Repeat("É", 39));
  EXPECT_EQ(info.GetDetail(), Repeat("ü", 39));
  EXPECT_EQ(info.GetDescription(), Repeat("ü", 59));

  const std::string text = info.GetInfoString();
  EXPECT_LE(text.size(), 254u);
  EXPECT_TRUE(IsUtf8(text));
  testsupport::TraceCapture trace;
  LibPatientInfo back;
  back.SetInfoString(text.c_str());
  EXPECT_EQ(Warnings(trace), 0);
  EXPECT_STREQ(back.GetLastName(), info.GetLastName());
  EXPECT_STREQ(back.GetFirstName(), info.GetFirstName());
  EXPECT_EQ(back.GetAge(), 149);
  // The free texts share what the names leave, the item list giving way first.
  EXPECT_EQ(back.GetDetail(), std::string(info.GetDetail()));
  EXPECT_TRUE(IsUtf8(back.GetDescription()));
  EXPECT_TRUE(IsUtf8(back.GetItemList()));

  // A text longer than the reader's 255 bytes is cut at a character boundary.
  const std::string longString = "[" + Repeat("é", 200) + "]";
  back.SetInfoString(longString.c_str());
  EXPECT_EQ(back.GetLastName(), Repeat("é", 39));
}

TEST(PatientInfo, CodeTakesNameLettersAndSex) {
  struct Case {
    const char* infoString;
    const char* code;
  };
  const Case cases[] = {
      {"[MARTIN][ANNE][2][37][][][]", "MNAF"},
      {"[martin][anne][1][37][][][]", "MNAM"},  // upper-cased
      {"[][][0][0][][][]", "XXXX"},
      {"[D][][7][0][][][]", "DDXX"},             // one letter twice; any other sex is X
      {"[ÉLODIE][ZOÉ][2][7][][][]", "XEZF"},      // outside ASCII: X
      {"[DUPRÉ][ÉMILE][1][7][][][]", "DXXM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.infoString);
    LibPatientInfo info;
    info.SetInfoString(c.infoString);
    EXPECT_STREQ(info.GetCode(), c.code);
  }
  LibPatientInfo constructed("martin ", "anne", 2, 37, nullptr, nullptr, nullptr);
  EXPECT_STREQ(constructed.GetCode(), "MNAF");
}

TEST(PatientInfo, EmptinessAndCopies) {
  LibPatientInfo info;
  EXPECT_TRUE(info.IsEmpty());
  const char* oneValueSet[] = {
      "[A][][0][0][][][]", "[][A][0][0][][][]", "[][][1][0][][][]", "[][][0][1][][][]",
      "[][][0][0][A][][]", "[][][0][0][][A][]", "[][][0][0][][][A]",
  };
  for (const char* text : oneValueSet) {
    SCOPED_TRACE(text);
    info.SetInfoString(text);
    EXPECT_FALSE(info.IsEmpty());
    LibPatientInfo copy;
    copy.CopyFrom(info);
    EXPECT_STREQ(copy.GetInfoString(), info.GetInfoString());
    copy.Reset();
    EXPECT_TRUE(copy.IsEmpty());
  }
  info.SetInfoString("[][][0][0][][][]");
  EXPECT_TRUE(info.IsEmpty());
  info.GetCode();  // the output buffers do not count
  EXPECT_TRUE(info.IsEmpty());
}

class PatientIdentifier : public RecordsTest {};

TEST_F(PatientIdentifier, IsTheCodeAndItsBaseIniCounter) {
  struct Case {
    const char* section;  // the base INI's Patients section, or null for no file
    const char* identifier;
  };
  const Case cases[] = {
      {"MNAF=7\r\n", "MNAF0007"},
      {"mnaf=12345\r\n", "MNAF12345"},
      {"OTHER=3\r\n", "MNAF0000"},
      {nullptr, "MNAF0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section == nullptr ? "(no file)" : c.section);
    std::filesystem::remove(BaseIni());
    if (c.section != nullptr) m_hives.dir().WriteFile("data/OlmiraBase.ini", std::string("[Patients]\r\n") + c.section);
    LibPatientInfo info("martin", "anne", 2, 37, nullptr, nullptr, nullptr);
    EXPECT_STREQ(info.GetIdentifier(), c.identifier);
  }
}

}  // namespace
}  // namespace recordstest
