// ImageView: the render manager's own view (kind 220) that renders generated
// pictures on demand. It draws into a 1 x 1 image device that the render
// manager lends it and resizes as the picture needs; the engine clock never
// redraws it.
#pragma once

#include "world/RenderManager.h"
#include "world/View.h"

namespace kestrane {

class ImageGlRenderer;

class ImageView : public View {
 public:
  ImageView() = default;
  ~ImageView() override;

  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassImageView; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  [[nodiscard]] bool IsImageView() const override { return true; }

  // The device becomes the view's target and the view is enabled.
  void attachImageDevice(ImageGlRenderer* device);
  // The view is disabled and lets the device go; answers it (null: none).
  ImageGlRenderer* detachImageDevice();
  [[nodiscard]] ImageGlRenderer* imageDevice() const { return mImageDevice; }

 private:
  ImageGlRenderer* mImageDevice = nullptr;  // lent by the render manager
};

}  // namespace kestrane
