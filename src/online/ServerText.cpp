#include "online/ServerText.h"

#include <cstdint>

namespace port::online {

namespace {

// The code point of the UTF-8 sequence at s[i] and its length; length 0 when it is not one
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short).
uint32_t decode(const std::string& s, size_t i, size_t* length) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  *length = 0;
  if (c < 0x80) {
    *length = 1;
    return c;
  }
  size_t n = 0;
  uint32_t cp = 0, least = 0;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, least = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, least = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, least = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *length = n;
  return cp;
}

bool bidiControl(uint32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

enum class Skip {
  none,
  csi,     // parameters and intermediates up to a final byte 0x40-0x7E
  string,  // OSC, DCS, SOS, PM, APC: up to BEL, ESC \ or ST
  escape,  // ESC and its intermediates, up to a final byte 0x30-0x7E
};

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  Skip skip = Skip::none;
  size_t i = 0;
  while (i < text.size()) {
    size_t length = 0;
    const uint32_t cp = decode(text, i, &length);
    if (length == 0) {  // not UTF-8: dropped
      ++i;
      continue;
    }
    const size_t at = i;
    i += length;
    if (skip == Skip::csi) {
      if (cp >= 0x40 && cp <= 0x7E) skip = Skip::none;
      else if (cp < 0x20 || cp > 0x3F) skip = Skip::none;  // a broken sequence ends here
      continue;
    }
    if (skip == Skip::string) {
      if (cp == 0x07 || cp == 0x9C) skip = Skip::none;
      else if (cp == 0x1B && i < text.size() && text[i] == '\\') skip = Skip::none, ++i;
      continue;
    }
    if (skip == Skip::escape) {
      if (cp >= 0x20 && cp <= 0x2F) continue;
      skip = Skip::none;
      if (cp >= 0x30 && cp <= 0x7E) continue;
    }
    if (cp == 0x1B) {
      const char next = i < text.size() ? text[i] : 0;
      if (next == '[') skip = Skip::csi, ++i;
      else if (next == ']' || next == 'P' || next == 'X' || next == '^' || next == '_') skip = Skip::string, ++i;
      else skip = Skip::escape;
      continue;
    }
    if (cp == 0x9B) {
      skip = Skip::csi;
      continue;
    }
    if (cp == 0x9D || cp == 0x90 || cp == 0x98 || cp == 0x9E || cp == 0x9F) {
      skip = Skip::string;
      continue;
    }
    if ((cp < 0x20 && cp != '\t' && cp != '\n') || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || bidiControl(cp))
      continue;
    out.append(text, at, length);
  }
  return out;
}

}  // namespace port::online
