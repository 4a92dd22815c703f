// The loading pages file (a page count, then page records of text and picture elements), read as
// the engine reads it and each page measured and drawn into a small picture.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/ui/LoadingScreen.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  midp::array<signed char> bytes(static_cast<int>(size));
  if (size > 0) std::memcpy(&bytes[0], data, size);
  midp::ReferenceCountedPointer<midp::InputStream> file(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  auto pages = UI::LoadingScreen::readPages(*in);
  midp::ReferenceCountedPointer<midp::Image> image(midp::Image::createImage(16, 16));
  midp::ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
  for (auto const& page : pages) {
    for (int i = 0; i < page->getElementCount(); ++i) (void)page->getElement(i)->getHeight();
    page->render(g, 0, 0);
  }
  return 0;
}
