#pragma once
// Core Foundation base types and the object calls every emulated CF object answers.
// Names and C signatures follow the platform's own headers so game code compiles unchanged.

#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;
typedef std::uint8_t UInt8;
typedef std::uint16_t UInt16;
typedef std::uint32_t UInt32;
typedef std::uint64_t UInt64;
typedef std::int8_t SInt8;
typedef std::int16_t SInt16;
typedef std::int32_t SInt32;
typedef std::int64_t SInt64;
typedef UInt16 UniChar;

typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned long CFHashCode;
typedef unsigned long CFTypeID;

typedef void const* CFTypeRef;
typedef struct __CFAllocator const* CFAllocatorRef;
typedef struct __CFString const* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef struct __CFDictionary const* CFDictionaryRef;
typedef struct __CFLocale const* CFLocaleRef;

struct CFRange {
  CFIndex location;
  CFIndex length;
};

inline CFRange CFRangeMake(CFIndex location, CFIndex length) { return CFRange{location, length}; }

enum : CFIndex { kCFNotFound = -1 };

enum CFComparisonResult : CFIndex {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1,
};

extern "C" {

// Allocators are accepted everywhere and ignored: every object comes from the ordinary heap.
// kCFAllocatorNull only tells CFStringCreateWithCStringNoCopy to leave the caller's buffer alone.
extern CFAllocatorRef const kCFAllocatorDefault;
extern CFAllocatorRef const kCFAllocatorNull;

// The class word of every compiler-emitted constant string record points here; only the address
// matters.
extern int __CFConstantStringClassReference[];

CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
void CFShow(CFTypeRef obj);

}  // extern "C"
