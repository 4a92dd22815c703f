#pragma once
// The game's music picker: its picker object knows it as its manager; the desktop shows no picker.
#include "audio/OwnMusic.h"

class MediaPicker {
 public:
  MediaPicker() : impl_(MediaPickerImpl::alloc()->initWithManager(this)) {}
  MediaPicker(MediaPicker const&) = delete;
  MediaPicker& operator=(MediaPicker const&) = delete;
  MediaPickerImpl* getImpl() const { return impl_; }

 private:
  MediaPickerImpl* impl_;  // kept by the audio layer's record
};
