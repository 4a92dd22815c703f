#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "apple/bundle/CFBundle.h"

namespace port::cf {

std::vector<std::string> preferredLanguages() {
  std::vector<std::string> out;
  auto add = [&](std::string const& s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  for (char const* var : {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LANG"}) {
    char const* value = std::getenv(var);
    if (!value) continue;
    std::string v = value;
    size_t start = 0;
    for (;;) {
      size_t end = v.find(':', start);
      std::string piece = v.substr(start, end == std::string::npos ? std::string::npos : end - start);
      piece = piece.substr(0, piece.find_first_of(".@"));
      if (!piece.empty() && piece != "C" && piece != "POSIX") {
        add(piece);
        add(piece.substr(0, piece.find('_')));
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  add("en");
  return out;
}

}  // namespace port::cf

namespace {

std::mutex s_languageMu;

}  // namespace

extern "C" {

CFArrayRef CFLocaleCopyPreferredLanguages(void) {
  std::vector<CFTypeRef> items;
  for (auto const& lang : port::cf::preferredLanguages()) items.push_back(port::cf::makeString(lang));
  return port::cf::makeArray(std::move(items));
}

CFLocaleRef CFLocaleCopyCurrent(void) {
  return reinterpret_cast<CFLocaleRef>(new port::cf::LocaleObject(port::cf::preferredLanguages().front()));
}

CFTypeRef CFLocaleGetValue(CFLocaleRef locale, CFLocaleKey key) {
  if (!locale || port::cf::isConstantString(locale)) return nullptr;
  auto const* o = reinterpret_cast<port::cf::Object const*>(locale);
  if (o->cls != &port::cf::kLocaleClass) return nullptr;
  if (port::cf::utf8(key) != "kCFLocaleLanguageCode") return nullptr;
  std::string const& id = static_cast<port::cf::LocaleObject const*>(o)->identifier;
  std::string language = id.substr(0, id.find('_'));
  // One string per language for the whole run: callers do not release it.
  static std::map<std::string, CFStringRef>* s_languages = new std::map<std::string, CFStringRef>;
  std::lock_guard<std::mutex> lock(s_languageMu);
  auto it = s_languages->find(language);
  if (it == s_languages->end()) it = s_languages->emplace(language, port::cf::makeString(language)).first;
  return it->second;
}

}  // extern "C"
