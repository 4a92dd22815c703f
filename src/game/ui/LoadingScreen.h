#pragma once
// The pages shown while a chapter loads: texts and pictures on a 256-pixel-wide page, read from the
// game copy's loading pages file, one page record each.
#include <memory>
#include <vector>

#include "game/TextManager.h"
#include "game/ui/WindowElement.h"

namespace midp {
class DataInputStream;
class Graphics;
}  // namespace midp

namespace UI {

// The box's point that the anchor names (halves by arithmetic shift).
void applyAnchor(int& x, int& y, int w, int h, int anchor);

// A picture of the copy, its box from the file.
class LoadingScreenImageElement : public WindowElement {
 public:
  explicit LoadingScreenImageElement(midp::DataInputStream& in);
  void render(midp::Graphics* g, int a, int b) override;
  // −1 when the file's index is outside the lookup table.
  int getImageId() const { return imageId_; }
  int getAnchor() const { return anchor_; }

 private:
  int imageId_ = -1, anchor_ = 0;
};

// A text wrapped to the page: the file's box is replaced by one 206 (centred) or 222 wide at x 25.
class LoadingScreenStringElement : public WindowElement {
 public:
  LoadingScreenStringElement(midp::DataInputStream& in, int y);
  void render(midp::Graphics* g, int a, int b) override;
  bool usesLargeFont() const { return font_ == 22 || font_ == 24 || font_ == 26; }
  bool isCentered() const { return (anchor_ & 2) != 0; }
  // −1 when the file's index is outside its lookup table.
  int getStringId() const { return stringId_; }
  int getFont() const { return font_; }
  int getAnchor() const { return anchor_; }
  WrappedString const& getText() const { return text_; }

 private:
  int stringId_ = -1, font_ = -1, anchor_ = 0;
  WrappedString text_;
};

class LoadingScreen : public WindowElement {
 public:
  static constexpr int WIDTH = 256, TALL = 1024, SHORT = 512;
  static constexpr int BACKGROUND_TALL = 236, BACKGROUND_SHORT = 237;
  // One page record. Elements whose table index is out of range are left out (their bytes are
  // read), and so is one the stream ends inside.
  explicit LoadingScreen(midp::DataInputStream& in);
  ~LoadingScreen() override;
  // The whole file: an int32 count, then that many page records, up to where the stream ends.
  // A count is never taken for more records than the bytes left could hold.
  static std::vector<std::unique_ptr<LoadingScreen>> readPages(midp::DataInputStream& in);

  int getTotalHeight() const { return totalHeight_; }
  int getColour() const { return colour_; }
  int getElementCount() const { return static_cast<int>(elements_.size()); }
  WindowElement* getElement(int i) const {
    return i >= 0 && i < getElementCount() ? elements_[static_cast<size_t>(i)] : nullptr;
  }
  // The background (237 and a height of 512 for a page under 512, else 236), then every element.
  void render(midp::Graphics* g, int a, int b) override;

 private:
  void loadScreen(midp::DataInputStream& in);
  int totalHeight_ = 0, colour_ = 0;
  std::vector<WindowElement*> elements_;
};

}  // namespace UI
