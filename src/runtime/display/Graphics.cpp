#include "runtime/display/Graphics.h"

#include <algorithm>

#include "runtime/display/Font.h"
#include "runtime/display/Image.h"

namespace midp {

Graphics::Graphics() : font(Font::getDefaultFont()) { INCREF(font); }

Graphics::~Graphics() { DECREF(font); }

Class* Graphics::getClass() const { return new GraphicsClass(); }

void Graphics::setClip(int x, int y, int w, int h) {
  clip_[0] = x;
  clip_[1] = y;
  clip_[2] = w;
  clip_[3] = h;
}

void Graphics::clipRect(int x, int y, int w, int h) {
  int const left = std::max(getClipX(), x), right = std::min(getClipX() + getClipWidth(), x + w);
  int const top = std::max(getClipY(), y), bottom = std::min(getClipY() + getClipHeight(), y + h);
  setClip(left, top, right - left, bottom - top);
}

void Graphics::setColor(int r, int g, int b, int a) {
  red = r & 255;
  green = g & 255;
  blue = b & 255;
  alpha = a & 255;
}

void Graphics::drawImage(Image const* image, int x, int y, int anchor) {
  if (image == nullptr) return;
  drawRegion(image, 0, 0, image->getWidth(), image->getHeight(), 0, x, y, anchor);
}

void Graphics::setFont(Font* f) {
  Font* next = f != nullptr ? f : Font::getDefaultFont();
  INCREF(next);
  DECREF(font);
  font = next;
}

}  // namespace midp
