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
class DataInputStream;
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

  // The manager of the running engine (strings wrapped without a manager of their own use it).
  static TextManager* getDefault();
  static void setDefault(TextManager* text);

  // Reads every pool of the current locale from the copy: "strings/text<pool>.bin" in the locale's
  // folder or else unlocalised, a big-endian count and that many UTF strings. A missing pool stays
  // empty; that is logged once per pool.
  void loadStrings();
  int getPoolSize(int pool) const;
  // The string of an id, or an empty string (never null) for an id the pools do not hold. Ids
  // below −2 are the dynamic strings (−11 the about text).
  midp::String* getString(int id);
  std::string getText(int id);

  // Languages: the copy's locales in the bundle's order.
  int getLanguageCount() const;
  // −1 while no locale is chosen.
  int getCurrentLanguage() const;
  // Switches locale and reloads the texts; an index out of range or the current one is ignored.
  void setCurrentLanguage(int language);
  midp::String* getCurrentLocale() const;
  // The text of an id as that language has it (pool 0 read from that language's folder); null when
  // the language or the id has none.
  midp::String* getLangString(int id, int language);

  // Scratch buffers: the next of BUFFER_COUNT shared buffers, emptied. A buffer stays valid until
  // BUFFER_COUNT more have been taken.
  static constexpr int BUFFER_COUNT = 25;
  midp::StringBuffer* clearStringBuffer();
  static midp::StringBuffer* appendIntToBuffer(midp::StringBuffer* b, int value);
  static midp::StringBuffer* appendStringToBuffer(midp::StringBuffer* b, char const* text);
  static midp::StringBuffer* appendStringToBuffer(midp::StringBuffer* b, midp::String* text);
  midp::StringBuffer* appendStringIdToBuffer(midp::StringBuffer* b, int id);
  // "m:ss" and a fraction of `decimals` digits (1 … 3; others give 2), a minus sign first for a
  // negative time.
  static midp::StringBuffer* appendMillisTimeToBuffer(midp::StringBuffer* b, int ms, int decimals);

  // Placeholders in the strings of this program's string files are "%s", filled in order.
  static constexpr char const* PLACEHOLDER = "%s";
  // The text with its first placeholder replaced by value (a new string; text itself without one).
  static midp::String* replaceFirst(midp::String* text, midp::String* value);
  // String id with its placeholders filled, kept in the dynamic slot (an id below −2) and read back
  // by getString(slot). Slots of −2 and above are ignored.
  midp::String* dynamicString(int slot, int stringId, midp::String* a);
  midp::String* dynamicString(int slot, int stringId, midp::String* a, midp::String* b);
  // Puts a finished text into a dynamic slot.
  void setDynamicString(int slot, midp::String* text);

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

  using Pool = std::vector<midp::ReferenceCountedPointer<midp::String>>;
  // A strings file: a big-endian count and that many UTF strings (at most one pool's worth are
  // kept). False when it is cut short; out then holds the strings before the cut.
  static bool readStrings(midp::DataInputStream& in, Pool& out);

 private:
  // One pool's file in a locale's folder (null locale: unlocalised); false when it is missing.
  static bool readPool(int pool, midp::String* locale, Pool& out, bool quiet);

  Pool pools_[POOL_COUNT];
  std::map<int, Pool> langPools_;  // pool 0 of other languages, read when asked
  std::map<int, midp::ReferenceCountedPointer<midp::String>> dynamic_;
  midp::ReferenceCountedPointer<midp::StringBuffer> buffers_[BUFFER_COUNT];
  int nextBuffer_ = 0;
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

// A text broken into lines no wider than a width in one font: at spaces, at line breaks, and
// inside a word that alone is wider.
class WrappedString {
 public:
  explicit WrappedString(TextManager* text = nullptr) : text_(text) {}
  void wrapString(int id, int font, int width);
  void wrapString(midp::String* text, int font, int width);
  int getNumWrappedLines() const { return static_cast<int>(lines_.size()); }
  int getLineStart(int line) const;
  int getLineLength(int line) const;
  midp::String* getLine(int line) const;
  // Line height × lines, less the font's leading below the last line.
  int getWrappedTextHeight() const;
  int getFont() const { return font_; }
  // Every line at x with the anchor's horizontal bits, one line height apart; the vertical bits
  // place the whole block.
  void draw(midp::Graphics* g, int x, int y, int anchor) const { drawWithFont(g, font_, x, y, anchor); }
  void drawWithFont(midp::Graphics* g, int font, int x, int y, int anchor) const;

 private:
  TextManager* manager() const { return text_ ? text_ : TextManager::getDefault(); }
  TextManager* text_;
  midp::ReferenceCountedPointer<midp::String> string_;
  std::vector<std::pair<int, int>> lines_;  // start, length in UTF-16 units
  int font_ = 0;
};
