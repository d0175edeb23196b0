// View: the two-dimensional overlays drawn over a frame — the statistics
// line, the camera label with the axis tripod, the loading line, the
// ray-tracing progress bar and the selection trigger's rubber band.
#include "world/View.h"

#include "world/RootClockNode.h"
#include "world/Universe.h"

#include "animation/SelectionTrigger.h"
#include "raytracer/RayTracer.h"
#include "render/HelperGeometry.h"
#include "render/TextRasterizer.h"
#include "scene/Camera.h"
#include "scene/Transform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kestrane {

namespace {

// The build's own stamp at the end of the statistics line.
constexpr const char kBuildStamp[] = " [Build: v4.5.0.0, " __DATE__ ", " __TIME__ "]";

// Overlay layers of the text, the label box and the lines.
constexpr int kLayerLabelBox = 1;
constexpr int kLayerText = 2;
constexpr int kLayerLines = 3;

// A bounded text in a fixed buffer, printed in the C locale whatever the
// process locale is.
class LineWriter {
 public:
  // Writes the terminator at once, so the buffer reads as an empty text before the first append;
  // the buffer must therefore hold at least one byte.
  LineWriter(char* buffer, std::size_t size) : mBuffer(buffer), mSize(size) { mBuffer[0] = '\0'; }

  void append(const char* text) {
    // One byte stays reserved for the terminator, so text that does not fit is cut silently: a
    // 64-byte buffer takes at most 63 characters.
    for (; *text != '\0' && mLength + 1 < mSize; ++text) mBuffer[mLength++] = *text;
    mBuffer[mLength] = '\0';
  }
  // "%<width>.<decimals>f".
  void appendFixed(double value, int width, int decimals) {
    char digits[400];
    // The range ends one byte early because to_chars writes no terminator; the one set below
    // always has room. On an error the number is left out altogether.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits - 1, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return;
    *end = '\0';
    // Pads on the left: 7.5 with width 5 and two decimals prints as "7.50", so one space goes
    // first. A longer number such as 123.46 gets no padding and is not cut.
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) append(" ");
    append(digits);
  }

 private:
  char* mBuffer;
  std::size_t mSize;
  std::size_t mLength = 0;
};

// Each bound belongs to the better grade: 14.0 gives "A" while 13.9 gives "B". The tests rise in
// order, so the first one that holds decides.
const char* gradeOf(float rate) {
  if (rate < 0.1f) return "?";
  if (rate < 4.0f) return "F";
  if (rate < 6.0f) return "D";
  if (rate < 10.0f) return "C";
  if (rate < 14.0f) return "B";
  if (rate < 17.5f) return "A";
  return "A+";
}

const char* builtInCameraName(int kind) {
  switch (kind) {
    case 0:
      return "Top";
    case 1:
      return "Front";
    case 2:
      return "Right";
    case 3:
      return "Perspective";
    default:
      return "Unknown";
  }
}

// Blue is not looked at: yellow (1, 1, 0) counts as light, magenta (1, 0, 1) does not.
bool lightBackground(const RgbaColor& background) { return background.r > 0.7f && background.g > 0.7f; }

const RgbaColor kInactiveGold{0.8901961f, 0.7254902f, 0.13725491f, 1.0f};

}  // namespace

// --- the overlays of a frame -----------------------------------------------------------------------

void View::OnObjectChanged(RenderContext& context) {
  // The statistics, label, tripod and loading helpers use the target and the camera without
  // testing them again, so this guard is their precondition.
  if (mTarget == nullptr || mCamera == nullptr) return;
  const std::uint32_t flags = context.renderFlags;
  // The answer is kept in a local so that the scissor test comes back on at the end exactly when
  // it was switched off here.
  const bool scissorOff = mBinding == kBindingWindow && hasActiveRenderBox() &&
                          (context.frameFlag1 != 0 || (flags & kRenderFlagStatistics) != 0);
  if (scissorOff) mTarget->DisableScissorTest();
  if ((flags & kRenderFlagStatistics) != 0) drawStatisticsLine(context);
  // Same rule as showsHelpers: a built-in camera always qualifies, a user camera when frameFlag2
  // is set.
  if ((flags & kRenderFlagCameraLabel) != 0 && (!isUserCamera() || context.frameFlag2 != 0)) {
    drawCameraLabel();
    drawAxisTripod();
  }
  if ((flags & kRenderFlagLoading) != 0) drawLoadingLine();
  if (context.frameFlag2 == 0) drawRubberBand(context);
  if (scissorOff) mTarget->EnableScissorTest();
}

