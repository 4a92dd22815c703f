#pragma once
// The main bundle (the user's game copy), its Info.plist, resource and localisation look-ups,
// file URLs, the current locale and the preferred languages, and the small array, dictionary and
// number objects these calls hand out. Names and C signatures follow the platform's headers.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apple/cf/CFBase.h"
#include "apple/cf/CFString.h"
#include "apple/cf/Object.h"

typedef struct __CFArray const* CFArrayRef;
typedef struct __CFURL const* CFURLRef;
typedef struct __CFBundle* CFBundleRef;
typedef struct __CFNumber const* CFNumberRef;
typedef CFStringRef CFLocaleKey;
typedef CFStringRef CFRunLoopMode;

extern "C" {

extern CFStringRef const kCFBundleVersionKey;
extern CFLocaleKey const kCFLocaleLanguageCode;
extern CFRunLoopMode const kCFRunLoopCommonModes;

CFBundleRef CFBundleGetMainBundle(void);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFArrayRef CFBundleCopyBundleLocalizations(CFBundleRef bundle);
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url,
                                               CFStringRef pathComponent, Boolean isDirectory);
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);

CFArrayRef CFLocaleCopyPreferredLanguages(void);
CFLocaleRef CFLocaleCopyCurrent(void);
CFTypeRef CFLocaleGetValue(CFLocaleRef locale, CFLocaleKey key);

CFIndex CFArrayGetCount(CFArrayRef theArray);
void const* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

}  // extern "C"

namespace port::cf {

extern Class const kArrayClass;
extern Class const kDictionaryClass;
extern Class const kNumberClass;
extern Class const kURLClass;
extern Class const kBundleClass;
extern Class const kLocaleClass;

// Each element is owned by the array.
struct ArrayObject : Object {
  std::vector<CFTypeRef> items;
  ArrayObject() noexcept : Object(&kArrayClass) {}
};

// Pairs in insertion order, both sides owned; the first pair of a key's text wins.
struct DictionaryObject : Object {
  std::vector<std::pair<CFTypeRef, CFTypeRef>> pairs;
  DictionaryObject() noexcept : Object(&kDictionaryClass) {}
};

struct NumberObject : Object {
  long long value;
  explicit NumberObject(long long v) noexcept : Object(&kNumberClass), value(v) {}
};

// A plain file-system path, no scheme.
struct URLObject : Object {
  std::string path;
  bool isDirectory;
  URLObject(std::string p, bool dir) noexcept : Object(&kURLClass), path(std::move(p)), isDirectory(dir) {}
};

struct LocaleObject : Object {
  std::string identifier;
  explicit LocaleObject(std::string id) noexcept : Object(&kLocaleClass), identifier(std::move(id)) {}
};

std::string const& bundlePath();
// UTF-8 text of the Info.plist value for key when it is a string; else "".
std::string infoString(char const* key);

// New objects at count 1. makeDictionary and makeArray take over the references they are given.
CFDictionaryRef makeDictionary(std::vector<std::pair<CFTypeRef, CFTypeRef>> pairs);
CFArrayRef makeArray(std::vector<CFTypeRef> items);
CFNumberRef makeNumber(long long value);
CFURLRef makeFileURL(std::string const& path);

// Not retained; null when obj is no dictionary or the key is absent.
CFTypeRef dictionaryValue(void const* dictionary, void const* key);
long long numberValue(void const* obj);  // 0 for null and non-numbers
std::string urlPath(void const* obj);    // "" for null and non-URLs

// A binary property list ("bplist00") to a new object tree (count 1), or null when the bytes
// are no readable binary property list. Unsupported kinds are left out of their containers.
CFTypeRef readBinaryPlist(std::vector<uint8_t> const& bytes);

// Preferred languages from OSTREL_LANG, LANGUAGE, LC_ALL and LANG, always ending with "en".
std::vector<std::string> preferredLanguages();

}  // namespace port::cf
