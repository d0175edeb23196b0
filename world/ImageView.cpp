/*
 * Attaching a lent image device makes it the view's target and enables the view; detaching, which
 * the destructor also does, clears the target only if it is still that device, and never deletes
 * the device.
 */
#include "world/ImageView.h"

#include "render/ImageGlRenderer.h"

namespace kestrane {

ImageView::~ImageView() { detachImageDevice(); }

bool ImageView::IsKindOf(ClassCode code) const {
  return code == kClassImageView || View::IsKindOf(code);
}

void ImageView::attachImageDevice(ImageGlRenderer* device) {
  mImageDevice = device;
  mTarget = device;
  if (device != nullptr) {
    Enable();
  } else {
    Disable();
  }
}

ImageGlRenderer* ImageView::detachImageDevice() {
  ImageGlRenderer* device = mImageDevice;
  if (device != nullptr && mTarget == device) mTarget = nullptr;
  mImageDevice = nullptr;
  Disable();
  return device;
}

}  // namespace kestrane
