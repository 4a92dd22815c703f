#pragma once
// The game's texts: string pools read from the game copy in the current locale, and string
// drawing through cached text images.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"

namespace midp {
class Font;
class Graphics;
}  // namespace midp

// Text drawn once is kept as an image of its own size and drawn from the cache afterwards: the GL
// display draws no text itself, only images.
class CachedStringRenderer {
 public:
  struct Entry {
    std::string text;
    int font = 0;
    int scale = 1;              // ostrel_text_scale at the time the image was made
    int width = 0, height = 0;  // logical size of the text
    int baseline = 0;           // from the top
    int draws = 0;
    midp::ReferenceCountedPointer<midp::ImageIPhone> image;  // null for text of no size
  };
  // The face of a game font number; without a source (or when it answers null) the system font.
  using FontSource = std::function<midp::Font*(int font)>;
  void setFontSource(FontSource source) { fonts_ = std::move(source); }

  // Draws text placed by the anchor bits at (x, y): 2 centred, 4 right end, else the left end on
  // x; 16 centred, 32 bottom, 64 baseline, else the top on y. The image is made on the first draw
  // of that text in that font and remade when the text scale changes.
  void bufferedDrawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor);
  // Where the top left of a box of that size lands for an anchor.
  static void anchorOffset(int anchor, int width, int height, int baseline, int& x, int& y);
  int cachedCount() const { return static_cast<int>(cache_.size()); }
  Entry const* find(std::string const& text, int font) const;
  void clear() { cache_.clear(); }

 private:
  std::map<std::pair<std::string, int>, Entry> cache_;
  FontSource fonts_;
};

class TextManager {
 public:
  TextManager();
  static constexpr int DEFAULT_FONT_SIZE = 14;
  static constexpr int POOL_COUNT = 4;
  static constexpr int POOL_BITS = 11;  // id = pool * 2048 + index

  // Reads every pool of the current locale from the copy: "strings/text<pool>.bin" in the locale's
  // folder or else unlocalised, a big-endian count and that many UTF strings. A missing pool stays
  // empty; that is logged once per pool.
  void loadStrings();
  int getPoolSize(int pool) const;
  // The string of an id, or an empty string (never null) for an id the pools do not hold.
  midp::String* getString(int id);
  std::string getText(int id);

  // The game's numbered fonts. The copy's own font data is not read: a table of this program's
  // own stands in, "strings/fonts.bin" (a 16-bit count; per font a 16-bit size in pixels and a
  // UTF name, a system font or a ".ttf" file of the copy, empty for the system font). Numbers
  // the table lacks, or all without it, are the system font at 14.
  void loadFonts();
  // Never null.
  midp::Font* getFont(int font);
  int getFontCount() const;
  int getStringWidth(midp::String* text, int font);
  int getStringWidth(int id, int font);
  int getLineHeight(int font);
  int getBaseline(int font);

  // In the font's renderer, placed by the anchor bits (CachedStringRenderer::bufferedDrawString).
  void drawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor);
  void drawString(midp::Graphics* g, int id, int font, int x, int y, int anchor);
  void drawString(midp::Graphics* g, midp::StringBuffer* text, int font, int x, int y, int anchor);
  CachedStringRenderer& getRenderer() { return renderer_; }

 private:
  std::vector<midp::ReferenceCountedPointer<midp::String>> pools_[POOL_COUNT];
  midp::ReferenceCountedPointer<midp::String> empty_;
  CachedStringRenderer renderer_;
  struct FontSpec {
    std::string name;
    int size = DEFAULT_FONT_SIZE;
    midp::ReferenceCountedPointer<midp::Font> face;  // made on first use
  };
  std::vector<FontSpec> fonts_;
  midp::ReferenceCountedPointer<midp::Font> systemFont_;
  mutable std::recursive_mutex fontMu_;
  std::mutex mu_;  // pools: loaded by start-up, read by the game thread and by desktop overlays
};
