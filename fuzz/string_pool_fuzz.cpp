// A game strings file (a count, then that many strings with their lengths), read as the text
// manager reads each pool; every string kept is measured as the game does.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/TextManager.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::ReferenceCountedPointer<midp::InputStream> file(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  TextManager::Pool pool;
  TextManager::readStrings(*in, pool);
  for (auto const& s : pool) (void)s->length();
  return 0;
}
