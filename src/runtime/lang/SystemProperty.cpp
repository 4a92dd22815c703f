#include "apple/bundle/CFBundle.h"
#include "apple/foundation/Foundation.h"
#include "runtime/lang/System.h"

namespace midp {

String* System::getProperty(String* key) {
  ReferenceCountedHardReference hold(key);
  if (key && key->equals("microedition.locale")) {
    CFArrayRef languages = CFLocaleCopyPreferredLanguages();
    if (CFArrayGetCount(languages) > 0) {
      auto const* first = static_cast<__CFString const*>(CFArrayGetValueAtIndex(languages, 0));
      CFRetain(first);
      CFRelease(languages);
      return new String(first);
    }
    if (languages) CFRelease(languages);
    CFLocaleRef locale = CFLocaleCopyCurrent();
    auto const* code = static_cast<__CFString const*>(CFLocaleGetValue(locale, kCFLocaleLanguageCode));
    if (code) CFRetain(code);
    if (locale) CFRelease(locale);
    return code ? new String(code) : new String();
  }
  if (!key) return nullptr;
  auto const* value =
      static_cast<__CFString const*>(NSBundle::mainBundle()->objectForInfoDictionaryKey(key->getCFString()));
  if (!value) return nullptr;
  CFRetain(value);
  return new String(value);
}

}  // namespace midp
