#include "game/PhotoPicker.h"

#include "apple/uikittext/SavedPictures.h"
#include "runtime/display/Image.h"

namespace {

void* pickerShow(port::objc::Object* self, port::objc::Message&) {
  // The object stays alive until the main thread has answered the pick.
  CFRetain(self);
  port::objc::onMainThread(
      [self] {
        if (PhotoPicker* m = static_cast<PhotoPickerImpl*>(self)->manager()) m->photoCancel();
        CFRelease(self);
      },
      false);
  return nullptr;
}

void* pickerHide(port::objc::Object*, port::objc::Message&) { return nullptr; }

void* pickerSaved(port::objc::Object* self, port::objc::Message& m) {
  (void)va_arg(m.args, void*);  // the image
  void* error = va_arg(m.args, void*);
  if (PhotoPicker* manager = static_cast<PhotoPickerImpl*>(self)->manager()) {
    manager->setSaveFailed(error != nullptr);
    manager->setSaveDone(true);
  }
  return nullptr;
}

port::objc::Class const kPhotoPickerImpl{
    {"PhotoPickerImpl", &port::objc::destroyAs<PhotoPickerImpl>, nullptr},
    &port::objc::NSObjectClass,
    {{"show", &pickerShow},
     {"hide", &pickerHide},
     {"image:didFinishSavingWithError:contextInfo:", &pickerSaved}}};

}  // namespace

PhotoPickerImpl::PhotoPickerImpl() : port::objc::Object(&kPhotoPickerImpl) {}

PhotoPickerImpl* PhotoPickerImpl::alloc() { return new PhotoPickerImpl(); }

PhotoPickerImpl* PhotoPickerImpl::initWithManager(PhotoPicker* manager) {
  manager_.store(manager);
  return this;
}

PhotoPicker::PhotoPicker() : impl_(PhotoPickerImpl::alloc()->initWithManager(this)) {}

PhotoPicker::~PhotoPicker() {
  // A pick still answering on the main thread must not reach a manager that is gone.
  impl_->initWithManager(nullptr);
  CFRelease(impl_);
}

void PhotoPicker::show() { port::objc::send(impl_, "show"); }

void PhotoPicker::savePhoto(midp::Image* image) {
  saveDone_.store(false);
  saveFailed_.store(false);
  auto* phone = dynamic_cast<midp::ImageIPhone*>(image);
  UIImage* picture = UIImage::imageWithCGImage(phone ? phone->getCGImageRef() : nullptr);
  UIImageWriteToSavedPhotosAlbum(picture, impl_, "image:didFinishSavingWithError:contextInfo:", nullptr);
  if (picture) CFRelease(picture);
}
