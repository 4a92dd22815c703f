// Reads arbitrary bytes as a TrueType file's character map and looks a few codes up.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/FontTTF.h"
#include "runtime/stream/ByteArrayStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedPointer<midp::FontIPhoneCGTTF> ttf(midp::FontIPhoneCGTTF::createFromStream(in));
  if (ttf) {
    for (int code : {0, 0x41, 0x416, 0xFFFF}) ttf->charToGlyph(code);
  }
  return 0;
}
