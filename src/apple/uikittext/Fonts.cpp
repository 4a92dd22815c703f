#include "apple/uikittext/Fonts.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "apple/coregraphics/Context.h"
#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::uikit {
namespace {

using Face = std::shared_ptr<port::gfx::FontData>;

// Every cache is guarded by textMutex and only grows: font objects live until exit.
struct Caches {
  std::map<std::pair<std::string, float>, UIFont*> fonts;
  std::map<UIFont const*, std::string> names;
  std::map<std::string, Face, std::less<>> faces;  // an empty face: none found for the name
  std::map<std::pair<std::string, int>, Face> files;
  std::unordered_map<std::string, Face> scriptFonts;
  std::unordered_map<std::string, Face> charFonts;  // an empty face: no face has the character
  std::set<std::string> logged;
};

Caches& caches() {
  static Caches* c = new Caches;
  return *c;
}

thread_local std::vector<CGContextRef> t_contexts;

void fcInit() {
  static bool const ok = FcInit();
  (void)ok;
}

// The pattern after the configuration's and the default substitutions, matched; the matched
// file and face index, or an empty path.
std::pair<std::string, int> match(FcPattern* pattern) {
  fcInit();
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  std::pair<std::string, int> out{std::string(), 0};
  if (found) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
      out.first = reinterpret_cast<char const*>(file);
      int index = 0;
      if (FcPatternGetInteger(found, FC_INDEX, 0, &index) == FcResultMatch) out.second = index;
    }
    FcPatternDestroy(found);
  }
  return out;
}

void addStyle(FcPattern* p, bool bold, bool italic) {
  FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
}

Face fontFile(std::string const& path, int index) {
  auto& files = caches().files;
  auto key = std::make_pair(path, index);
  auto it = files.find(key);
  if (it != files.end()) return it->second;
  Face face = port::gfx::fontFromFile(path, index);
  files.emplace(key, face);
  return face;
}

Face faceForName(std::string const& name) {
  auto& faces = caches().faces;
  auto it = faces.find(name);
  if (it != faces.end()) return it->second;
  FontRequest const req = requestFor(name);
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<FcChar8 const*>(req.family.c_str()));
  addStyle(p, req.bold, req.italic);
  auto const [file, index] = match(p);
  FcPatternDestroy(p);
  Face face;
  if (!file.empty()) {
    face = fontFile(file, index);
    if (face) port::log::print("ostrel: шрифт %s -> %s\n", name.c_str(), file.c_str());
  }
  if (!face) port::log::print("ostrel: нет шрифта для %s\n", name.c_str());
  faces.emplace(name, face);
  return face;
}

// The game language the player fixed in the settings, else OSTREL_LANG; null for neither.
char const* gameLanguage() {
  static std::string held;  // under textMutex
  held = port::platform::settings::get("language", "");
  if (!held.empty() && held != "auto") return held.c_str();
  char const* env = std::getenv("OSTREL_LANG");
  return env && *env ? env : nullptr;
}

// A face with a glyph for a character above 127 that the font's own face lacks; empty for none.
Face faceFor(unsigned long cp, bool bold, bool italic) {
  Caches& c = caches();
  std::string const tag = scriptTag(cp, gameLanguage());
  std::string const key =
      (tag.empty() ? std::string("*") : tag) + (bold ? "/b" : "/r") + (italic ? "/i" : "/n");
  auto script = c.scriptFonts.find(key);
  if (script != c.scriptFonts.end() && port::gfx::glyphForChar(*script->second, cp) != 0)
    return script->second;
  std::string const charKey = key + "/" + std::to_string(cp);
  auto known = c.charFonts.find(charKey);
  if (known != c.charFonts.end()) return known->second;

  FcPattern* p = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, static_cast<FcChar32>(cp));
  FcPatternAddCharSet(p, FC_CHARSET, set);
  FcCharSetDestroy(set);
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<FcChar8 const*>("sans-serif"));
  if (!tag.empty()) FcPatternAddString(p, FC_LANG, reinterpret_cast<FcChar8 const*>(tag.c_str()));
  addStyle(p, bold, italic);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  auto const [file, index] = match(p);
  FcPatternDestroy(p);
  Face face;
  if (!file.empty()) {
    Face candidate = fontFile(file, index);
    if (candidate && port::gfx::glyphForChar(*candidate, cp) != 0) {
      face = candidate;
      if (c.logged.insert(file).second) port::log::print("ostrel: шрифт CJK -> %s\n", file.c_str());
    }
  }
  c.charFonts.emplace(charKey, face);
  if (face) c.scriptFonts.emplace(key, face);
  return face;
}

