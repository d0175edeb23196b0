// TextShape: a shape whose mesh is one line of text. In mesh mode the
// glyph outlines of a system font (measured in em) are flattened, their
// holes bridged and triangulated into a flat text in the plane z = 0 or,
// extruded, a solid reaching toward -z. In screen mode the text is a 1-bit
// raster drawn at the projection of the holder or at a fixed place of the
// view. The outlines may travel in the stream (inline or as part 2) so that
// a machine without the font shows the same letters.
#pragma once

#include "core/OwnString.h"
#include "core/RgbaColor.h"
#include "core/Vector3.h"
#include "scene/FontOutline.h"
#include "scene/Shape.h"

#include <memory>
#include <vector>

namespace kestrane {

class TextRasterizer;

inline constexpr PropertyId kPropertyTextFace = 10313000;
inline constexpr PropertyId kPropertyTextStyle = 10313001;
inline constexpr PropertyId kPropertyTextPointSize = 10313002;
inline constexpr PropertyId kPropertyText = 10313003;
inline constexpr PropertyId kPropertyTextScreenMode = 10313004;
inline constexpr PropertyId kPropertyTextExtruded = 10313005;
inline constexpr PropertyId kPropertyTextQuality = 10313006;
inline constexpr PropertyId kPropertyTextAnchored = 10313007;
inline constexpr PropertyId kPropertyTextScreenDepth = 10313008;
inline constexpr PropertyId kPropertyTextScreenPosition = 10313009;
inline constexpr PropertyId kPropertyTextExtrusionDepth = 10313010;
inline constexpr PropertyId kPropertyTextKeepOutlines = 10313011;
inline constexpr PropertyId kPropertyTextLayer = 10313012;
inline constexpr PropertyId kPropertyTextColour = 10313013;
inline constexpr PropertyId kPropertyTextAlignment = 10313014;

class TextShape : public Shape {
 public:
  // Longest text and largest bitmap point size a page or a file may set.
  static constexpr int kMaxTextLength = 4096;
  static constexpr int kMaxPointSize = 1000;
  static constexpr float kDefaultTolerance = 13.0f;
  static constexpr float kMinTolerance = 0.5f;
  static constexpr float kFrontDepth = -0.99f;
  static constexpr float kBackDepth = 0.99f;

  TextShape();
  ~TextShape() override;

  // --- object operations ------------------------------------------------------------------
  [[nodiscard]] bool IsKindOf(ClassCode code) const override;
  [[nodiscard]] ClassCode TypeCode() const override { return kClassTextShape; }
  [[nodiscard]] TypedObject* Self() override { return this; }
  void CopyFrom(const ObjectBase& other) override;
  void SubstituteFrom(ObjectBase& other) override;
  void Detach() override;
  void DropDynamicProperties() override;
  [[nodiscard]] std::uint16_t BeginTag() const override { return 20282; }
  [[nodiscard]] std::uint16_t EndTag() const override { return 20283; }
  [[nodiscard]] bool IsPropertyWritable(PropertyId id) const override;
  [[nodiscard]] bool SecondPropertyTest(PropertyId id) const override;
  [[nodiscard]] DisplayUnitCode GetDisplayUnit(PropertyId id) const override;

  // --- geometry overrides -------------------------------------------------------------------
  void DrawOutline(SpatialNode* node, RenderContext& context, Renderer& renderer) override;
  [[nodiscard]] bool IsGenerated() const override { return !mScreenMode; }
  void ComputeBounds() override;
  void ClearMesh() override;
  void BuildMesh() override;

  // --- record ---------------------------------------------------------------------------------
  ResultCode WriteBody(BinaryStreamWriter& writer) override;
  // Every layout from 1.0.823 on; values take the setters' rules, a
  // non-finite float or a glyph count beyond the bytes left is kReadFailed.
  [[nodiscard]] ResultCode ReadBody(BinaryStreamReader& reader) override;
  ResultCode WritePartData(BinaryStreamWriter& writer, int part, bool* outStoreRaw) override;
  [[nodiscard]] ResultCode ReadPartData(BinaryStreamReader& reader, int part) override;

