#include <string>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"

namespace port::cf {

namespace {

void destroyArray(Object* o) {
  auto* a = static_cast<ArrayObject*>(o);
  for (CFTypeRef item : a->items) CFRelease(item);
  delete a;
}

void destroyDictionary(Object* o) {
  auto* d = static_cast<DictionaryObject*>(o);
  for (auto& [k, v] : d->pairs) {
    CFRelease(k);
    CFRelease(v);
  }
  delete d;
}

void destroyNumber(Object* o) { delete static_cast<NumberObject*>(o); }
void destroyURL(Object* o) { delete static_cast<URLObject*>(o); }
void destroyLocale(Object* o) { delete static_cast<LocaleObject*>(o); }
void neverDestroy(Object*) {}

std::u16string describeNumber(Object const* o) {
  return fromUtf8(std::to_string(static_cast<NumberObject const*>(o)->value));
}

std::u16string describeURL(Object const* o) {
  return fromUtf8("file://" + static_cast<URLObject const*>(o)->path);
}

template <class T>
T const* as(void const* obj, Class const* cls) {
  if (!obj || isConstantString(obj)) return nullptr;
  auto const* o = static_cast<Object const*>(obj);
  return o->cls == cls ? static_cast<T const*>(o) : nullptr;
}

}  // namespace

Class const kArrayClass = {"CFArray", destroyArray, nullptr};
Class const kDictionaryClass = {"CFDictionary", destroyDictionary, nullptr};
Class const kNumberClass = {"CFNumber", destroyNumber, describeNumber};
Class const kURLClass = {"CFURL", destroyURL, describeURL};
Class const kBundleClass = {"CFBundle", neverDestroy, nullptr};
Class const kLocaleClass = {"CFLocale", destroyLocale, nullptr};

CFDictionaryRef makeDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> pairs) {
  auto* d = new DictionaryObject;
  d->pairs = std::move(pairs);
  return reinterpret_cast<CFDictionaryRef>(d);
}

CFArrayRef makeArray(std::vector<CFTypeRef> items) {
  auto* a = new ArrayObject;
  a->items = std::move(items);
  return reinterpret_cast<CFArrayRef>(a);
}

CFNumberRef makeNumber(long long value) { return reinterpret_cast<CFNumberRef>(new NumberObject(value)); }

CFURLRef makeFileURL(std::string const& path) {
  return reinterpret_cast<CFURLRef>(new URLObject(path, port::files::stat(path).isDir));
}

CFTypeRef dictionaryValue(void const* dictionary, void const* key) {
  auto const* d = as<DictionaryObject>(dictionary, &kDictionaryClass);
  if (!d) return nullptr;
  std::u16string want = text(key);
  for (auto const& [k, v] : d->pairs)
    if (text(k) == want) return v;
  return nullptr;
}

long long numberValue(void const* obj) {
  auto const* n = as<NumberObject>(obj, &kNumberClass);
  return n ? n->value : 0;
}

std::string urlPath(void const* obj) {
  auto const* u = as<URLObject>(obj, &kURLClass);
  return u ? u->path : std::string();
}

}  // namespace port::cf

using port::cf::ArrayObject;
using port::cf::URLObject;

namespace {

ArrayObject const* asArray(void const* obj) { return port::cf::as<ArrayObject>(obj, &port::cf::kArrayClass); }
URLObject const* asURL(void const* obj) { return port::cf::as<URLObject>(obj, &port::cf::kURLClass); }

CFURLRef newURL(std::string path, bool dir) {
  return reinterpret_cast<CFURLRef>(new URLObject(std::move(path), dir));
}

}  // namespace

extern "C" {

CFIndex CFArrayGetCount(CFArrayRef theArray) {
  auto const* a = asArray(theArray);
  return a ? static_cast<CFIndex>(a->items.size()) : 0;
}

void const* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  auto const* a = asArray(theArray);
  if (!a || idx < 0 || static_cast<size_t>(idx) >= a->items.size()) return nullptr;
  return a->items[static_cast<size_t>(idx)];
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  std::string path = port::cf::urlPath(url);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto slash = path.rfind('/');
  if (slash == std::string::npos)
    path = std::string(".");  // assigning the literal trips a false -Wrestrict in g++ 12 Release
  else if (slash == 0)
    path = "/";
  else
    path.resize(slash);
  return newURL(std::move(path), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  std::string path = url ? port::cf::urlPath(url) : std::string(".");
  if (path.empty() || path.back() != '/') path += '/';
  path += port::cf::utf8(pathComponent);
  return newURL(std::move(path), isDirectory != 0);
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
  auto const* u = asURL(url);
  if (maxBufLen <= 0 || !buffer || !u) return false;
  if (u->path.size() >= static_cast<size_t>(maxBufLen)) return false;
  std::copy(u->path.begin(), u->path.end(), buffer);
  buffer[u->path.size()] = 0;
  return true;
}

}  // extern "C"
