// The reader of the game's application settings record ("gamesett") on arbitrary bytes: a record
// it takes has a tutorial flag, and levels only inside 0 … 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/AppEngine.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::ReferenceCountedPointer<midp::InputStream> raw(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(raw));
  AppEngine::AppSettings s;
  const bool ok = AppEngine::readAppSettings(*in, &s);
  if (!ok && s.levels) std::abort();
  if (s.levels && !(s.music >= 0.0f && s.music <= 1.0f && s.effects >= 0.0f && s.effects <= 1.0f)) std::abort();
  if (ok && size < 2) std::abort();
  return 0;
}
