#pragma once
// The game's photo picker: picks a picture from, and saves pictures to, the photo album through
// its "PhotoPickerImpl" object. The desktop has no album to pick from: a pick ends without one.
#include <atomic>

#include "apple/objc/Runtime.h"

class PhotoPicker;
namespace midp {
class Image;
}  // namespace midp

// The picker's message-runtime object ("PhotoPickerImpl"): answers "show", "hide" and the save
// completion "image:didFinishSavingWithError:contextInfo:".
class PhotoPickerImpl : public port::objc::Object {
 public:
  static PhotoPickerImpl* alloc();
  PhotoPickerImpl* initWithManager(PhotoPicker* manager);
  PhotoPicker* manager() const { return manager_.load(); }
  ~PhotoPickerImpl() = default;

 private:
  PhotoPickerImpl();
  std::atomic<PhotoPicker*> manager_{nullptr};  // not counted: the manager owns this object
};

class PhotoPicker {
 public:
  PhotoPicker();
  ~PhotoPicker();
  PhotoPicker(PhotoPicker const&) = delete;
  PhotoPicker& operator=(PhotoPicker const&) = delete;

  // Starts a pick ("show"); the answer comes later on the main thread.
  void show();
  // Writes the picture to the user's photo album (a PNG in the XDG pictures folder); the save-done
  // and save-failed flags follow on the main thread. A null or empty image fails the same way.
  void savePhoto(midp::Image* image);
  // The pick ended without a picture.
  void photoCancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }
  PhotoPickerImpl* getImpl() const { return impl_; }

  // Set by the completion of a picture save.
  void setSaveDone(bool done) { saveDone_.store(done); }
  void setSaveFailed(bool failed) { saveFailed_.store(failed); }
  bool isSaveDone() const { return saveDone_.load(); }
  bool isSaveFailed() const { return saveFailed_.load(); }

 private:
  PhotoPickerImpl* impl_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> saveDone_{false};
  std::atomic<bool> saveFailed_{false};
};