// --- statistics ------------------------------------------------------------------------------------

void View::composeStatistics(const RenderContext& context, StatisticsText* out) const {
  // The view's own clock wins over the universe's root clock; with neither, the time reads 0.
  const RootClockNode* clock = mClockNode;
  if (clock == nullptr && mUniverse != nullptr) clock = mUniverse->GetRootClock();
  const float rate = GetMeasuredFrameRate();
  const float time = clock != nullptr ? clock->value() : 0.0f;
  // A period of 0.04 s gives a target of 25 frames per second. Zero or negative periods give 0
  // instead of a division.
  const float target = mFramePeriod > 0.0f ? 1.0f / mFramePeriod : 0.0f;
  // Frames with frameFlag2 clear are graded in any case, the others while the clock runs. An
  // ungraded line shows "__" and "__.__" in place of grade and rate.
  out->graded = context.frameFlag2 == 0 || (clock != nullptr && clock->isRunning());
  out->grade = out->graded ? gradeOf(rate) : "__";

  LineWriter line(out->text, sizeof out->text);
  line.append("[Time: ");
  line.appendFixed(time, 5, 2);
  line.append(" s] [Rate: ");
  if (out->graded && rate > 0.1f) {
    line.appendFixed(rate, 5, 2);
  } else {
    line.append("__.__");
  }
  line.append(" fps] [Target: ");
  line.appendFixed(target, 5, 2);
  line.append(" fps] [Grade: ");
  line.append(out->grade);
  line.append("]");
  line.append(mTarget != nullptr && mTarget->IsHardwareAccelerated() ? " [HW]" : " [SW]");
  line.append(kBuildStamp);

  if (out->graded) {
    // The colour bounds are also grade bounds: below 6 ("?", F and D) red, below 14 (C and B)
    // yellow, from there on (A and A+) green.
    if (rate < 6.0f) {
      out->color = RgbaColor(0.8f, 0.0f, 0.0f, 1.0f);
    } else if (rate < 14.0f) {
      out->color = RgbaColor(0.8f, 0.8f, 0.0f, 1.0f);
    } else {
      out->color = RgbaColor(0.0f, 0.8f, 0.0f, 1.0f);
    }
  } else if (mActiveView) {
    // Without a grade the colour tells whether this is the active view.
    out->color = RgbaColor(0.74509805f, 0.90588236f, 0.14117648f, 1.0f);
  } else {
    out->color = kInactiveGold;
  }
}

void View::drawStatisticsLine(const RenderContext& context) {
  if (mStatisticsLine == nullptr) return;
  StatisticsText statistics;
  composeStatistics(context, &statistics);
  // A negative result means that the raster could not be made for this text, so nothing is drawn.
  if (mStatisticsLine->SetText(statistics.text) < 0) return;
  mTarget->SetColor(statistics.color);
  DrawTextBitmapOnLayer(*mTarget, mStatisticsLine.get(), -0.95f, -0.95f, kLayerText);
}

// --- camera label and axis tripod ------------------------------------------------------------------

const char* View::cameraLabelText() const {
  // An empty answer makes drawCameraLabel return without drawing, which is what a user camera
  // without a name gets.
  if (mCamera == nullptr) return "";
  if (isUserCamera()) return mCamera->name() != nullptr ? mCamera->name() : "";
  return builtInCameraName(mCamera->viewKind());
}

