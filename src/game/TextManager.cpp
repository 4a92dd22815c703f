#include "game/TextManager.h"

#include <cstdio>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "runtime/display/Font.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/file/File.h"
#include "runtime/stream/DataStream.h"

void CachedStringRenderer::bufferedDrawString(midp::Graphics* g, midp::String* text, int font, int x, int y,
                                              int anchor) {
  midp::ReferenceCountedHardReference guard(text);
  if (g == nullptr || text == nullptr) return;
  const int scale = gameHooks().textScale();
  Entry& e = cache_[{gameStringUtf8(text), font}];
  if (e.draws == 0 || e.scale != scale) {
    e.text = gameStringUtf8(text);
    e.font = font;
    e.scale = scale;
    // Taken when an image is made, so that a system font is the one the UIKit text layer serves
    // by then.
    midp::ReferenceCountedPointer<midp::Font> face(fonts_ ? fonts_(font) : nullptr);
    if (!face) face = midp::Font::getDefaultFont();
    e.width = face->stringWidth(text);
    e.height = face->getHeight();
    e.baseline = face->getBaselinePosition();
    e.image = nullptr;
    if (e.width > 0 && e.height > 0) {
      e.image = midp::createScaledImage(e.width, e.height, scale);
      midp::ReferenceCountedPointer<midp::Graphics> ig(e.image->getGraphics());
      ig->setFont(face);
      ig->drawString(text, 0, 0, midp::Graphics::LEFT | midp::Graphics::TOP, 0);
    }
  }
  ++e.draws;
  if (!e.image) return;
  anchorOffset(anchor, e.width, e.height, e.baseline, x, y);
  g->drawRegion(e.image, 0, 0, e.width, e.height, 0, x, y, midp::Graphics::LEFT | midp::Graphics::TOP);
}

void CachedStringRenderer::anchorOffset(int anchor, int width, int height, int baseline, int& x, int& y) {
  if (anchor & 2)
    x -= width / 2;
  else if (anchor & 4)
    x -= width;
  if (anchor & 16)
    y -= height / 2;
  else if (anchor & 32)
    y -= height;
  else if (anchor & 64)
    y -= baseline;
}

CachedStringRenderer::Entry const* CachedStringRenderer::find(std::string const& text, int font) const {
  auto it = cache_.find({text, font});
  return it == cache_.end() ? nullptr : &it->second;
}

void TextManager::loadStrings() {
  midp::String* locale = LocaleManager::getInstance()->getLocale();
  std::lock_guard<std::mutex> lock(mu_);
  for (int pool = 0; pool < POOL_COUNT; ++pool) {
    pools_[pool].clear();
    const std::string name = "strings/text" + std::to_string(pool) + ".bin";
    midp::ReferenceCountedPointer<midp::String> path(
        midp::File::getLocalizedFilename(newGameString(name), locale));
    midp::ReferenceCountedPointer<midp::InputStream> file(path ? midp::Class::getResourceAsStream(path)
                                                               : nullptr);
    if (!file) {
      std::fprintf(stderr, "ostrel: нет строк игры %s\n", name.c_str());
      continue;
    }
    midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
    const int count = in->readUnsignedShort();
    for (int i = 0; i < count && i < (1 << POOL_BITS) && !in->eofExceptionThrown(); ++i) {
      midp::ReferenceCountedPointer<midp::String> s(in->readUTF());
      if (in->eofExceptionThrown()) break;
      pools_[pool].emplace_back(s);
    }
    if (in->eofExceptionThrown())
      std::fprintf(stderr, "ostrel: строки игры %s обрываются после %zu\n", name.c_str(),
                   pools_[pool].size());
  }
  // The desktop's tables replace and add strings, also in pools the copy lacks.
  for (int pool = 0; pool < POOL_COUNT; ++pool) gameHooks().applyStringOverrides(pool, pools_[pool], nullptr);
}

int TextManager::getPoolSize(int pool) const {
  return pool >= 0 && pool < POOL_COUNT ? static_cast<int>(pools_[pool].size()) : 0;
}

