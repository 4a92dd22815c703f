#pragma once
// The pages shown while a chapter loads: texts and pictures on a 256-pixel-wide page, read from the
// game copy's loading pages file, one page record each.
#include <memory>
#include <vector>

#include "game/TextManager.h"

namespace midp {
class DataInputStream;
class Graphics;
}  // namespace midp

namespace UI {

class LoadingScreenElement {
 public:
  virtual ~LoadingScreenElement() = default;
  virtual void render(midp::Graphics* g) = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int anchor = 0;

 protected:
  // The box's point that the anchor names (halves by arithmetic shift).
  void anchorPoint(int& px, int& py) const;
};

class LoadingScreenImageElement : public LoadingScreenElement {
 public:
  explicit LoadingScreenImageElement(midp::DataInputStream& in);
  void render(midp::Graphics* g) override;
  int imageId = 0;
};

class LoadingScreenStringElement : public LoadingScreenElement {
 public:
  LoadingScreenStringElement(midp::DataInputStream& in, int y);
  void render(midp::Graphics* g) override;
  bool usesLargeFont() const { return font == 22 || font == 24 || font == 26; }
  bool isCentered() const { return (anchor & 2) != 0; }
  int stringId = 0, font = 0;
  WrappedString text;
};

class LoadingScreen {
 public:
  static constexpr int WIDTH = 256, TALL = 1024, SHORT = 512;
  static constexpr int BACKGROUND_TALL = 236, BACKGROUND_SHORT = 237;
  explicit LoadingScreen(midp::DataInputStream& in);
  int getTotalHeight() const { return totalHeight_; }
  int getColour() const { return colour_; }
  int getHeight() const { return height_; }
  int getElementCount() const { return static_cast<int>(elements_.size()); }
  LoadingScreenElement* getElement(int i) const { return elements_[static_cast<size_t>(i)].get(); }
  void render(midp::Graphics* g, int a, int b);

 private:
  int totalHeight_ = 0, colour_ = 0, height_ = TALL;
  std::vector<std::unique_ptr<LoadingScreenElement>> elements_;
};

}  // namespace UI
