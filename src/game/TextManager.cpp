#include "game/TextManager.h"

#include <atomic>
#include <cstdio>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "runtime/display/Font.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/file/File.h"
#include "runtime/stream/DataStream.h"
#include "platform/log/Print.h"

void CachedStringRenderer::bufferedDrawString(midp::Graphics* g, midp::String* text, int font, int x, int y,
                                              int anchor) {
  midp::ReferenceCountedHardReference guard(text);
  if (g == nullptr || text == nullptr) return;
  const int scale = desktopHooks().textScale();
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

bool TextManager::readStrings(midp::DataInputStream& in, Pool& out) {
  out.clear();
  const int count = in.readUnsignedShort();
  // readUTF gives an empty string for one that is cut short: the lengths are checked here, so
  // that a cut file is told from one of empty strings.
  if (in.eofExceptionThrown()) return false;
  for (int i = 0; i < count && i < (1 << POOL_BITS); ++i) {
    const int length = in.readUnsignedShort();
    if (in.eofExceptionThrown() || in.available() < length) return false;
    midp::array<signed char> bytes(length);
    in.readFully(bytes, 0, length);
    if (in.eofExceptionThrown()) return false;
    midp::ReferenceCountedPointer<midp::String> s(length > 0 ? new midp::String(bytes, "UTF-8")
                                                             : new midp::String());
    out.emplace_back(s);
  }
  return true;
}

bool TextManager::readPool(int pool, midp::String* locale, Pool& out, bool quiet) {
  out.clear();
  const std::string name = "strings/text" + std::to_string(pool) + ".bin";
  midp::ReferenceCountedPointer<midp::String> path(midp::File::getLocalizedFilename(newGameString(name), locale));
  midp::ReferenceCountedPointer<midp::InputStream> file(path ? midp::Class::getResourceAsStream(path) : nullptr);
  if (!file) {
    if (!quiet) port::log::print("ostrel: нет строк игры %s\n", name.c_str());
    return false;
  }
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  const bool cut = !readStrings(*in, out);
  if (cut) port::log::print("ostrel: строки игры %s обрываются после %zu\n", name.c_str(), out.size());
  return true;
}

void TextManager::loadStrings() {
  midp::String* locale = LocaleManager::getInstance()->getLocale();
  std::lock_guard<std::mutex> lock(mu_);
  for (int pool = 0; pool < POOL_COUNT; ++pool) readPool(pool, locale, pools_[pool], false);
  langPools_.clear();
  // The desktop's tables replace and add strings, also in pools the copy lacks.
  for (int pool = 0; pool < POOL_COUNT; ++pool)
    stringHooks().applyStringOverrides(pool, pools_[pool], nullptr);
}

namespace {
std::atomic<TextManager*> s_defaultText{nullptr};
}  // namespace

TextManager* TextManager::getDefault() { return s_defaultText.load(); }
void TextManager::setDefault(TextManager* text) { s_defaultText.store(text); }

int TextManager::getLanguageCount() const {
  return static_cast<int>(LocaleManager::getInstance()->getLocales().size());
}

int TextManager::getCurrentLanguage() const {
  LocaleManager* lm = LocaleManager::getInstance();
  auto const& locales = lm->getLocales();
  for (size_t i = 0; i < locales.size(); ++i)
    if (locales[i] == lm->getLocaleName()) return static_cast<int>(i);
  return -1;
}

void TextManager::setCurrentLanguage(int language) {
  if (language < 0 || language >= getLanguageCount() || language == getCurrentLanguage()) return;
  LocaleManager* lm = LocaleManager::getInstance();
  if (!lm->setLocale(lm->getLocales()[language])) return;
  loadStrings();
  // Cached images hold the old language's texts under their ids' new texts: start afresh.
  renderer_.clear();
}

midp::String* TextManager::getCurrentLocale() const { return LocaleManager::getInstance()->getLocale(); }

midp::String* TextManager::getLangString(int id, int language) {
  if (language == getCurrentLanguage()) {
    midp::String* s = getString(id);
    return s != nullptr && s->length() > 0 ? s : nullptr;
  }
  if (language < 0 || language >= getLanguageCount() || id < 0 || id >= (1 << POOL_BITS)) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = langPools_.find(language);
  if (it == langPools_.end()) {
    midp::ReferenceCountedPointer<midp::String> locale(
        newGameString(LocaleManager::getInstance()->getLocales()[language]));
    Pool pool;
    readPool(0, locale, pool, true);
    stringHooks().applyStringOverrides(0, pool, locale);
    it = langPools_.emplace(language, std::move(pool)).first;
  }
  return id < static_cast<int>(it->second.size()) ? static_cast<midp::String*>(it->second[id]) : nullptr;
}

midp::StringBuffer* TextManager::clearStringBuffer() {
  std::lock_guard<std::mutex> lock(mu_);
  auto& b = buffers_[nextBuffer_];
  nextBuffer_ = (nextBuffer_ + 1) % BUFFER_COUNT;
  if (!b) b = new midp::StringBuffer(64);
  b->setLength(0);
  return b;
}

midp::StringBuffer* TextManager::appendIntToBuffer(midp::StringBuffer* b, int value) {
  return b ? b->append(value) : b;
}

midp::StringBuffer* TextManager::appendStringToBuffer(midp::StringBuffer* b, char const* text) {
  if (b == nullptr || text == nullptr) return b;
  midp::ReferenceCountedPointer<midp::String> s(newGameString(text));
  return b->append(s);
}

midp::StringBuffer* TextManager::appendStringToBuffer(midp::StringBuffer* b, midp::String* text) {
  midp::ReferenceCountedHardReference guard(text);
  return b && text ? b->append(text) : b;
}

midp::StringBuffer* TextManager::appendStringIdToBuffer(midp::StringBuffer* b, int id) {
  return appendStringToBuffer(b, getString(id));
}

midp::StringBuffer* TextManager::appendMillisTimeToBuffer(midp::StringBuffer* b, int ms, int decimals) {
  if (b == nullptr) return b;
  if (decimals < 1 || decimals > 3) decimals = 2;
  long long t = ms;
  if (t < 0) {
    b->append('-');
    t = -t;
  }
  const long long minutes = t / 60000, seconds = t / 1000 % 60;
  const long long fraction = (t % 1000) / (decimals == 1 ? 100 : decimals == 2 ? 10 : 1);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%0*lld", minutes, seconds, decimals, fraction);
  return appendStringToBuffer(b, text);
}

midp::String* TextManager::replaceFirst(midp::String* text, midp::String* value) {
  midp::ReferenceCountedHardReference g1(text), g2(value);
  if (text == nullptr) return nullptr;
  std::string s = gameStringUtf8(text);
  const size_t at = s.find(PLACEHOLDER);
  if (at == std::string::npos) return text;
  s.replace(at, std::char_traits<char>::length(PLACEHOLDER), gameStringUtf8(value));
  return newGameString(s);
}

midp::String* TextManager::dynamicString(int slot, int stringId, midp::String* a) {
  return dynamicString(slot, stringId, a, nullptr);
}

midp::String* TextManager::dynamicString(int slot, int stringId, midp::String* a, midp::String* b) {
  midp::ReferenceCountedHardReference g1(a), g2(b);
  midp::ReferenceCountedPointer<midp::String> s(getString(stringId));
  if (a) s = replaceFirst(s, a);
  if (b) s = replaceFirst(s, b);
  setDynamicString(slot, s);
  return slot < -2 ? static_cast<midp::String*>(s) : nullptr;
}

void TextManager::setDynamicString(int slot, midp::String* text) {
  midp::ReferenceCountedHardReference guard(text);
  if (slot >= -2) return;
  std::lock_guard<std::mutex> lock(mu_);
  dynamic_[slot] = text;
}

int TextManager::getPoolSize(int pool) const {
  return pool >= 0 && pool < POOL_COUNT ? static_cast<int>(pools_[pool].size()) : 0;
}

midp::String* TextManager::getString(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (id < -2) {
    auto it = dynamic_.find(id);
    if (it != dynamic_.end() && it->second) return it->second;
  }
  const int pool = id >> POOL_BITS, index = id & ((1 << POOL_BITS) - 1);
  if (id >= 0 && pool < POOL_COUNT && index < static_cast<int>(pools_[pool].size()) && pools_[pool][index])
    // Under the lock, which also keeps the hint expansion to one thread at a time.
    return stringHooks().withInputHints(id, pools_[pool][index], nullptr);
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
    port::log::print("ostrel: нет таблицы шрифтов strings/fonts.bin — все тексты системным шрифтом\n");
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
    port::log::print("ostrel: таблица шрифтов обрывается после %zu\n", fonts_.size());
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

// ---- WrappedString

void WrappedString::wrapString(int id, int font, int width) {
  TextManager* tm = manager();
  wrapString(tm ? tm->getString(id) : nullptr, font, width);
}

void WrappedString::wrapString(midp::String* text, int font, int width) {
  midp::ReferenceCountedHardReference guard(text);
  string_ = text;
  font_ = font;
  lines_.clear();
  TextManager* tm = manager();
  if (text == nullptr || tm == nullptr) return;
  midp::Font* face = tm->getFont(font);
  const int n = text->length();
  auto widthOf = [&](int from, int len) { return len > 0 ? face->substringWidth(text, from, len) : 0; };
  int start = 0;
  while (start < n) {
    // The longest run from start that fits; a word that alone is too wide is cut where it overflows.
    int end = start, lastSpace = -1;
    while (end < n && text->charAt(end) != '\n') {
      if (end > start && widthOf(start, end + 1 - start) > width) break;
      if (text->charAt(end) == ' ') lastSpace = end;
      ++end;
    }
    const bool hardBreak = end < n && text->charAt(end) == '\n';
    int lineEnd = end, next = end;
    if (hardBreak || (end < n && text->charAt(end) == ' ')) {
      next = end + 1;
    } else if (end < n && lastSpace > start) {
      lineEnd = lastSpace;
      next = lastSpace + 1;
    }
    // Spaces at a soft break belong to neither line.
    while (lineEnd > start && text->charAt(lineEnd - 1) == ' ') --lineEnd;
    lines_.emplace_back(start, lineEnd - start);
    start = next;
    if (!hardBreak)
      while (start < n && text->charAt(start) == ' ') ++start;
  }
}

int WrappedString::getLineStart(int line) const {
  return line >= 0 && line < getNumWrappedLines() ? lines_[line].first : 0;
}

int WrappedString::getLineLength(int line) const {
  return line >= 0 && line < getNumWrappedLines() ? lines_[line].second : 0;
}

midp::String* WrappedString::getLine(int line) const {
  if (!string_ || line < 0 || line >= getNumWrappedLines()) return nullptr;
  return string_->substring(lines_[line].first, lines_[line].first + lines_[line].second);
}

int WrappedString::getWrappedTextHeight() const {
  TextManager* tm = manager();
  if (tm == nullptr || lines_.empty()) return 0;
  midp::Font* face = tm->getFont(font_);
  return face->getHeight() * getNumWrappedLines() - face->getLeading();
}

void WrappedString::drawWithFont(midp::Graphics* g, int font, int x, int y, int anchor) const {
  TextManager* tm = manager();
  if (tm == nullptr || g == nullptr) return;
  const int lineHeight = tm->getLineHeight(font);
  const int height = lineHeight * getNumWrappedLines();
  if (anchor & 16)
    y -= height / 2;
  else if (anchor & 32)
    y -= height;
  const int lineAnchor = (anchor & 7) | 8;
  for (int i = 0; i < getNumWrappedLines(); ++i) {
    midp::ReferenceCountedPointer<midp::String> s(getLine(i));
    tm->drawString(g, s, font, x, y + i * lineHeight, lineAnchor);
  }
}
