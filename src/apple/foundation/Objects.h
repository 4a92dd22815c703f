#pragma once
// The Foundation's own CF objects: singletons, C-string holders, locks and file data.
#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apple/cf/Object.h"

namespace port::foundation {

extern port::cf::Class const kSingletonClass;
extern port::cf::Class const kCStringClass;
extern port::cf::Class const kLockClass;
extern port::cf::Class const kRecursiveLockClass;
extern port::cf::Class const kDataClass;

// Never destroyed; they live for the whole run.
extern port::cf::Object s_fileManager;
extern port::cf::Object s_whitespace;

struct CString : port::cf::Object {
  explicit CString(std::string t) : port::cf::Object(&kCStringClass), text(std::move(t)) {}
  std::string text;
};

struct Lock : port::cf::Object {
  Lock(port::cf::Class const* cls, bool recursive);
  pthread_mutex_t mutex;
};

struct Data : port::cf::Object {
  explicit Data(std::vector<uint8_t> b) : port::cf::Object(&kDataClass), bytes(std::move(b)) {}
  std::vector<uint8_t> bytes;
};

}  // namespace port::foundation
