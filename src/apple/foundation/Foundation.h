#pragma once
// The Foundation classes the game still calls. They have no fields of their own: their objects are
// the CF objects themselves (an NSString is a CFString, an NSURL a CF URL), and their methods are
// named after the selectors with the parts joined by "_". Methods that return a new object put it
// into the calling thread's autorelease pool.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "apple/cf/CFString.h"

struct objc_selector;

class NSObject {
 public:
  NSObject* retain();
  void release();
  void performSelectorOnMainThread_withObject_waitUntilDone(objc_selector* selector, void* arg, bool wait);

 protected:
  NSObject() = default;
  ~NSObject() = default;
};

// A per-thread stack of pools; releasing a pool drains it and every pool pushed after it.
class NSAutoreleasePool {
 public:
  static NSAutoreleasePool* alloc();
  NSAutoreleasePool* init();  // pushes the pool onto the calling thread's stack
  void release();

 private:
  friend void const* foundationAutorelease(void const*);
  std::vector<void const*> m_objects;
};

class NSCharacterSet : public NSObject {
 public:
  static NSCharacterSet* whitespaceCharacterSet();
};

class NSString : public NSObject {
 public:
  NSString* substringFromIndex(int i);
  static unsigned defaultCStringEncoding();
  // UTF-8 whatever the encoding asked for; valid until the pool drains.
  char const* cStringUsingEncoding(unsigned encoding);
  NSString* stringByTrimmingCharactersInSet(NSCharacterSet* set);
  long compare(NSString* other);
  bool hasPrefix(NSString* prefix);
  bool hasSuffix(NSString* suffix);
};

class NSURL : public NSObject {
 public:
  static NSURL* fileURLWithPath(NSString* path);
  // Every URL is a file URL: a leading "file://" is dropped, any other text is taken as a path.
  static NSURL* URLWithString(NSString* text);
};

class NSBundle : public NSObject {
 public:
  static NSBundle* mainBundle();
  void const* objectForInfoDictionaryKey(__CFString const* key);
  NSString* pathForResource_ofType_inDirectory(NSString* name, NSString* type, NSString* directory);
};

class NSData : public NSObject {
 public:
  static NSData* dataWithContentsOfURL(NSURL* url);
  void const* bytes() const;
  unsigned long length() const;
};

class NSDictionary : public NSObject {
 public:
  void const* objectForKey(NSString* key);
};

class NSNumber : public NSObject {
 public:
  unsigned long long unsignedLongLongValue();
};

class NSError;

class NSFileManager : public NSObject {
 public:
  static NSFileManager* defaultManager();
  bool fileExistsAtPath_(NSString* path);
  // "NSFileSystemFreeSize" -> bytes free to unprivileged users; null (and a null error) on failure.
  NSDictionary* attributesOfFileSystemForPath_error(NSString* path, NSError** error);
};

class NSLock : public NSObject {
 public:
  static NSLock* alloc();
  NSLock* init();
  bool tryLock();
  void unlock();
};

class NSRecursiveLock : public NSObject {
 public:
  static NSRecursiveLock* alloc();
  NSRecursiveLock* init();
  void lock();
  void unlock();
};

// Puts obj into the calling thread's innermost pool (making one when the thread has none) and
// returns it; null is ignored.
void const* foundationAutorelease(void const* obj);

extern "C" {
void NSLog(void const* format, ...);
objc_selector* sel_registerName(char const* name);
void* NSClassFromString(void const* name);
int sysctl(int* name, unsigned namelen, void* oldp, size_t* oldlenp, void* newp, size_t newlen);
int __srget(FILE* stream);
int32_t OSAtomicAdd32(int32_t amount, int32_t volatile* value);
[[noreturn]] void objc_enumerationMutation(void* obj);
[[noreturn]] void __Unwind_SjLj_Resume(void* exception);
void __Unwind_SjLj_Register(void* context);
void __Unwind_SjLj_Unregister(void* context);
}
