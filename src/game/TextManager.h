#pragma once
// The game's texts: string pools read from the game copy in the current locale, and string
// drawing through cached text images.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"

namespace midp {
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
    int draws = 0;
    midp::ReferenceCountedPointer<midp::ImageIPhone> image;  // null for text of no size
  };
  // Draws text with its top left at (x, y); the image is made on the first draw of that text in
  // that font and remade when the text scale changes.
  void bufferedDrawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor);
  int cachedCount() const { return static_cast<int>(cache_.size()); }
  Entry const* find(std::string const& text, int font) const;
  void clear() { cache_.clear(); }

 private:
  std::map<std::pair<std::string, int>, Entry> cache_;
};

class TextManager {
 public:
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

  void drawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor);
  CachedStringRenderer& getRenderer() { return renderer_; }

 private:
  std::vector<midp::ReferenceCountedPointer<midp::String>> pools_[POOL_COUNT];
  midp::ReferenceCountedPointer<midp::String> empty_;
  CachedStringRenderer renderer_;
  std::mutex mu_;  // pools: loaded by start-up, read by the game thread and by desktop overlays
};
