// LibRegistry: the running program's own settings (texts, integers and
// single-precision numbers) in the section "Settings" of its profile.
#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "OlmiraLib/LibApplication.h"
#include "OlmiraLib/LibRegistry.h"
#include "OlmiraLib/LibUtf8Text.h"
#include "Platform/Trace.h"

namespace {

constexpr const char kSection[] = "Settings";
// What the profile's integer read returns for an absent entry.
constexpr std::int32_t kAbsentInteger = -32768;

// The "%f" form of a number: fixed point, six decimals, a point as the
// decimal separator whatever the process's locale. The longest float
// ("-340282346638528859811704183484516925440.000000") takes 47 characters.
void FormatFixed(char (&text)[64], float value) {
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text - 1, static_cast<double>(value), std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    text[0] = '\0';
    return;
  }
  *result.ptr = '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of a text, read as atof reads it in the "C"
// locale: blanks skipped, an optional sign, digits with an optional point,
// an optional exponent; reading stops at the first character that does not
// fit. A text without digits gives 0.
double ReadNumber(const char* text) {
  const char* at = text;
  while (*at == ' ' || (*at >= '\t' && *at <= '\r')) ++at;
  const char* const start = at;
  if (*at == '+' || *at == '-') ++at;
  int digits = 0;
  for (; IsDigit(*at); ++at) ++digits;
  if (*at == '.') {
    for (++at; IsDigit(*at); ++at) ++digits;
  }
  if (digits == 0) return 0.0;
  if (*at == 'e' || *at == 'E') {
    const char* exponent = at + 1;
    if (*exponent == '+' || *exponent == '-') ++exponent;
    if (IsDigit(*exponent)) {
      while (IsDigit(*exponent)) ++exponent;
      at = exponent;
    }
  }
  // Only the part that fits the grammar above is converted: the runtime's
  // reader would also take hexadecimal numbers, "inf" and "nan".
  const std::string number(start, at);
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) return 0.0;
  return strtod_l(number.c_str(), nullptr, cLocale);
}

}  // namespace

const char* LibRegistry::GetSettingText(const char* name, const char* defaultText) {
  OLMIRA_ASSERT(name != nullptr);
  OLMIRA_ASSERT(defaultText != nullptr);
  m_valueBuffer[0] = '\0';
  if (name == nullptr) return m_valueBuffer;
  libtext::CopyCut(m_valueBuffer, LibApplication::GetProfileString(kSection, name, ""));
  // An empty entry cannot be told from an absent one: both take the default.
  if (m_valueBuffer[0] == '\0' && defaultText != nullptr && defaultText[0] != '\0') {
    SetSettingText(name, defaultText);
    libtext::CopyCut(m_valueBuffer, defaultText);
  }
  return m_valueBuffer;
}

void LibRegistry::SetSettingText(const char* name, const char* text) {
  OLMIRA_ASSERT(name != nullptr);
  OLMIRA_ASSERT(text != nullptr);
  if (name == nullptr || text == nullptr) return;
  static_cast<void>(LibApplication::WriteProfileString(kSection, name, text));  // a failure is not reported
}

std::int32_t LibRegistry::GetSettingInt(const char* name, std::int32_t defaultValue) {
  OLMIRA_ASSERT(name != nullptr);
  if (name == nullptr) return defaultValue;
  const std::int32_t stored = LibApplication::GetProfileInt(kSection, name, kAbsentInteger);
  if (stored != kAbsentInteger) return stored;
  SetSettingInt(name, defaultValue);
  return defaultValue;
}

void LibRegistry::SetSettingInt(const char* name, std::int32_t value) {
  OLMIRA_ASSERT(name != nullptr);
  if (name == nullptr) return;
  static_cast<void>(LibApplication::WriteProfileInt(kSection, name, value));
}

float LibRegistry::GetSettingFloat(const char* name, float defaultValue) {
  char defaultText[64];
  FormatFixed(defaultText, defaultValue);
  char text[64];
  libtext::CopyCut(text, GetSettingText(name, defaultText));
  return static_cast<float>(ReadNumber(text));
}

void LibRegistry::SetSettingFloat(const char* name, float value) {
  char text[64];
  FormatFixed(text, value);
  SetSettingText(name, text);
}
