#pragma once
// Runtime strings to and from UTF-8 for the game's own code.
#include <string>

#include "apple/cf/CFString.h"
#include "runtime/lang/String.h"

// A new runtime string (count 0) holding the text.
inline midp::String* newGameString(std::string const& utf8) {
  return new midp::String(static_cast<__CFString const*>(port::cf::makeString(utf8)));
}

inline std::string gameStringUtf8(midp::String const* s) {
  return s != nullptr ? port::cf::utf8(s->getCFString()) : std::string();
}