void View::drawCameraLabel() {
  // Overlay coordinates run from -1 to 1 on both axes, so one pixel measures 1 / halfWidth across
  // and 1 / halfHeight up.
  const float halfWidth = static_cast<float>(mTarget->GetWidth()) * 0.5f;
  const float halfHeight = static_cast<float>(mTarget->GetHeight()) * 0.5f;
  if (!(halfWidth > 0.0f) || !(halfHeight > 0.0f)) return;
  const bool light = lightBackground(mCamera->GetBackgroundColor());
  const char* text = cameraLabelText();
  const std::size_t length = std::strlen(text);
  if (length == 0) return;

  // The raster is made again only for a new text.
  if (mCameraName == nullptr || std::strcmp(mCameraName.get(), text) != 0) {
    mCameraName = std::make_unique<char[]>(length + 1);
    std::memcpy(mCameraName.get(), text, length + 1);
    mCameraNameRaster = std::make_unique<TextRasterizer>();
    // A failed raster is dropped but the name stays, so the same text is not tried again in every
    // frame; a changed name starts a new attempt.
    if (mCameraNameRaster->RasterizeWithFont(3, text) < 0) mCameraNameRaster.reset();
  }
  const TextRasterizer* raster = mCameraNameRaster.get();
  if (raster == nullptr || raster->bits() == nullptr) return;

  const float rasterWidth = static_cast<float>(raster->width());
  const float rasterHeight = static_cast<float>(raster->height());
  // Half the average character width, used as side margin. A raster 80 pixels wide with 8
  // characters on an 800-pixel target gives 40 / (400 * 8) = 0.0125, which is 5 pixels.
  const float f = rasterWidth * 0.5f / (halfWidth * static_cast<float>(length));
  const float dy = 1.0f / halfHeight;
  RgbaColor textColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (mActiveView) {
    const RgbaColor box = light ? RgbaColor(0.44313726f, 0.7529412f, 0.96862745f, 0.75f)
                                : RgbaColor(1.0f, 0.89411765f, 0.4f, 0.75f);
    mTarget->EnableBlending();
    // The box hangs in the top left corner: raster width plus a margin on both sides, raster
    // height plus two pixels. In the example above it is 90 pixels wide.
    DrawOverlayRectangle(*mTarget, -1.0f, 1.0f - 2.0f * dy - dy * rasterHeight,
                         rasterWidth / halfWidth + 2.0f * f - 1.0f, 1.0f, kLayerLabelBox, true, true, box, box);
    mTarget->DisableBlending();
  } else if (!light) {
    // An inactive view has no box behind its label, so the text itself must stand out: gold on a
    // dark background, black on a light one.
    textColor = kInactiveGold;
  }
  mTarget->SetColor(textColor);
  DrawTextBitmapOnLayer(*mTarget, raster, f - 1.0f,
                        1.0f - dy - dy * (rasterHeight - static_cast<float>(raster->yOrigin())), kLayerText);
}

