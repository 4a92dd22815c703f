#pragma once
// UIKit images, for the one feature the game uses them for: saving a picture (a wallpaper) to the
// photo album, which here is a PNG file in the user's pictures folder.

#include <string>
#include <vector>

#include "apple/coregraphics/CoreGraphics.h"
#include "apple/objc/Runtime.h"

class NSData;

// Holds one retained Core Graphics image, which may be null.
class UIImage : public port::objc::Object {
 public:
  static UIImage* imageWithCGImage(CGImageRef image);
  static UIImage* alloc();
  // Reading images from data is not supported: releases the receiver and answers null.
  UIImage* initWithData(NSData* data);
  UIImage* autorelease() { return this; }
  // Not retained.
  CGImageRef CGImage() const { return image_; }

  explicit UIImage(CGImageRef image);
  ~UIImage();

 private:
  CGImageRef image_ = nullptr;
};

extern port::objc::Class const kUIImage;

// Writes the picture into the pictures folder, logs and toasts the result and, when target and
// selector are given, sends selector(image, error or null, context) to target on the main thread.
extern "C" void UIImageWriteToSavedPhotosAlbum(UIImage* image, void* target, char const* selector,
                                               void* context);

namespace port::uikit {

using ImageObject = UIImage;

// The shell's toast; without it a saved picture is only logged.
struct PictureToast {
  bool (*russian)();  // desktop texts in Russian
  void (*notify)(std::string const& title, std::string const& text, std::string const& icon, float seconds);
};
// Null goes back to no toast.
void setPictureToast(PictureToast const* toast);

// The folder pictures are saved in: the user's XDG pictures folder when it exists (XDG_PICTURES_DIR,
// else user-dirs.dirs), else HOME's "Pictures" folder when there is one, else HOME ("." when unset);
// then "Corvanta".
std::string picturesFolder();

// The PNG file of premultiplied R, G, B, A pixels (rows top first), un-premultiplied; empty when
// compression fails.
std::vector<unsigned char> encodePng(unsigned char const* pixels, int width, int height);

// The error string handed to completions of a failed save.
CFStringRef notSavedError();

}  // namespace port::uikit