std::string nameOf(UIFont const* f) {
  auto& names = caches().names;
  auto it = names.find(f);
  return it == names.end() ? std::string() : it->second;
}

// Float answers travel in the low bits of the pointer-sized result, and in the struct-return
// buffer when the caller gave one.
void* floatAnswer(port::objc::Message& m, float v) {
  if (m.stret) std::memcpy(m.stret, &v, sizeof v);
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(bits));
}

UIFont* self(port::objc::Object* o) { return static_cast<UIFont*>(o); }

void* msgAscender(port::objc::Object* o, port::objc::Message& m) {
  return floatAnswer(m, self(o)->ascender());
}
void* msgDescender(port::objc::Object* o, port::objc::Message& m) {
  return floatAnswer(m, self(o)->descender());
}
void* msgLeading(port::objc::Object* o, port::objc::Message& m) { return floatAnswer(m, self(o)->leading()); }
void* msgPointSize(port::objc::Object* o, port::objc::Message& m) {
  return floatAnswer(m, self(o)->pointSize());
}
void* msgFontWithSize(port::objc::Object* o, port::objc::Message& m) {
  double const size = va_arg(m.args, double);
  return self(o)->fontWithSize(static_cast<float>(size));
}

UIFont* asFont(void* p) {
  if (!port::objc::isObject(p)) return nullptr;
  auto* o = static_cast<port::objc::Object*>(p);
  return o->objcClass() == &kUIFont ? static_cast<UIFont*>(o) : nullptr;
}

bool stringMessage(port::objc::Message& m, void** result) {
  if (!m.selector) return false;
  bool const sizing = std::strcmp(m.selector, "sizeWithFont:") == 0;
  bool const drawing = !sizing && std::strcmp(m.selector, "drawAtPoint:withFont:") == 0;
  if ((!sizing && !drawing) || !port::cf::isString(m.receiver)) return false;
  double x = 0, y = 0;
  if (drawing) {
    x = va_arg(m.args, double);
    y = va_arg(m.args, double);
  }
  UIFont* f = asFont(va_arg(m.args, void*));
  std::u16string const text = port::cf::text(m.receiver);
  CGSize const size = measureOrDraw(text, f, drawing, static_cast<float>(x), static_cast<float>(y));
  if (m.stret) std::memcpy(m.stret, &size, sizeof size);
  *result = nullptr;
  return true;
}

[[maybe_unused]] bool const s_responder = (port::objc::addResponder(&stringMessage), true);

}  // namespace

FontRequest requestFor(std::string const& name) {
  FontRequest r;
  std::size_t const dash = name.find('-');
  std::string const family = name.substr(0, dash);
  std::string const style = dash == std::string::npos ? std::string() : name.substr(dash + 1);
  for (std::size_t i = 0; i < family.size(); ++i) {
    char const ch = family[i];
    if (i > 0 && ch >= 'A' && ch <= 'Z' && family[i - 1] >= 'a' && family[i - 1] <= 'z') r.family += ' ';
    r.family += ch;
  }
  r.bold = style.find("Bold") != std::string::npos;
  r.italic = style.find("Oblique") != std::string::npos || style.find("Italic") != std::string::npos;
  if (r.family == "Helvetica" || r.family == "Helvetica Neue") r.family = "Nimbus Sans";
  return r;
}

std::string scriptTag(unsigned long cp, char const* language) {
  auto in = [cp](unsigned long lo, unsigned long hi) { return cp >= lo && cp <= hi; };
  if (in(0x1100, 0x11FF) || in(0x3130, 0x318F) || in(0xAC00, 0xD7A3)) return "ko";
  if (in(0x3040, 0x30FF) || in(0x31F0, 0x31FF)) return "ja";
  if (in(0x3000, 0x303F) || in(0x3400, 0x9FFF) || in(0xF900, 0xFAFF) || in(0xFF00, 0xFFEF)) {
    std::string const lang = language ? language : "";
    if (lang.rfind("ko", 0) == 0) return "ko";
    if (lang.find("TW") != std::string::npos || lang.find("HK") != std::string::npos ||
        lang.find("Hant") != std::string::npos)
      return "zh-tw";
    if (lang.rfind("zh", 0) == 0) return "zh-cn";
    return "ja";
  }
  return std::string();
}

UIFont* font(std::string const& name, float size) {
  std::lock_guard lock(port::gfx::textMutex());
  Caches& c = caches();
  auto key = std::make_pair(name, size);
  auto it = c.fonts.find(key);
  if (it != c.fonts.end()) return it->second;
  Face face = faceForName(name);
  UIFont* f = nullptr;
  if (face) {
    f = new UIFont(face, size);
    c.names.emplace(f, name);
  }
  c.fonts.emplace(key, f);
  return f;
}