void View::drawAxisTripod() {
  const int width = mTarget->GetWidth();
  const int height = mTarget->GetHeight();
  if (width <= 0 || height <= 0) return;
  // 50 / width in a space two units wide is 25 pixels, the full length of an axis. Taking width
  // and height apart keeps the tripod undistorted on targets that are not square. Its origin lies
  // 37.5 pixels from the left and lower edges.
  const float ux = 50.0f / static_cast<float>(width);
  const float uy = 50.0f / static_cast<float>(height);
  const float originX = 1.5f * ux - 1.0f;
  const float originY = 1.5f * uy - 1.0f;
  static const RgbaColor kAxisColors[3] = {
      {1.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  const Transform* eye = mCamera->transform();
  for (int axis = 0; axis < 3; ++axis) {
    Vector3 world(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
    Vector3 mapped = world;
    // Turns the world axis into the camera's own frame; a camera without a transform shows the
    // axes unturned.
    if (eye != nullptr) eye->ParentToLocalDirection(world, &mapped);
    mapped.Normalize();
    // An axis pointing along the line of sight has no visible length.
    if (!(std::fabs(mapped.x) > 0.1f) && !(std::fabs(mapped.y) > 0.1f)) continue;
    // The depth part is dropped, so an axis leaning towards or away from the viewer gets shorter:
    // a mapped x of 0.5 spans 12.5 pixels across.
    const float dx = mapped.x * ux;
    const float dy = mapped.y * uy;
    DrawOverlayLine(*mTarget, originX, originY, originX + dx, originY + dy, kLayerLines, kAxisColors[axis]);
    if (mAxisLabels[axis] != nullptr) {
      mTarget->SetColor(kAxisColors[axis]);
      // The label sits a quarter of the axis length beyond its tip.
      DrawTextBitmapOnLayer(*mTarget, mAxisLabels[axis].get(), originX + 1.25f * dx, originY + 1.25f * dy,
                            kLayerText);
    }
  }
}

// --- loading line ----------------------------------------------------------------------------------

void View::drawLoadingLine() {
  if (mLoadingLine == nullptr) return;
  char text[64];
  LineWriter line(text, sizeof text);
  line.append("Loading ... ");
  // Turns the fraction into percent: 0.5 gives "50.0", and 1.0 gives "100.0", which exceeds the
  // width of 4 and is printed whole.
  line.appendFixed(static_cast<double>(mLoadingProgress) * 100.0, 4, 1);
  line.append(" %");
  if (mLoadingLine->SetText(text) < 0) return;
  RgbaColor color(0.6f, 0.6f, 0.6f, 1.0f);
  color.AdaptToBackground(mCamera->GetBackgroundColor());
  const int width = mTarget->GetWidth();
  const int height = mTarget->GetHeight();
  // Centres the line: a raster 100 pixels wide on an 800-pixel target starts at -0.125, 50 pixels
  // left of the middle. A target without width falls back to the middle itself.
  const float x = width != 0 ? -static_cast<float>(mLoadingLine->width()) / static_cast<float>(width) : 0.0f;
  const float y =
      height != 0 ? -0.9f - static_cast<float>(mLoadingLine->height()) / static_cast<float>(height) : -0.9f;
  mTarget->SetColor(color);
  DrawTextBitmapOnLayer(*mTarget, mLoadingLine.get(), x, y, kLayerText);
}

// --- progress bar ----------------------------------------------------------------------------------

bool View::progressBarLayout(int width, int height, float progress, ProgressBarLayout* out) {
  if (width <= 0 || height <= 0) return false;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Half the bar's width. A target 1000 pixels wide gives 0.3, a bar of 300 pixels; below 375
  // pixels the cap of 0.8 takes over and the bar fills 80 percent of the width.
  const float g = std::min(300.0f / w, 0.8f);
  const float l = 12.0f / h;
  // A unit of 12 / h is 6 pixels, and the bar spans 24 to 36 pixels above the lower edge. Targets
  // lower than 60 pixels get no bar.
  if (!(l <= 0.2f)) return false;
  const float marginX = 4.0f / w;
  const float marginY = 4.0f / h;
  *out = ProgressBarLayout();
  const float background[4] = {-g, 4.0f * l - 1.0f, g, 6.0f * l - 1.0f};
  std::copy(background, background + 4, out->background);
  out->hasDone = progress > 0.0f;
  if (out->hasDone) {
    // Corners run left, bottom, right, top. The fill starts two pixels inside the frame, and its
    // right end moves with the progress: at 0.5 it reaches the middle, x = 0.
    const float done[4] = {-g + marginX, 4.0f * l - 1.0f + marginY, -g + 2.0f * g * progress,
                           6.0f * l - 1.0f - marginY};
    std::copy(done, done + 4, out->done);
  }
  return true;
}

void View::DrawProgressBar(bool blended) {
  if (mTarget == nullptr) return;
  const RayTracer* tracer = rayTracer();
  if (tracer == nullptr || tracer->state() < 0) return;
  const float progress = tracer->GetProgress();
  // A finished trace shows no bar; the negated comparison also turns away a progress that is not a
  // number.
  if (!(progress < 1.0f)) return;
  ProgressBarLayout bar;
  if (!progressBarLayout(mTarget->GetWidth(), mTarget->GetHeight(), progress, &bar)) return;
  const RgbaColor outline(1.0f, 1.0f, 1.0f, 1.0f);
  const RgbaColor background = blended ? RgbaColor(0.0f, 0.0f, 0.0f, 0.2f) : RgbaColor(0.4f, 0.4f, 0.4f, 1.0f);
  const RgbaColor fill = blended ? RgbaColor(1.0f, 1.0f, 1.0f, 0.5f) : RgbaColor(0.6f, 0.6f, 0.6f, 1.0f);
  if (blended) mTarget->EnableBlending();
  // The bar must cover whatever depth the frame left behind. Without the depth test the drawing
  // order decides, so the background has to come before the fill.
  mTarget->DisableDepthTest();
  DrawOverlayRectangle(*mTarget, bar.background[0], bar.background[1], bar.background[2], bar.background[3],
                       kLayerLines, true, true, outline, background);
  if (bar.hasDone) {
    DrawOverlayRectangle(*mTarget, bar.done[0], bar.done[1], bar.done[2], bar.done[3], kLayerLines, true, true,
                         outline, fill);
  }
  mTarget->EnableDepthTest();
  if (blended) mTarget->DisableBlending();
}

// --- rubber band -----------------------------------------------------------------------------------

void View::drawRubberBand(RenderContext& context) {
  ObjectBase* object = mUniverse != nullptr ? mUniverse->GetSelectionTrigger() : nullptr;
  // The kind check has to come before the cast below, because the universe hands out a plain
  // ObjectBase.
  if (object == nullptr || !object->IsKindOf(kClassSelectionTrigger)) return;
  auto* trigger = static_cast<SelectionTrigger*>(object);
  if (trigger->isBandActive()) trigger->DrawRubberBand(context, *mTarget);
}

}  // namespace kestrane
