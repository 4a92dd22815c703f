#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "apple/foundation/Foundation.h"
#include "apple/foundation/Objects.h"
#include "platform/log/Print.h"

namespace port::foundation {
namespace {

void neverDestroy(port::cf::Object*) {}

void destroyCString(port::cf::Object* object) { delete static_cast<CString*>(object); }

void destroyData(port::cf::Object* object) { delete static_cast<Data*>(object); }

}  // namespace

port::cf::Class const kSingletonClass{"NSObject", &neverDestroy, nullptr};
port::cf::Class const kCStringClass{"NSCString", &destroyCString, nullptr};
port::cf::Class const kDataClass{"NSData", &destroyData, nullptr};

port::cf::Object s_fileManager{&kSingletonClass};
port::cf::Object s_whitespace{&kSingletonClass};

}  // namespace port::foundation

extern "C" void NSLog(void const* format, ...) {
  va_list args;
  va_start(args, format);
  __CFString const* text =
      CFStringCreateWithFormatAndArguments(nullptr, nullptr, static_cast<CFStringRef>(format), args);
  va_end(args);
  port::log::print("%s\n", port::cf::utf8(text).c_str());
  CFRelease(text);
}

extern "C" objc_selector* sel_registerName(char const* name) {
  // std::set nodes never move, so the stored text's address is stable for the whole run.
  static std::mutex m;
  static std::set<std::string> names;
  std::lock_guard<std::mutex> lock(m);
  auto const found = names.insert(name ? name : "").first;
  return reinterpret_cast<objc_selector*>(const_cast<char*>(found->c_str()));
}

extern "C" void* NSClassFromString(void const*) { return nullptr; }

extern "C" int sysctl(int*, unsigned, void*, size_t*, void*, size_t) {
  errno = ENOSYS;
  return -1;
}

extern "C" int __srget(FILE* stream) { return getc(stream); }

extern "C" int32_t OSAtomicAdd32(int32_t amount, int32_t volatile* value) {
  return __atomic_add_fetch(value, amount, __ATOMIC_SEQ_CST);
}

extern "C" void objc_enumerationMutation(void*) {
  port::log::text("ostrel: коллекция изменена во время перебора\n");
  std::abort();
}

extern "C" void __Unwind_SjLj_Resume(void*) {
  port::log::text("ostrel: исключение при раскрутке SjLj — на PC не поддерживается\n");
  std::abort();
}

extern "C" void __Unwind_SjLj_Register(void*) {}
extern "C" void __Unwind_SjLj_Unregister(void*) {}
