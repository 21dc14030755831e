// The user's language as a Windows language id, for choosing among the
// languages a version resource is stored in.
#include <cstdlib>
#include <string_view>

#include "Platform/linux/VersionInfoInternal.h"

namespace platform::versioninfo {
namespace {

struct Language {
  std::string_view code;  // ISO 639 code, as locale names spell it
  std::uint16_t primary;  // PRIMARYLANGID
};

// Primary language ids of the languages Windows names; the sublanguage of a
// bare language is SUBLANG_DEFAULT (1).
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c}, {"he", 0x0d}, {"hu", 0x0e},
    {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b}, {"sq", 0x1c},
    {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23},
    {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2a}, {"hy", 0x2b},
    {"eu", 0x2d}, {"mk", 0x2f}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39}, {"ms", 0x3e}, {"kk", 0x3f},
    {"sw", 0x41}, {"gl", 0x56},
};

struct Country {
  std::string_view locale;  // language_TERRITORY
  std::uint16_t id;
};

// Countries whose language id is not the language's default one.
constexpr Country kCountries[] = {
    {"zh_CN", 0x0804}, {"zh_HK", 0x0c04}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"de_CH", 0x0807},
    {"de_AT", 0x0c07}, {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"en_GB", 0x0809}, {"en_AU", 0x0c09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1c09}, {"es_ES", 0x0c0a},
    {"es_MX", 0x080a}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"fr_LU", 0x140c},
    {"it_CH", 0x0810}, {"nl_BE", 0x0813}, {"nn_NO", 0x0814}, {"pt_PT", 0x0816}, {"sv_FI", 0x081d},
    {"ar_EG", 0x0c01}, {"ar_IQ", 0x0801},
};

}  // namespace

std::uint16_t LanguageIdOfLocale(std::string_view locale) {
  // language[_TERRITORY][.codeset][@modifier]
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::string_view language = locale.substr(0, locale.find('_'));
  for (const Country& country : kCountries) {
    if (country.locale == locale) return country.id;
  }
  if (language == "nn") return 0x0814;
  for (const Language& known : kLanguages) {
    if (known.code == language) return static_cast<std::uint16_t>(0x0400 | known.primary);
  }
  return 0;  // "C", "POSIX", or a language Windows has no id for
}

std::uint16_t UserLanguageId() {
  // The locale of messages, as setlocale(LC_MESSAGES, "") would find it.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return LanguageIdOfLocale(value);
  }
  return 0;
}

}  // namespace platform::versioninfo
