// Upper-casing through the C.UTF-8 locale's case rules, used without
// changing the process's own locale.
#include "Platform/TextCase.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <climits>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The locale is made once per process. When C.UTF-8 is unavailable, the null result is kept and
// every call takes the ASCII path.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void UpperCaseUtf8(char* text, std::size_t size) {
  const locale_t utf8 = Utf8Locale();
  if (utf8 == static_cast<locale_t>(nullptr)) {  // no UTF-8 rules available: ASCII letters only
    for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) text[i] = AsciiUpper(text[i]);
    return;
  }
  // Conversion reads from a copy because text is overwritten in place and an upper-case character
  // may need more bytes.
  const std::vector<char> source(text, text + size);
  // `size` counts the buffer including the terminating zero, so at most size - 1 bytes are read
  // and written.
  const std::size_t length = strnlen(source.data(), size - 1);
  // The locale is switched for this thread only, so that mbrtowc and wcrtomb decode UTF-8; the
  // previous locale is restored at the end.
  const locale_t previous = uselocale(utf8);
  std::size_t in = 0;
  std::size_t out = 0;
  mbstate_t state{};
  while (in < length) {
    char piece[MB_LEN_MAX];
    std::size_t pieceLength = 0;
    wchar_t wide = 0;
    std::size_t used = mbrtowc(&wide, source.data() + in, length - in, &state);
    // An invalid or incomplete sequence copies one byte through unchanged and resets the decoding
    // state.
    if (used == 0 || used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
      state = mbstate_t{};
      used = 1;
      piece[0] = source[in];
      pieceLength = 1;
    } else {
      mbstate_t outState{};
      pieceLength = wcrtomb(piece, static_cast<wchar_t>(towupper_l(static_cast<wint_t>(wide), utf8)), &outState);
      if (pieceLength == static_cast<std::size_t>(-1) || pieceLength > sizeof piece) {
        std::memcpy(piece, source.data() + in, used);
        pieceLength = used;
      }
    }
    // Output stops at a whole character when the next one would not fit before the terminating
    // zero.
    if (out + pieceLength > size - 1) break;
    std::memcpy(text + out, piece, pieceLength);
    out += pieceLength;
    in += used;
  }
  text[out] = '\0';
  uselocale(previous);
}

}  // namespace platform
