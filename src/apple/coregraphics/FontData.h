#pragma once
// Loaded font files, shared by CGFont and the UIKit text emulation. Every FreeType call and all of
// cairo's font work in the program run under textMutex().

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apple/cf/Object.h"
#include "apple/coregraphics/CoreGraphics.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct _cairo_font_face cairo_font_face_t;

namespace port::gfx {

// One font file's face. Held through std::shared_ptr; made only by fontFromBytes and fontFromFile,
// and only when the face opened.
struct FontData {
  std::shared_ptr<std::vector<unsigned char> const> bytes;  // outlives every face over it
  FT_Face face = nullptr;                                   // metrics, character map, advances
  int faceIndex = 0;
  cairo_font_face_t* cairo = nullptr;  // made by cairoFace on first demand

  FontData() = default;
  FontData(FontData const&) = delete;
  FontData& operator=(FontData const&) = delete;
  ~FontData();
};

// Recursive, because a glyph run that holds it asks for advances, which take it again.
std::recursive_mutex& textMutex();

std::shared_ptr<FontData> fontFromBytes(std::vector<unsigned char> bytes);
// A face of a file (a collection holds several); empty without a message when the file or the
// face cannot be opened.
std::shared_ptr<FontData> fontFromFile(std::string const& path, int faceIndex);

// Metrics in font units, from the face's own tables.
int unitsPerEm(FontData const& font);  // 1000 when the face says 0
int ascent(FontData const& font);
int descent(FontData const& font);  // negative below the baseline
int leading(FontData const& font);  // the line gap, never negative
int advance(FontData const& font, unsigned glyph);
unsigned glyphForChar(FontData const& font, unsigned long codePoint);
CGRect bbox(FontData const& font);

// cairo's face of the font, over a second FreeType face of its own so that cairo's glyph loads
// never disturb the metric face. It stays valid inside cairo's caches after the font data is gone.
cairo_font_face_t* cairoFace(FontData& font);

}  // namespace port::gfx

struct CGFont : port::cf::Object {
  std::shared_ptr<port::gfx::FontData> data;
  CGFont();
};

namespace port::gfx {

std::shared_ptr<FontData> fontOf(CGFontRef font);

}  // namespace port::gfx
