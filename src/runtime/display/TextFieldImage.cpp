// The active text field drawn as a picture for the shell to put over the frame: light border rows,
// a dark box, the text in a system sans-serif face and a blinking caret.
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/files/Files.h"
#include "runtime/display/TextField.h"
#include "runtime/core/Clock.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace text_field_state {
extern std::atomic<UITextField*> s_active;
extern std::mutex s_textMu;
}  // namespace text_field_state

namespace {

constexpr int kHeight = 96;
constexpr int kMinWidth = 520;
constexpr long kMaxFontBytes = 41943039;

const auto s_start = port::clock::now();

struct Face {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  bool ok = false;
  float scale = 1.0f;
  int ascent = 0;  // pixels from the top of the text area to the baseline
};

std::string matchedFile() {
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ru"));
  if (pattern == nullptr) return path;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

// Looked up once: a face that failed to load is not tried again.
const Face& face() {
  static Face f;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = matchedFile();
    if (path.empty()) return;
    if (port::files::readRegularDisk(path, kMaxFontBytes, f.data) != port::files::BoundedRead::Read)
      f.data.clear();
    if (f.data.empty()) return;
    const int offset = stbtt_GetFontOffsetForIndex(f.data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&f.info, f.data.data(), offset)) return;
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&f.info, &ascent, &descent, &gap);
    if (ascent - descent <= 0) return;
    f.scale = 32.0f / static_cast<float>(ascent - descent);
    f.ascent = static_cast<int>(static_cast<float>(ascent) * f.scale);
    f.ok = true;
  });
  return f;
}

// The next character of UTF-8 text; an incomplete sequence is decoded from what is there.
std::uint32_t nextChar(const std::string& s, size_t* at) {
  const unsigned char b = static_cast<unsigned char>(s[*at]);
  ++*at;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  std::uint32_t cp = more == 3 ? (b & 0x07u) : more == 2 ? (b & 0x0Fu) : more == 1 ? (b & 0x1Fu) : b;
  while (more-- > 0 && *at < s.size() && (static_cast<unsigned char>(s[*at]) & 0xC0) == 0x80)
    cp = cp * 64 + (static_cast<unsigned char>(s[(*at)++]) & 0x3Fu);
  return cp;
}

struct Glyph {
  int x = 0;  // left column of the bitmap
  int cp = 0;
};

void blend(unsigned char* p, int c) {
  for (int k = 0; k < 3; ++k) p[k] = static_cast<unsigned char>((c * 255 + p[k] * (255 - c)) / 255);
  p[3] = 255;
}

}  // namespace

namespace port::platform {

bool textFieldImageAt(std::vector<unsigned char>* pixels, int* width, int* height, unsigned long long ms) {
  if (pixels == nullptr || width == nullptr || height == nullptr) return false;
  std::string text;
  {
    // The main thread types into the field and may end it meanwhile: copy its text under the lock.
    std::lock_guard<std::mutex> lock(text_field_state::s_textMu);
    UITextField* field = text_field_state::s_active.load();
    if (field == nullptr) return false;
    text = port::cf::toUtf8(field->value);
  }
  const Face& f = face();
  const int baseline = f.ok ? f.ascent : 32;

  // Layout first: the width depends on where the pen ends.
  std::vector<Glyph> glyphs;
  int pen = 28;
  for (size_t at = 0; at < text.size();) {
    const std::uint32_t cp = nextChar(text, &at);
    glyphs.push_back({pen, static_cast<int>(cp)});
    if (f.ok) {
      int advance = 0, bearing = 0;
      stbtt_GetCodepointHMetrics(&f.info, static_cast<int>(cp), &advance, &bearing);
      const int step = static_cast<int>(static_cast<float>(advance) * f.scale + 0.5f);
      pen += step < 8 ? 8 : step;
    } else {
      pen += 18;
    }
  }
  const int w = pen >= 485 ? pen + 36 : kMinWidth;
  pixels->resize(static_cast<size_t>(w) * kHeight * 4);
  unsigned char* px = pixels->data();
  for (int y = 0; y < kHeight; ++y) {
    const bool border = y < 3 || y >= kHeight - 3;
    for (int x = 0; x < w; ++x) {
      unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = border ? 220 : 24;
      p[1] = border ? 220 : 24;
      p[2] = border ? 220 : 28;
      p[3] = 255;
    }
  }

  if (f.ok) {
    for (const Glyph& g : glyphs) {
      int gw = 0, gh = 0, xoff = 0, yoff = 0;
      unsigned char* bits =
          stbtt_GetCodepointBitmapSubpixel(&f.info, f.scale, f.scale, 0, 0, g.cp, &gw, &gh, &xoff, &yoff);
      if (bits == nullptr) continue;
      for (int r = 0; r < gh; ++r) {
        const int y = baseline + 28 + yoff + r;
        if (y < 0 || y >= kHeight) continue;
        for (int c = 0; c < gw; ++c) {
          const int x = g.x + xoff + c;
          if (x < 0 || x >= w) continue;
          blend(px + (static_cast<size_t>(y) * w + x) * 4, bits[r * gw + c]);
        }
      }
      stbtt_FreeBitmap(bits, nullptr);
    }
  }

  // The caret shows for the first half of every second.
  if ((ms / 500) % 2 == 0) {
    const int top = f.ok ? f.ascent : 32;
    for (int y = top; y < top + 34 && y < kHeight; ++y)
      for (int x = pen; x < pen + 3 && x < w; ++x) {
        unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
      }
  }
  *width = w;
  *height = kHeight;
  return true;
}

bool textFieldImage(std::vector<unsigned char>* pixels, int* width, int* height) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(port::clock::now() - s_start);
  return textFieldImageAt(pixels, width, height, static_cast<unsigned long long>(ms.count()));
}

}  // namespace port::platform