midp::String* TextManager::getString(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  const int pool = id >> POOL_BITS, index = id & ((1 << POOL_BITS) - 1);
  if (id >= 0 && pool < POOL_COUNT && index < static_cast<int>(pools_[pool].size()) && pools_[pool][index])
    // Under the lock, which also keeps the hint expansion to one thread at a time.
    return gameHooks().withInputHints(id, pools_[pool][index], nullptr);
  if (!empty_) empty_ = newGameString("");
  return empty_;
}

std::string TextManager::getText(int id) { return gameStringUtf8(getString(id)); }

TextManager::TextManager() {
  renderer_.setFontSource([this](int font) { return getFont(font); });
}

void TextManager::loadFonts() {
  std::lock_guard<std::recursive_mutex> lock(fontMu_);
  fonts_.clear();
  systemFont_ = nullptr;
  midp::ReferenceCountedPointer<midp::InputStream> file(
      midp::Class::getResourceAsStream(newGameString("strings/fonts.bin")));
  if (!file) {
    std::fprintf(stderr, "ostrel: нет таблицы шрифтов strings/fonts.bin — все тексты системным шрифтом\n");
    return;
  }
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  const int count = in->readUnsignedShort();
  for (int i = 0; i < count && !in->eofExceptionThrown(); ++i) {
    FontSpec f;
    f.size = in->readUnsignedShort();
    midp::ReferenceCountedPointer<midp::String> name(in->readUTF());
    if (in->eofExceptionThrown()) break;
    f.name = gameStringUtf8(name);
    if (f.size < 1 || f.size > 512) f.size = DEFAULT_FONT_SIZE;
    fonts_.push_back(std::move(f));
  }
  if (in->eofExceptionThrown())
    std::fprintf(stderr, "ostrel: таблица шрифтов обрывается после %zu\n", fonts_.size());
}

int TextManager::getFontCount() const {
  std::lock_guard<std::recursive_mutex> lock(fontMu_);
  return static_cast<int>(fonts_.size());
}

midp::Font* TextManager::getFont(int font) {
  std::lock_guard<std::recursive_mutex> lock(fontMu_);
  if (font < 0 || font >= static_cast<int>(fonts_.size())) {
    if (!systemFont_) systemFont_ = midp::Font::getDefaultFont();
    return systemFont_;
  }
  FontSpec& f = fonts_[font];
  if (!f.face) {
    if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".ttf") == 0) {
      midp::ReferenceCountedPointer<midp::InputStream> ttf(
          midp::Class::getResourceAsStream(newGameString(f.name)));
      if (ttf) f.face = midp::Font::getFont(ttf, static_cast<float>(f.size));
    }
    if (!f.face)
      f.face = midp::Font::getFont(newGameString(f.name.empty() || f.name.ends_with(".ttf") ? "Helvetica" : f.name),
                                   static_cast<float>(f.size));
  }
  return f.face;
}

int TextManager::getStringWidth(midp::String* text, int font) {
  midp::ReferenceCountedHardReference guard(text);
  return text ? getFont(font)->stringWidth(text) : 0;
}

int TextManager::getStringWidth(int id, int font) { return getStringWidth(getString(id), font); }

int TextManager::getLineHeight(int font) { return getFont(font)->getHeight(); }

int TextManager::getBaseline(int font) { return getFont(font)->getBaselinePosition(); }

void TextManager::drawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor) {
  renderer_.bufferedDrawString(g, text, font, x, y, anchor);
}

void TextManager::drawString(midp::Graphics* g, int id, int font, int x, int y, int anchor) {
  drawString(g, getString(id), font, x, y, anchor);
}

void TextManager::drawString(midp::Graphics* g, midp::StringBuffer* text, int font, int x, int y, int anchor) {
  if (text == nullptr) return;
  midp::ReferenceCountedPointer<midp::String> s(text->toString());
  drawString(g, s, font, x, y, anchor);
}
