#pragma once
// Every key the program keeps in the settings store, with the default its
// reader uses (nullptr: the reader keeps its built-in behaviour when absent).

#include <cstddef>

namespace port::platform::settings {

struct KeyInfo {
  const char* key;
  const char* owner;
  const char* fallback;
};

// All keys, in the order of the table the store documents.
const KeyInfo* knownKeys(size_t* count);
// The entry for key, or null when the program does not use that key.
const KeyInfo* keyInfo(const char* key);

}  // namespace port::platform::settings
