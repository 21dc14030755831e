#pragma once
// LibPatientInfo: the suite's record of one patient, the subject of a
// recording: last and first name, sex, age, three free texts (detail,
// description, item list), a four-letter patient code and an identifier made
// of that code and the patient counter of the base INI file.
//
// The record's one-line form, the patient info string, holds the seven values
// each in square brackets, nothing between them:
//   [<last name>][<first name>][<sex>][<age>][<detail>][<description>][<item list>]
// e.g. "[MARTIN][ANNE][2][37][][][]". The sessions of the settings registry
// store their current subject in that form. Nothing in a value is escaped: a
// value holding ']' does not read back as written.
//
// Text is 8-bit UTF-8. Every text lives in a fixed buffer inside the record;
// a longer text is cut at a character boundary (never inside a character):
//   last name, first name, detail, item list   79 bytes
//   description                                 119 bytes
//
// Texts returned by GetCode, GetIdentifier and GetInfoString live in buffers
// of the record that the same operation rebuilds at each call.
//
// Thread-safety: none; one record is used by one thread at a time.

#include <cstdint>

#include "Platform/Object.h"

class LibPatientInfo : public platform::LibObject {
  OLMIRA_RUNTIME_CLASS(LibPatientInfo)

 public:
  // Sex codes.
  static constexpr std::int32_t kSexUnknown = 0;
  static constexpr std::int32_t kSexMale = 1;
  static constexpr std::int32_t kSexFemale = 2;

  // An empty record (Reset).
  LibPatientInfo();
  // A record of a new subject. The names are upper-cased (non-ASCII letters
  // included: "é" becomes "É") and one trailing blank of each is removed;
  // the item list is normalised. A null detail, description or item list
  // stays empty.
  // REQUIRES: lastName and firstName not null, sex 0 to 2, age 1 to 149
  // (debug assertions; a null name is taken as empty).
  LibPatientInfo(const char* lastName, const char* firstName, std::int32_t sex, std::int32_t age,
                 const char* detail, const char* description, const char* itemList);
  ~LibPatientInfo() override = default;
  // Records are copied with CopyFrom.
  LibPatientInfo(const LibPatientInfo&) = delete;
  LibPatientInfo& operator=(const LibPatientInfo&) = delete;

  // Empties every text and buffer; sex and age become 0.
  void Reset();
  // True when the five texts are empty and sex and age are 0 (the code,
  // identifier and info string buffers do not count).
  bool IsEmpty() const;
  // Copies every member of `other`, the three buffers included.
  void CopyFrom(const LibPatientInfo& other);

  const char* GetLastName() const { return m_lastName; }
  const char* GetFirstName() const { return m_firstName; }
  const char* GetDetail() const { return m_detail; }
  const char* GetDescription() const { return m_description; }
  const char* GetItemList() const { return m_itemList; }
  std::int32_t GetSex() const { return m_sex; }
  std::int32_t GetAge() const { return m_age; }

  // The patient code: the first and the last character of the last name, the
  // first character of the first name (each X when the name is empty), then
  // M, F or X for the sex; upper case. The code is always four ASCII
  // characters: a name character outside ASCII gives X.
  const char* GetCode();
  // The code followed by its patient counter of the base INI file, at least
  // four digits ("MNAF0007"). Reads the counter through
  // LibRegistry::GetInstance().
  const char* GetIdentifier();
  // The patient info string. When the texts together would exceed 254
  // bytes, the free texts are cut from the end (item list first, then
  // description, then detail) so that the seven brackets always stay.
  const char* GetInfoString();

  // Fills the record from a patient info string (nothing is upper-cased; a
  // number that does not parse gives 0; at most 255 bytes of the text are
  // read). Each field's first character is dropped only when it is '[': a
  // field written without its opening bracket keeps its first character
  // (the string's format skips it whatever it is). When a value is missing, writes the trace line
  // "Warning ! patient info string is incomplete" and stops: the values
  // before stay, the others stay empty or 0, and the item list is not
  // normalised. REQUIRES: infoString not null (null is taken as empty).
  void SetInfoString(const char* infoString);
  // Fills the record from the detail text and a comma-separated text
  // "<last name>,<first name>,<sex>,<age>,<description>" (runs of commas
  // count as one, so an empty field shifts the rest). A missing value gives
  // the same trace line; the values before it stay.
  void SetFromCommaString(const char* detail, const char* commaText);
  // Rewrites the item list as its items (separated by ',' or ';', runs of
  // separators giving no empty item), each followed by ';': "a,b;c" becomes
  // "a;b;c;". A list without items, or one whose normalised form would exceed
  // 79 bytes, stays as it was.
  void NormalizeItemList();

 private:
  char m_lastName[80];
  char m_firstName[80];
  char m_detail[80];
  char m_description[120];
  char m_itemList[80];
  std::int32_t m_sex;
  std::int32_t m_age;
  char m_infoString[255];  // last composed patient info string
  char m_code[5];          // last built patient code
  char m_identifier[80];   // last built identifier
};
