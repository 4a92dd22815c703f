// The unlockable pictures' file (a count, then records of three table indexes and a badge count),
// read as the gallery reads it; every kept record must name entries of the tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/ui/UnlockableWindow.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::ReferenceCountedPointer<midp::InputStream> file(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  for (UI::UnlockableRecord const& r : UI::readUnlockables(*in))
    if (r.quadId < 0 || r.imageId < 0 || r.textId < 0) std::abort();
  return 0;
}
