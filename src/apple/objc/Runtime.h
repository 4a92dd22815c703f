#pragma once
// The small message runtime behind objc_msgSend: emulated objects with a class chain of selector
// tables, a registry of live objects, fallback responders and the abort on unanswered messages.
#include <cstdarg>
#include <map>
#include <string>
#include <string_view>

#include "apple/cf/CFBase.h"
#include "apple/cf/Object.h"
#include "apple/objc/MainThread.h"

struct objc_selector;

namespace port::objc {

struct Object;
struct Message;

// One implementation answers one selector; it returns one pointer-sized result (null for none).
using Method = void* (*)(Object* receiver, Message& message);

// Begins with the CF class descriptor so that CFRetain and CFRelease work on every object; the
// describe slot stays null.
struct Class : port::cf::Class {
  Class const* superclass;  // null only for the root
  // Written during static initialisation only; looked up by the selector text without a copy.
  std::map<std::string, Method, std::less<>> methods;
};

struct Message {
  void* receiver;
  char const* selector;
  va_list args;  // read in order by the implementation with va_arg
  void* stret;   // struct-return buffer, null except for objc_msgSend_stret
};

// Base of every emulated object: the CF header (class, atomic count of 1) and an entry in the live
// registry for as long as the object exists. Concrete objects extend it and name destroyAs<T> as
// their class's deleter.
struct Object : port::cf::Object {
  explicit Object(Class const* cls);
  ~Object();
  Object(Object const&) = delete;
  Object& operator=(Object const&) = delete;

  Class const* objcClass() const;
};

// Typed deleter for a class record: runs T's destructor and frees T's storage.
template <class T>
void destroyAs(port::cf::Object* object) {
  delete static_cast<T*>(object);
}

// The root class "NSObject": retain, release, autorelease, init and
// performSelectorOnMainThread:withObject:waitUntilDone:.
extern Class const NSObjectClass;

// Whether p is a live emulated object (false for null).
bool isObject(void const* p);

// A fallback for receivers that are not live objects or whose classes lack the selector; returns
// true when it handled the message and stored the result through its second argument.
using Responder = bool (*)(Message&, void**);
void addResponder(Responder responder);

void* sendv(void* receiver, char const* selector, va_list args, void* stret);
void* send(void* receiver, char const* selector, ...);

// Sends selector(arg) to receiver on the main thread; a live receiver is kept alive until then.
void perform(void* receiver, char const* selector, void* arg, bool wait);

}  // namespace port::objc

extern "C" {
void* objc_msgSend(void* receiver, char const* selector, ...);
void objc_msgSend_stret(void* result, void* receiver, char const* selector, ...);
}
