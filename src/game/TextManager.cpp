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
  (void)anchor;  // the image is always placed by its top left
  if (g == nullptr || text == nullptr) return;
  const int scale = gameHooks().textScale();
  Entry& e = cache_[{gameStringUtf8(text), font}];
  if (e.draws == 0 || e.scale != scale) {
    e.text = gameStringUtf8(text);
    e.font = font;
    e.scale = scale;
    // The copy names no font file for these texts: the system font, taken when an image is made so
    // that it is the one the UIKit text layer serves by then.
    midp::ReferenceCountedPointer<midp::Font> face(midp::Font::getDefaultFont());
    e.width = face->stringWidth(text);
    e.height = face->getHeight();
    e.image = nullptr;
    if (e.width > 0 && e.height > 0) {
      e.image = midp::createScaledImage(e.width, e.height, scale);
      midp::ReferenceCountedPointer<midp::Graphics> ig(e.image->getGraphics());
      ig->setFont(face);
      ig->drawString(text, 0, 0, midp::Graphics::LEFT | midp::Graphics::TOP, 0);
    }
  }
  ++e.draws;
  if (e.image)
    g->drawRegion(e.image, 0, 0, e.width, e.height, 0, x, y, midp::Graphics::LEFT | midp::Graphics::TOP);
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

void TextManager::drawString(midp::Graphics* g, midp::String* text, int font, int x, int y, int anchor) {
  renderer_.bufferedDrawString(g, text, font, x, y, anchor);
}
