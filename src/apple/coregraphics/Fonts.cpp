#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdio>

#include "apple/cf/CFBase.h"
#include "apple/files/Files.h"
#include "apple/coregraphics/FontData.h"
#include "apple/coregraphics/Images.h"
#include "platform/log/Print.h"

namespace {

using port::gfx::FontData;
using port::gfx::textMutex;

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) {
      port::log::print("ostrel: FreeType не запускается\n");
      l = nullptr;
    }
    return l;
  }();
  return lib;
}

// Opening and closing faces change the library's list of faces and must not overlap. cairo
// closes its faces from inside its own locks, while glyph runs take cairo's locks under the text
// mutex; so opening and closing have a lock of their own, under which nothing else is taken.
std::mutex& faceListMutex() {
  static std::mutex m;
  return m;
}

// Opens a face over the shared bytes; the caller holds the text mutex.
FT_Face openFace(std::vector<unsigned char> const& bytes, int index) {
  FT_Library lib = library();
  if (!lib || bytes.empty() || index < 0) return nullptr;
  FT_Face face = nullptr;
  std::lock_guard lock(faceListMutex());
  if (FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), index, &face) != 0) return nullptr;
  return face;
}

void closeFace(FT_Face face) {
  std::lock_guard lock(faceListMutex());
  FT_Done_Face(face);
}

std::shared_ptr<FontData> makeFont(std::shared_ptr<std::vector<unsigned char> const> bytes, int index) {
  std::lock_guard lock(textMutex());
  FT_Face face = openFace(*bytes, index);
  if (!face) return nullptr;
  auto font = std::make_shared<FontData>();
  font->bytes = std::move(bytes);
  font->face = face;
  font->faceIndex = index;
  return font;
}

// What cairo's face keeps alive: its own FreeType face and a share of the bytes under it.
struct CairoFaceHold {
  FT_Face face;
  std::shared_ptr<std::vector<unsigned char> const> bytes;
};

// Called by cairo when it lets go of the face, possibly inside its own locks: it must not wait for
// the text mutex. Nobody uses the face any more.
void releaseCairoFaceHold(void* p) {
  auto* hold = static_cast<CairoFaceHold*>(p);
  closeFace(hold->face);
  delete hold;
}

cairo_user_data_key_t const kCairoFaceHoldKey{};

// Font files are system or program files found through Fontconfig, read from disk as they are.
bool readFile(std::string const& path, std::vector<unsigned char>& out) { return port::files::readDisk(path, out); }

void destroyFont(port::cf::Object* o) { delete static_cast<CGFont*>(o); }
port::cf::Class const kFontClass = {"CGFont", destroyFont, nullptr};

}  // namespace

CGFont::CGFont() : port::cf::Object(&kFontClass) {}

namespace port::gfx {

FontData::~FontData() {
  std::unique_lock lock(textMutex());
  if (cairo) cairo_font_face_destroy(cairo);
  if (face) closeFace(face);
  lock.unlock();
  bytes.reset();
}

std::recursive_mutex& textMutex() {
  static std::recursive_mutex m;
  return m;
}

std::shared_ptr<FontData> fontFromBytes(std::vector<unsigned char> bytes) {
  size_t const size = bytes.size();
  auto shared = std::make_shared<std::vector<unsigned char> const>(std::move(bytes));
  std::shared_ptr<FontData> font = size ? makeFont(std::move(shared), 0) : nullptr;
  if (!font) port::log::print("ostrel: шрифт не читается (%zu байт)\n", size);
  return font;
}

std::shared_ptr<FontData> fontFromFile(std::string const& path, int faceIndex) {
  std::vector<unsigned char> bytes;
  if (!readFile(path, bytes) || bytes.empty()) return nullptr;
  return makeFont(std::make_shared<std::vector<unsigned char> const>(std::move(bytes)), faceIndex);
}

int unitsPerEm(FontData const& font) {
  int u = font.face->units_per_EM;
  return u ? u : 1000;
}

int ascent(FontData const& font) { return font.face->ascender; }
int descent(FontData const& font) { return font.face->descender; }
int leading(FontData const& font) {
  return std::max(0, font.face->height + font.face->descender - font.face->ascender);
}

int advance(FontData const& font, unsigned glyph) {
  std::lock_guard lock(textMutex());
  FT_Fixed a = 0;
  if (FT_Get_Advance(font.face, glyph, FT_LOAD_NO_SCALE, &a) != 0) return 0;
  return int(a);
}

unsigned glyphForChar(FontData const& font, unsigned long codePoint) {
  std::lock_guard lock(textMutex());
  return FT_Get_Char_Index(font.face, codePoint);
}

CGRect bbox(FontData const& font) {
  FT_BBox const& b = font.face->bbox;
  return CGRectMake(CGFloat(b.xMin), CGFloat(b.yMin), CGFloat(b.xMax - b.xMin), CGFloat(b.yMax - b.yMin));
}

cairo_font_face_t* cairoFace(FontData& font) {
  std::lock_guard lock(textMutex());
  if (font.cairo) return font.cairo;
  FT_Face own = openFace(*font.bytes, font.faceIndex);
  if (!own) return nullptr;
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(own, 0);
  auto* hold = new CairoFaceHold{own, font.bytes};
  if (cairo_font_face_status(cf) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(cf, &kCairoFaceHoldKey, hold, releaseCairoFaceHold) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cf);
    releaseCairoFaceHold(hold);
    return nullptr;
  }
  font.cairo = cf;
  return cf;
}

std::shared_ptr<FontData> fontOf(CGFontRef font) { return font ? font->data : nullptr; }

}  // namespace port::gfx

extern "C" {

CGFontRef CGFontCreateWithDataProvider(CGDataProviderRef provider) {
  std::shared_ptr<FontData> data = port::gfx::fontFromBytes(port::gfx::providerBytes(provider));
  if (!data) return nullptr;
  auto* font = new CGFont;
  font->data = std::move(data);
  return font;
}

CGFontRef CGFontRetain(CGFontRef font) {
  CFRetain(font);
  return font;
}

void CGFontRelease(CGFontRef font) { CFRelease(font); }

int CGFontGetUnitsPerEm(CGFontRef font) { return font ? port::gfx::unitsPerEm(*font->data) : 1000; }
int CGFontGetAscent(CGFontRef font) { return font ? port::gfx::ascent(*font->data) : 0; }
int CGFontGetDescent(CGFontRef font) { return font ? port::gfx::descent(*font->data) : 0; }
int CGFontGetLeading(CGFontRef font) { return font ? port::gfx::leading(*font->data) : 0; }
CGRect CGFontGetFontBBox(CGFontRef font) { return font ? port::gfx::bbox(*font->data) : CGRect{}; }

bool CGFontGetGlyphAdvances(CGFontRef font, CGGlyph const* glyphs, size_t count, int* advances) {
  if (!advances) return false;
  for (size_t i = 0; i < count; ++i) advances[i] = font ? port::gfx::advance(*font->data, glyphs[i]) : 0;
  return font != nullptr;
}

}  // extern "C"
