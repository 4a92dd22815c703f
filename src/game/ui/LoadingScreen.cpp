#include "game/ui/LoadingScreen.h"

#include <algorithm>
#include <limits>

#include "game/ResourceManager.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/stream/DataStream.h"

namespace UI {

namespace {

// Tables indexed by the file's 16-bit values: an index they lack is −1.
int lookup(midp::array<int> const& table, int index) {
  return index >= 0 && index < table.length ? table[index] : -1;
}

constexpr int PAGE_BYTES = 5;     // colour and count
constexpr int ELEMENT_BYTES = 1;  // the least an element takes: its kind byte

int bytesLeft(midp::DataInputStream& in) { return std::max(0, in.available()); }

// Boxes and heights come from the file: sums saturate instead of overflowing.
int saturate(long long v) {
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

void applyAnchor(int& x, int& y, int w, int h, int anchor) {
  long long ax = x, ay = y;
  if (anchor & 16)
    ay += h >> 1;
  else if (anchor & 32)
    ay += h;
  if (anchor & 2)
    ax += w >> 1;
  else if (anchor & 4)
    ax += w;
  x = saturate(ax);
  y = saturate(ay);
}

LoadingScreenImageElement::LoadingScreenImageElement(midp::DataInputStream& in) {
  in.readShort();
  imageId_ = lookup(ResourceManager::LOADING_IMAGE_LOOKUP, in.readShort());
  in.readShort();
  anchor_ = in.readShort();
  x_ = in.readInt();
  y_ = in.readInt();
  width_ = in.readInt();
  height_ = in.readInt();
}

void LoadingScreenImageElement::render(midp::Graphics* g, int, int) {
  if (g == nullptr || imageId_ < 0) return;
  midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(imageId_));
  if (!image || image->getWidth() <= 0 || image->getHeight() <= 0) return;
  int px = x_, py = y_;
  applyAnchor(px, py, width_, height_, anchor_);
  g->drawRegion(image, 0, 0, image->getWidth(), image->getHeight(), 0, px, saturate(1LL * py - height_ + 18), anchor_);
}

LoadingScreenStringElement::LoadingScreenStringElement(midp::DataInputStream& in, int runningY) {
  stringId_ = lookup(ResourceManager::LOADING_STRING_LOOKUP, in.readShort());
  in.readShort();
  font_ = lookup(ResourceManager::LOADING_FONT_LOOKUP, in.readShort());
  anchor_ = in.readShort();
  for (int i = 0; i < 4; ++i) in.readInt();  // the file's box is replaced
  width_ = isCentered() ? 206 : 222;
  x_ = 25;
  y_ = runningY;
  if (stringId_ < 0 || font_ < 0) return;
  text_.wrapString(stringId_, font_, width_);
  height_ = text_.getWrappedTextHeight();
}

void LoadingScreenStringElement::render(midp::Graphics* g, int, int) {
  if (g == nullptr || stringId_ < 0 || font_ < 0) return;
  int px = x_, py = y_;
  applyAnchor(px, py, width_, height_, anchor_);
  text_.draw(g, px, py, anchor_);
}

LoadingScreen::LoadingScreen(midp::DataInputStream& in) : WindowElement(0, 0, WIDTH, TALL) { loadScreen(in); }

LoadingScreen::~LoadingScreen() {
  for (WindowElement* e : elements_) delete e;
}

void LoadingScreen::loadScreen(midp::DataInputStream& in) {
  colour_ = in.readByte();
  const int n = std::min(in.readInt(), bytesLeft(in) / ELEMENT_BYTES);
  int y = 0;
  for (int i = 0; i < n && !in.eofExceptionThrown(); ++i) {
    const int kind = in.readUnsignedByte();
    if (in.eofExceptionThrown()) break;
    if (kind == 0) {
      auto* text = new LoadingScreenStringElement(in, y);
      if (in.eofExceptionThrown() || text->getStringId() < 0 || text->getFont() < 0) {
        delete text;
        continue;
      }
      y = saturate(1LL * y + text->getHeight() + (text->isCentered() ? 10 : text->usesLargeFont() ? 0 : 25));
      elements_.push_back(text);
    } else if (kind == 1) {
      auto* picture = new LoadingScreenImageElement(in);
      if (in.eofExceptionThrown() || picture->getImageId() < 0) {
        delete picture;
        continue;
      }
      y = saturate(1LL * y + picture->getHeight());
      elements_.push_back(picture);
    }
  }
  totalHeight_ = y;
}

std::vector<std::unique_ptr<LoadingScreen>> LoadingScreen::readPages(midp::DataInputStream& in) {
  std::vector<std::unique_ptr<LoadingScreen>> pages;
  const int count = std::min(in.readInt(), bytesLeft(in) / PAGE_BYTES);
  for (int i = 0; i < count && !in.eofExceptionThrown(); ++i) {
    auto page = std::make_unique<LoadingScreen>(in);
    if (in.eofExceptionThrown()) break;
    pages.push_back(std::move(page));
  }
  return pages;
}

void LoadingScreen::render(midp::Graphics* g, int a, int b) {
  if (g == nullptr) return;
  int background = BACKGROUND_TALL;
  if (totalHeight_ < SHORT) {
    height_ = SHORT;
    background = BACKGROUND_SHORT;
  }
  midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(background));
  if (image && image->getWidth() > 0 && image->getHeight() > 0)
    g->drawRegion(image, 0, 0, std::min(width_, image->getWidth()), std::min(height_, image->getHeight()), 0, x_, y_,
                  midp::Graphics::LEFT | midp::Graphics::TOP);
  for (WindowElement* e : elements_) e->render(g, a, b);
}

}  // namespace UI
