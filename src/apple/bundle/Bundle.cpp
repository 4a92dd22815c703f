#include <algorithm>
#include <map>
#include <mutex>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"

namespace {

port::cf::ConstantString const s_versionKey{__CFConstantStringClassReference, port::cf::kConstantUtf8, 0,
                                            "CFBundleVersion", 15};
port::cf::ConstantString const s_languageCode{__CFConstantStringClassReference, port::cf::kConstantUtf8, 0,
                                              "kCFLocaleLanguageCode", 21};
port::cf::ConstantString const s_commonModes{__CFConstantStringClassReference, port::cf::kConstantUtf8, 0,
                                             "kCFRunLoopCommonModes", 21};

// Info.plist of the current game copy, read again when the copy changes. Earlier dictionaries
// are kept: values handed out from them stay valid.
std::mutex s_infoMu;
CFTypeRef s_info = nullptr;
std::string s_infoSource;
std::vector<CFTypeRef>* const s_earlierInfo = new std::vector<CFTypeRef>;  // never destroyed

CFTypeRef infoDictionary() {
  std::string const& source = port::files::gameSource();
  std::lock_guard<std::mutex> lock(s_infoMu);
  if (s_info && source == s_infoSource) return s_info;
  s_infoSource = source;
  if (s_info) s_earlierInfo->push_back(s_info);
  std::vector<uint8_t> bytes;
  CFTypeRef top = nullptr;
  if (port::files::read(port::files::bundle() + "/Info.plist", bytes)) top = port::cf::readBinaryPlist(bytes);
  if (!top || static_cast<port::cf::Object const*>(top)->cls != &port::cf::kDictionaryClass) {
    CFRelease(top);
    top = port::cf::makeDictionary({});
  }
  s_info = top;
  return s_info;
}

CFURLRef newURL(std::string path, bool dir) {
  return reinterpret_cast<CFURLRef>(new port::cf::URLObject(std::move(path), dir));
}

}  // namespace

extern "C" {

CFStringRef const kCFBundleVersionKey = reinterpret_cast<CFStringRef>(&s_versionKey);
CFLocaleKey const kCFLocaleLanguageCode = reinterpret_cast<CFStringRef>(&s_languageCode);
CFRunLoopMode const kCFRunLoopCommonModes = reinterpret_cast<CFStringRef>(&s_commonModes);

CFBundleRef CFBundleGetMainBundle(void) {
  static port::cf::Object bundle(&port::cf::kBundleClass);
  return reinterpret_cast<CFBundleRef>(&bundle);
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef) { return newURL(port::files::bundle(), true); }

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef, CFStringRef key) {
  return port::cf::dictionaryValue(infoDictionary(), key);
}

CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef) {
  std::vector<std::string> folders;
  for (auto const& name : port::files::list(port::files::bundle()))
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".lproj") == 0)
      folders.push_back(name.substr(0, name.size() - 6));
  std::sort(folders.begin(), folders.end());

  std::vector<std::string> order;
  auto add = [&](std::string const& lang) {
    if (std::find(order.begin(), order.end(), lang) == order.end()) order.push_back(lang);
  };
  CFTypeRef listed = port::cf::dictionaryValue(infoDictionary(), CFSTR("CFBundleLocalizations"));
  CFIndex n = CFArrayGetCount(reinterpret_cast<CFArrayRef>(listed));
  for (CFIndex i = 0; i < n; ++i) {
    void const* item = CFArrayGetValueAtIndex(reinterpret_cast<CFArrayRef>(listed), i);
    if (!port::cf::isString(item)) continue;
    std::string lang = port::cf::utf8(item);
    if (std::find(folders.begin(), folders.end(), lang) != folders.end()) add(lang);
  }
  for (auto const& f : folders) add(f);

  std::vector<CFTypeRef> items;
  for (auto const& lang : order) items.push_back(port::cf::makeString(lang));
  return port::cf::makeArray(std::move(items));
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
  std::string name = resourceName ? port::cf::utf8(resourceName) : std::string();
  if (resourceType) name.append(".").append(port::cf::utf8(resourceType));
  std::string sub = subDirName ? port::cf::utf8(subDirName) : std::string();

  std::string const& root = port::files::bundle();
  std::vector<std::string> bases = {root};
  for (auto const& lang : port::cf::preferredLanguages()) bases.push_back(root + "/" + lang + ".lproj");
  for (auto const& base : bases) {
    std::string path = base;
    if (!sub.empty()) path += "/" + sub;
    path += "/" + name;
    port::files::Stat s = port::files::stat(path);
    if (s.exists) return newURL(path, s.isDir);
  }
  return nullptr;
}

}  // extern "C"

namespace port::cf {

std::string const& bundlePath() { return port::files::bundle(); }

std::string infoString(char const* key) {
  std::string k = key ? key : "";
  CFStringRef keyString = makeString(k);
  CFTypeRef v = dictionaryValue(infoDictionary(), keyString);
  CFRelease(keyString);
  return isString(v) ? utf8(v) : std::string();
}

}  // namespace port::cf