std::vector<GlyphRun> layout(UIFont const& f, std::u16string_view text, float* width) {
  std::lock_guard lock(port::gfx::textMutex());
  FontRequest const style = requestFor(nameOf(&f));
  std::vector<GlyphRun> runs;
  float total = 0;
  float const size = f.pointSize();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned long cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    Face face = f.face();
    unsigned glyph = port::gfx::glyphForChar(*face, cp);
    if (glyph == 0 && cp > 127) {
      if (Face other = faceFor(cp, style.bold, style.italic)) {
        face = other;
        glyph = port::gfx::glyphForChar(*face, cp);
      }
    }
    if (runs.empty() || runs.back().face != face) runs.push_back(GlyphRun{face, {}, 0});
    float const adv = size * port::gfx::advance(*face, glyph) / port::gfx::unitsPerEm(*face);
    runs.back().glyphs.push_back(static_cast<std::uint16_t>(glyph));
    runs.back().width += adv;
    total += adv;
  }
  if (width) *width = total;
  return runs;
}

CGSize measureOrDraw(std::u16string_view text, UIFont const* f, bool draw, float x, float y) {
  if (!f || !f->face()) return CGSize{0, 0};
  std::lock_guard lock(port::gfx::textMutex());
  float total = 0;
  std::vector<GlyphRun> runs = layout(*f, text, &total);
  CGSize const size{text.empty() ? 0.0f : std::ceil(total), std::ceil(f->leading())};
  if (draw) {
    if (CGContextRef c = currentContext()) {
      float const baseline = y + f->ascender();
      float px = x;
      for (GlyphRun const& run : runs) {
        if (!run.glyphs.empty())
          port::gfx::showGlyphs(c, *run.face, f->pointSize(), port::gfx::TextMatrix{1, 0, 0, -1}, px,
                                baseline, run.glyphs.data(), static_cast<long>(run.glyphs.size()));
        px += run.width;
      }
    }
  }
  return size;
}

CGContextRef currentContext() { return t_contexts.empty() ? nullptr : t_contexts.back(); }

}  // namespace port::uikit

port::objc::Class const kUIFont{{"UIFont", &port::objc::destroyAs<UIFont>, nullptr},
                                &port::objc::NSObjectClass,
                                {{"ascender", &port::uikit::msgAscender},
                                 {"descender", &port::uikit::msgDescender},
                                 {"leading", &port::uikit::msgLeading},
                                 {"lineHeight", &port::uikit::msgLeading},
                                 {"pointSize", &port::uikit::msgPointSize},
                                 {"fontWithSize:", &port::uikit::msgFontWithSize}}};

UIFont::UIFont(std::shared_ptr<port::gfx::FontData> face, float size)
    : port::objc::Object(&kUIFont), face_(std::move(face)), size_(size) {}

float UIFont::systemFontSize() { return 14; }
UIFont* UIFont::systemFontOfSize(float size) { return port::uikit::font("Helvetica", size); }
UIFont* UIFont::fontWithName_size(CFStringRef name, float size) {
  return port::uikit::font(port::cf::utf8(name), size);
}

// UIKit counts a face's line gap above its ascender (the line is ascender − descender high, with
// no leading under it): text hung from a line's top gets that room over its capitals.
float UIFont::ascender() const {
  auto const& f = *face_;
  return size_ * float(port::gfx::ascent(f) + port::gfx::leading(f)) / float(port::gfx::unitsPerEm(f));
}
float UIFont::descender() const {
  return size_ * float(port::gfx::descent(*face_)) / float(port::gfx::unitsPerEm(*face_));
}
float UIFont::leading() const {
  auto const& f = *face_;
  return size_ * float(port::gfx::ascent(f) - port::gfx::descent(f) + port::gfx::leading(f)) /
         float(port::gfx::unitsPerEm(f));
}

UIFont* UIFont::fontWithSize(float size) const {
  std::string name;
  {
    std::lock_guard lock(port::gfx::textMutex());
    name = port::uikit::nameOf(this);
  }
  return port::uikit::font(name, size);
}

extern "C" void UIGraphicsPushContext(CGContextRef context) { port::uikit::t_contexts.push_back(context); }

extern "C" void UIGraphicsPopContext(void) {
  if (!port::uikit::t_contexts.empty()) port::uikit::t_contexts.pop_back();
}
