#include "apple/objc/Runtime.h"
#include "platform/log/Print.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace port::objc {
namespace {

std::mutex liveMutex;

std::unordered_set<void const*>& liveObjects() {
  static std::unordered_set<void const*> objects;
  return objects;
}

std::mutex responderMutex;

std::vector<Responder>& responders() {
  static std::vector<Responder> list;
  return list;
}

[[noreturn]] void unanswered(void* receiver, char const* selector) {
  char const* name = "?";
  if (isObject(receiver)) {
    Class const* cls = static_cast<Object*>(receiver)->objcClass();
    if (cls && cls->name) name = cls->name;
  }
  port::log::print("ostrel: не реализовано: -[%s %s]\n", name, selector ? selector : "");
  std::fflush(stderr);
  std::abort();
}

void* rootRetain(Object* self, Message&) { return CFRetain(self), self; }
void* rootRelease(Object* self, Message&) {
  CFRelease(self);
  return nullptr;
}
void* rootIdentity(Object* self, Message&) { return self; }
void* rootPerform(Object* self, Message& m) {
  char const* selector = va_arg(m.args, char const*);
  void* arg = va_arg(m.args, void*);
  int wait = va_arg(m.args, int);
  perform(self, selector, arg, wait != 0);
  return nullptr;
}

}  // namespace

Class const NSObjectClass{
    {"NSObject", &destroyAs<Object>, nullptr},
    nullptr,
    {
        {"retain", &rootRetain},
        {"release", &rootRelease},
        {"autorelease", &rootIdentity},
        {"init", &rootIdentity},
        {"performSelectorOnMainThread:withObject:waitUntilDone:", &rootPerform},
    },
};

Object::Object(Class const* cls) : port::cf::Object(cls) {
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().insert(this);
}

Object::~Object() {
  std::lock_guard<std::mutex> lock(liveMutex);
  liveObjects().erase(this);
}

Class const* Object::objcClass() const { return static_cast<Class const*>(cls); }

bool isObject(void const* p) {
  if (!p) return false;
  std::lock_guard<std::mutex> lock(liveMutex);
  return liveObjects().count(p) != 0;
}

void addResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(responderMutex);
  responders().push_back(responder);
}

void* sendv(void* receiver, char const* selector, va_list args, void* stret) {
  if (!receiver) return nullptr;
  Message message{receiver, selector, {}, stret};
  va_copy(message.args, args);
  std::string_view const key = selector ? selector : "";
  if (isObject(receiver)) {
    auto* object = static_cast<Object*>(receiver);
    for (Class const* cls = object->objcClass(); cls; cls = cls->superclass) {
      auto found = cls->methods.find(key);
      if (found != cls->methods.end()) {
        void* result = found->second(object, message);
        va_end(message.args);
        return result;
      }
    }
  }
  std::vector<Responder> list;
  {
    std::lock_guard<std::mutex> lock(responderMutex);
    list = responders();
  }
  for (Responder responder : list) {
    void* result = nullptr;
    // Each responder reads the arguments from the start.
    va_list fresh;
    va_copy(fresh, args);
    va_end(message.args);
    va_copy(message.args, fresh);
    va_end(fresh);
    if (responder(message, &result)) {
      va_end(message.args);
      return result;
    }
  }
  va_end(message.args);
  unanswered(receiver, selector);
}

void* send(void* receiver, char const* selector, ...) {
  va_list args;
  va_start(args, selector);
  void* result = sendv(receiver, selector, args, nullptr);
  va_end(args);
  return result;
}

void perform(void* receiver, char const* selector, void* arg, bool wait) {
  bool const retained = isObject(receiver);
  if (retained) CFRetain(receiver);
  // The selector text is copied: a posted item may outlive the caller's buffer.
  onMainThread(
      [receiver, name = std::string(selector ? selector : ""), arg, retained] {
        send(receiver, name.c_str(), arg);
        if (retained) CFRelease(receiver);
      },
      wait);
}

}  // namespace port::objc

extern "C" void* objc_msgSend(void* receiver, char const* selector, ...) {
  va_list args;
  va_start(args, selector);
  void* result = port::objc::sendv(receiver, selector, args, nullptr);
  va_end(args);
  return result;
}

extern "C" void objc_msgSend_stret(void* result, void* receiver, char const* selector, ...) {
  if (!receiver) return;
  va_list args;
  va_start(args, selector);
  port::objc::sendv(receiver, selector, args, result);
  va_end(args);
}