  // --- setters (the property rules) ------------------------------------------------------------
  void SetFace(const char* face);
  void SetStyle(int style);
  // kFailed, keeping the size, outside 1..kMaxPointSize.
  ResultCode SetPointSize(int points);
  // kFailed, keeping the text, beyond kMaxTextLength characters.
  ResultCode SetText(const char* text);
  void SetScreenMode(bool on) { mScreenMode = on; }
  void SetExtruded(bool on);
  // Quality 0..1 maps to a tolerance of 200.5..0.5 (1/2048 em).
  void SetQuality(float quality);
  [[nodiscard]] float GetQuality() const;
  void SetAnchored(bool on);
  // Ignored outside [-0.99, 0.99] or NaN.
  void SetScreenDepth(float depth);
  void SetScreenPosition(const Vector2& position);
  void SetExtrusionDepth(float depth);
  void SetKeepOutlines(bool on) { mKeepOutlines = on; }
  void SetLayer(int layer);
  void SetTextColour(const RgbaColor& colour) { mTextColour = colour; }
  void SetAlignment(int alignment);

  // --- fields ---------------------------------------------------------------------------------
  [[nodiscard]] const char* face() const { return mFace.textOrEmpty(); }
  [[nodiscard]] int style() const { return mStyle; }
  [[nodiscard]] const char* text() const { return mText.textOrEmpty(); }
  [[nodiscard]] int textLength() const { return mText.length(); }
  [[nodiscard]] bool screenMode() const { return mScreenMode; }
  [[nodiscard]] bool extruded() const { return mExtruded; }
  [[nodiscard]] float curveTolerance() const { return mTolerance; }
  [[nodiscard]] float extrusionDepth() const { return mExtrusionDepth; }
  [[nodiscard]] bool keepOutlines() const { return mKeepOutlines; }
  [[nodiscard]] bool outlinesWritten() const { return mOutlinesWritten; }
  [[nodiscard]] int glyphCount() const { return static_cast<int>(mGlyphs.size()); }
  [[nodiscard]] const OutlineContourSet* glyph(int i) const { return mGlyphs[static_cast<std::size_t>(i)].get(); }
  [[nodiscard]] int pointSize() const { return mPointSize; }
  [[nodiscard]] bool scaleWithView() const { return mScaleWithView; }
  [[nodiscard]] bool anchored() const { return mAnchored; }
  [[nodiscard]] float screenDepth() const { return mScreenDepth; }
  [[nodiscard]] int layer() const { return mLayer; }
  [[nodiscard]] const Vector2& screenPosition() const { return mScreenPosition; }
  [[nodiscard]] const RgbaColor& textColour() const { return mTextColour; }
  [[nodiscard]] int alignment() const { return mAlignment; }
  [[nodiscard]] const TextRasterizer* raster() const { return mRaster.get(); }

  // One outline set per byte of the text from the face (empty when no font).
  void BuildGlyphs();
  void RasterizeText();
  // Normalised view coordinates of the bitmap's origin.
  [[nodiscard]] Vector3 GetScreenAnchor();
  void DropGlyphs() { mGlyphs.clear(); }
  void DropRaster();

 protected:
  [[nodiscard]] const PropertyDescriptor* findProperty(PropertyId id) const override;

 private:
  static const PropertyDescriptor kProperties[];

  void buildTextMesh();
  void tessellate(const OutlineContourSet& flat, bool flip, Vector3* pen, int* vertex, int* triangle,
                  int* quad);
  ResultCode writeGlyphs(BinaryStreamWriter& writer) const;
  [[nodiscard]] ResultCode readGlyphs(BinaryStreamReader& reader);
  void copyTextFields(const TextShape& other);

  OwnString mFace;
  std::int32_t mStyle = 0;
  OwnString mText;
  bool mScreenMode = false;
  bool mExtruded = false;
  float mTolerance = kDefaultTolerance;
  float mExtrusionDepth = 0.5f;
  bool mKeepOutlines = false;
  bool mOutlinesWritten = false;
  std::vector<std::unique_ptr<OutlineContourSet>> mGlyphs;
  std::int32_t mPointSize = 8;
  std::int32_t mViewHeight = 0;
  bool mScaleWithView = true;
  bool mAnchored = true;
  float mScreenDepth = kFrontDepth;
  std::int32_t mLayer = 0;
  Vector2 mScreenPosition;
  RgbaColor mTextColour{1.0f, 1.0f, 1.0f, 1.0f};
  std::unique_ptr<TextRasterizer> mRaster;
  std::int32_t mAlignment = 0;
  // Corner scratch of the tessellation, kept between builds.
  std::vector<int> mCorners;
};

}  // namespace kestrane
