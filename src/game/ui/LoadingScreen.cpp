#include "game/ui/LoadingScreen.h"

#include "game/ResourceManager.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/stream/DataStream.h"

namespace UI {

namespace {

int lookup(midp::array<int> const& table, int index) {
  return index >= 0 && index < table.length ? table[index] : -1;
}

}  // namespace

void LoadingScreenElement::anchorPoint(int& px, int& py) const {
  px = x;
  py = y;
  if (anchor & 16)
    py += height >> 1;
  else if (anchor & 32)
    py += height;
  if (anchor & 2)
    px += width >> 1;
  else if (anchor & 4)
    px += width;
}

LoadingScreenImageElement::LoadingScreenImageElement(midp::DataInputStream& in) {
  in.readShort();
  imageId = lookup(ResourceManager::LOADING_IMAGE_LOOKUP, in.readShort());
  in.readShort();
  anchor = in.readShort();
  x = in.readInt();
  y = in.readInt();
  width = in.readInt();
  height = in.readInt();
}

void LoadingScreenImageElement::render(midp::Graphics* g) {
  if (g == nullptr) return;
  midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(imageId));
  if (!image || image->getWidth() <= 0) return;
  int px = 0, py = 0;
  anchorPoint(px, py);
  g->drawRegion(image, 0, 0, image->getWidth(), image->getHeight(), 0, px, py - height + 18, anchor);
}

LoadingScreenStringElement::LoadingScreenStringElement(midp::DataInputStream& in, int runningY) {
  stringId = lookup(ResourceManager::LOADING_STRING_LOOKUP, in.readShort());
  in.readShort();
  font = lookup(ResourceManager::LOADING_FONT_LOOKUP, in.readShort());
  anchor = in.readShort();
  for (int i = 0; i < 4; ++i) in.readInt();  // the file's box is replaced
  width = isCentered() ? 206 : 222;
  x = 25;
  y = runningY;
  text.wrapString(stringId, font, width);
  height = text.getWrappedTextHeight();
}

void LoadingScreenStringElement::render(midp::Graphics* g) {
  int px = 0, py = 0;
  anchorPoint(px, py);
  text.draw(g, px, py, anchor);
}

LoadingScreen::LoadingScreen(midp::DataInputStream& in) {
  colour_ = in.readByte();
  const int n = in.readInt();
  int y = 0;
  for (int i = 0; i < n && !in.eofExceptionThrown(); ++i) {
    const int kind = in.readUnsignedByte();
    if (kind == 0) {
      auto text = std::make_unique<LoadingScreenStringElement>(in, y);
      y += text->height;
      y += text->isCentered() ? 10 : text->usesLargeFont() ? 0 : 25;
      elements_.push_back(std::move(text));
    } else if (kind == 1) {
      auto picture = std::make_unique<LoadingScreenImageElement>(in);
      y += picture->height;
      elements_.push_back(std::move(picture));
    }
  }
  totalHeight_ = y;
}

void LoadingScreen::render(midp::Graphics* g, int a, int b) {
  (void)a, (void)b;
  if (g == nullptr) return;
  int background = BACKGROUND_TALL;
  if (totalHeight_ < SHORT) {
    height_ = SHORT;
    background = BACKGROUND_SHORT;
  }
  midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(background));
  if (image && image->getWidth() > 0)
    g->drawRegion(image, 0, 0, std::min(WIDTH, image->getWidth()), std::min(height_, image->getHeight()), 0, 0, 0,
                  midp::Graphics::LEFT | midp::Graphics::TOP);
  for (auto& e : elements_) e->render(g);
}

}  // namespace UI
