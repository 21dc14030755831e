// LibRegistry: the running program's own settings (texts, integers and
// single-precision numbers) in the section "Settings" of its profile.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

// What atof gives for a number beyond a double's range: infinity when it is
// too large, zero when too small.
double OutOfRange(std::string_view number) {
  const bool negative = number.front() == '-';
  if (negative) number.remove_prefix(1);
  const std::size_t exponentAt = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, exponentAt);
  const bool negativeExponent = exponentAt != std::string_view::npos && exponentAt + 1 < number.size() &&
                                number[exponentAt + 1] == '-';
  const std::string_view whole = mantissa.substr(0, mantissa.find('.'));
  const bool tiny = negativeExponent || whole.find_first_not_of('0') == std::string_view::npos;
  const double magnitude = tiny ? 0.0 : HUGE_VAL;
  return negative ? -magnitude : magnitude;
}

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
  // from_chars reads the "C" form whatever the locale; it takes no '+'.
  const char* first = *start == '+' ? start + 1 : start;
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, at, value);
  if (result.ec == std::errc::result_out_of_range) return OutOfRange(std::string_view(first, at - first));
  return value;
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
