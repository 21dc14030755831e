// libFuzzer target for the patient record's text forms. The first byte picks
// the form: even, the whole rest is a patient info string; odd, the rest is a
// detail text and a comma text separated by the first zero byte.
//
// Whatever the text, every buffer of the record stays terminated within its
// size, the code is four characters, the info string at most 254 bytes. And
// an info string the record wrote whole reads back into a record that writes
// the same string again, unless a text holds ']' (nothing in the string is
// escaped). A string whose free texts were cut to fit is not checked: the
// item list read back is normalised again, and may then fit differently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "OlmiraLib/LibPatientInfo.h"

namespace {

void CheckTerminated(const char* text, std::size_t capacity) {
  if (strnlen(text, capacity) >= capacity) std::abort();
}

void CheckRecord(LibPatientInfo& record) {
  CheckTerminated(record.GetLastName(), 80);
  CheckTerminated(record.GetFirstName(), 80);
  CheckTerminated(record.GetDetail(), 80);
  CheckTerminated(record.GetDescription(), 120);
  CheckTerminated(record.GetItemList(), 80);
  if (std::strlen(record.GetCode()) != 4) std::abort();
  const std::string info = record.GetInfoString();
  if (info.size() > 254 || info.empty() || info.front() != '[' || info.back() != ']') std::abort();

  std::size_t whole = 14 + std::to_string(record.GetSex()).size() + std::to_string(record.GetAge()).size();
  for (const char* text : {record.GetLastName(), record.GetFirstName(), record.GetDetail(), record.GetDescription(),
                           record.GetItemList()}) {
    if (std::strchr(text, ']') != nullptr) return;
    whole += std::strlen(text);
  }
  if (info.size() != whole) return;
  LibPatientInfo again;
  again.SetInfoString(info.c_str());
  if (info != again.GetInfoString()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool commaForm = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);  // zero-terminated by c_str()
  LibPatientInfo record;
  if (commaForm) {
    const std::size_t zero = rest.find('\0');
    const std::string detail = rest.substr(0, zero);
    const std::string comma = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    record.SetFromCommaString(detail.c_str(), comma.c_str());
  } else {
    record.SetInfoString(rest.c_str());
  }
  CheckRecord(record);
  return 0;
}
