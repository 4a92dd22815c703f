#pragma once
// A recording stand-in for the GL driver, installed through the lookup behind port::gfx::glProc.
// Every function handed out records its name and arguments; the lookup counts how often each name
// was asked for. Used where the real driver cannot show a behaviour (a missing function) or where
// the exact driver traffic is the thing under test.
#include "gfx/gl/gles.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace fakegl {

struct Call {
  std::string name;
  std::vector<std::uint64_t> args;
  bool operator==(const Call&) const = default;
};

struct Driver {
  std::map<std::string, port::gfx::GlFunction> functions;
  std::map<std::string, int> lookups;
  std::set<std::string> missing;
  std::vector<Call> calls;
};

inline Driver& driver() {
  static Driver d;
  return d;
}

template <class T>
std::uint64_t word(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<std::uintptr_t>(v);
  else if constexpr (std::is_same_v<T, float>)
    return std::bit_cast<std::uint32_t>(v);
  else
    return static_cast<std::uint64_t>(v);
}

// A value of type T that differs per argument position, so swapped arguments show.
template <class T>
T sample(int i) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(0x10000 + 0x100 * i));
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(0.25 + i);
  else
    return static_cast<T>(i + 2);
}

// What a fake answers: a value derived from the name, so that a result of the wrong function shows.
template <class R>
R resultFor(const std::string& name) {
  if constexpr (std::is_same_v<R, GLboolean>)
    return static_cast<R>(name.size() % 2);
  else
    return static_cast<R>(0x100 + name.size());
}

inline port::gfx::GlFunction lookup(const char* name) {
  Driver& d = driver();
  ++d.lookups[name];
  if (d.missing.count(name)) return nullptr;
  auto it = d.functions.find(name);
  return it == d.functions.end() ? nullptr : it->second;
}

inline void install() { port::gfx::setGlLookup(&lookup); }

// The fake for one function type, keyed by a tag (usually the entry point of the same name).
template <auto Key>
struct Fake;

template <class R, class... A, R (*Key)(A...)>
struct Fake<Key> {
  static inline std::string name;
  static R fn(A... a) {
    driver().calls.push_back({name, {word(a)...}});
    if constexpr (!std::is_void_v<R>) return resultFor<R>(name);
  }
  static void add(const char* n) {
    name = n;
    driver().functions[n] = reinterpret_cast<port::gfx::GlFunction>(&fn);
  }
};

// Adds a fake named after an entry point of the program, with the entry point's own type.
#define FAKEGL_ADD(entry) ::fakegl::Fake<&::entry>::add(#entry)

// Adds a hand-written function under a name.
template <class F>
void addFunction(const char* name, F* f) {
  driver().functions[name] = reinterpret_cast<port::gfx::GlFunction>(f);
}

inline std::vector<Call> takeCalls() {
  std::vector<Call> c;
  c.swap(driver().calls);
  return c;
}

}  // namespace fakegl
