#include <sys/statvfs.h>

#include <string>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "apple/foundation/Objects.h"

namespace {

template <class T>
T* autoreleased(void const* object) {
  return reinterpret_cast<T*>(const_cast<void*>(foundationAutorelease(object)));
}

}  // namespace

NSBundle* NSBundle::mainBundle() {
  return reinterpret_cast<NSBundle*>(const_cast<void*>(static_cast<void const*>(CFBundleGetMainBundle())));
}

void const* NSBundle::objectForInfoDictionaryKey(__CFString const* key) {
  return CFBundleGetValueForInfoDictionaryKey(reinterpret_cast<CFBundleRef>(this), key);
}

NSString* NSBundle::pathForResource_ofType_inDirectory(NSString* name, NSString* type, NSString* directory) {
  CFURLRef url =
      CFBundleCopyResourceURL(reinterpret_cast<CFBundleRef>(this), reinterpret_cast<CFStringRef>(name),
                              reinterpret_cast<CFStringRef>(type), reinterpret_cast<CFStringRef>(directory));
  if (!url) return nullptr;
  __CFString const* path = port::cf::makeString(port::cf::urlPath(url));
  CFRelease(url);
  return autoreleased<NSString>(path);
}

NSURL* NSURL::fileURLWithPath(NSString* path) {
  return autoreleased<NSURL>(port::cf::makeFileURL(port::cf::utf8(path)));
}

NSURL* NSURL::URLWithString(NSString* text) {
  std::string path = port::cf::utf8(text);
  static constexpr char kScheme[] = "file://";
  if (path.rfind(kScheme, 0) == 0) path.erase(0, sizeof kScheme - 1);
  return autoreleased<NSURL>(port::cf::makeFileURL(path));
}

NSData* NSData::dataWithContentsOfURL(NSURL* url) {
  std::vector<uint8_t> bytes;
  if (!port::files::read(port::cf::urlPath(url), bytes)) return nullptr;
  return autoreleased<NSData>(new port::foundation::Data(std::move(bytes)));
}

void const* NSData::bytes() const {
  return reinterpret_cast<port::foundation::Data const*>(this)->bytes.data();
}

unsigned long NSData::length() const {
  return reinterpret_cast<port::foundation::Data const*>(this)->bytes.size();
}

void const* NSDictionary::objectForKey(NSString* key) { return port::cf::dictionaryValue(this, key); }

unsigned long long NSNumber::unsignedLongLongValue() {
  return static_cast<unsigned long long>(port::cf::numberValue(this));
}

NSFileManager* NSFileManager::defaultManager() {
  return reinterpret_cast<NSFileManager*>(&port::foundation::s_fileManager);
}

bool NSFileManager::fileExistsAtPath_(NSString* path) {
  return port::files::stat(port::cf::utf8(path)).exists;
}

NSDictionary* NSFileManager::attributesOfFileSystemForPath_error(NSString* path, NSError** error) {
  struct statvfs fs {};
  if (statvfs(port::cf::utf8(path).c_str(), &fs) != 0) {
    if (error) *error = nullptr;
    return nullptr;
  }
  auto const freeBytes = static_cast<long long>(fs.f_frsize * fs.f_bavail);
  // The key is a constant string: the dictionary's release of it does nothing.
  void const* dictionary =
      port::cf::makeDictionary({{CFSTR("NSFileSystemFreeSize"), port::cf::makeNumber(freeBytes)}});
  return autoreleased<NSDictionary>(dictionary);
}
