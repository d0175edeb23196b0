/*
 * Acts as a renderer that logs calls and answers queries from small tables instead of drawing.
 * recordCall takes a call's name and its flattened arguments, appends them to the log, applies the
 * effect on switches or stored sizes, and then looks up the answer. The appendArgument overloads
 * produce the flat number lists, and countOf and callNames read the log back. Names are matched as
 * text, so the strings in the tables have to equal the recorded ones letter for letter.
 */
#include "render/RecordingRenderer.h"

#include "core/ResultCode.h"

#include <cstring>

namespace kestrane {

namespace {

struct SwitchRow {
  const char* enable;
  const char* disable;
  const char* query;
  bool initial;  // as after the renderer's state initialisation
};

// A switch is kept under its query name, which both the enabling and the disabling call write to.
// BindTexture counts as enabling whatever texture name it is given.
constexpr SwitchRow kSwitches[] = {
    {"EnableLighting", "DisableLighting", "IsLightingEnabled", false},
    {"EnableSmoothShading", "DisableSmoothShading", "IsSmoothShading", true},
    {"EnableLineSmoothing", "DisableLineSmoothing", "IsLineSmoothingEnabled", false},
    {"EnablePointSmoothing", "DisablePointSmoothing", "IsPointSmoothingEnabled", false},
    {"EnableBlending", "DisableBlending", "IsBlendingEnabled", false},
    {"EnableBackFaceCulling", "DisableBackFaceCulling", "IsBackFaceCullingEnabled", false},
    {"EnableColorMaterial", "DisableColorMaterial", "IsColorMaterialEnabled", true},
    {"EnableColorWrite", "DisableColorWrite", "IsColorWriteEnabled", true},
    {"EnableDepthWrite", "DisableDepthWrite", "IsDepthWriteEnabled", true},
    {"EnableDepthTest", "DisableDepthTest", "IsDepthTestEnabled", true},
    {"EnableScissorTest", "DisableScissorTest", "IsScissorTestEnabled", true},
    {"BindTexture", "UnbindTexture", "IsTextureBound", false},
};

// Lists and textures draw on one shared counter, so a texture made right after a list gets the
// next number up.
constexpr const char* kNamedObjects[] = {"CreateDisplayList", "CreateDisplayList2", "CreateTexture",
                                         "CreateTexture2",    "CreateBgrTexture",   "CreateBgrTexture2"};

constexpr const char* kResultCodeOperations[] = {"MakeCurrent", "ReleaseCurrent", "Resize",
                                                 "PushMatrix", "PopMatrix"};

bool isOneOf(const char* name, const char* const* list, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (std::strcmp(name, list[i]) == 0) return true;
  }
  return false;
}

}  // namespace

RecordingRenderer::RecordingRenderer() {
  for (const SwitchRow& row : kSwitches) mSwitches[row.query] = row.initial;
  mAnswers["GetPointSize"] = 1.0;
  mAnswers["GetLineWidth"] = 1.0;
  mAnswers["GetMaxLights"] = 8.0;
  mAnswers["HitTest"] = 1.0;
}

// The first match gives the answer: mAnswers, the switches, a new object name, kOk, then 0. An
// mAnswers entry under a switch's query name would therefore hide the switch. After
// EnableLighting, IsLightingEnabled gives 1.0.
double RecordingRenderer::recordCall(const char* name, std::vector<double> arguments) {
  // Copied rather than moved, because the size setters below still read the arguments.
  mCalls.push_back({name, arguments});
  for (const SwitchRow& row : kSwitches) {
    if (std::strcmp(name, row.enable) == 0) mSwitches[row.query] = true;
    if (std::strcmp(name, row.disable) == 0) mSwitches[row.query] = false;
  }
  // A recorded 2.5 becomes the next GetPointSize answer. Without an argument, at throws
  // std::out_of_range, with the call already in the log.
  if (std::strcmp(name, "SetPointSize") == 0) mAnswers["GetPointSize"] = arguments.at(0);
  if (std::strcmp(name, "SetLineWidth") == 0) mAnswers["GetLineWidth"] = arguments.at(0);

  auto answer = mAnswers.find(name);
  if (answer != mAnswers.end()) return answer->second;
  auto state = mSwitches.find(name);
  if (state != mSwitches.end()) return state->second ? 1.0 : 0.0;
  if (isOneOf(name, kNamedObjects, std::size(kNamedObjects))) return mNextName++;
  if (isOneOf(name, kResultCodeOperations, std::size(kResultCodeOperations))) return kOk;
  return 0.0;
}

int RecordingRenderer::countOf(const std::string& name) const {
  int n = 0;
  for (const RecordedCall& call : mCalls) n += call.name == name ? 1 : 0;
  return n;
}

// Copies the names in call order with repeats kept, so later calls do not change a list already
// taken.
std::vector<std::string> RecordingRenderer::callNames() const {
  std::vector<std::string> names;
  names.reserve(mCalls.size());
  for (const RecordedCall& call : mCalls) names.push_back(call.name);
  return names;
}

void RecordingRenderer::appendArgument(std::vector<double>* out, const Vector3& v) {
  out->insert(out->end(), {v.x, v.y, v.z});
}

void RecordingRenderer::appendArgument(std::vector<double>* out, const RgbaColor& v) {
  out->insert(out->end(), {v.r, v.g, v.b, v.a});
}

void RecordingRenderer::appendArgument(std::vector<double>* out, const Matrix4& v) {
  out->insert(out->end(), std::begin(v.m), std::end(v.m));
}

void RecordingRenderer::appendArgument(std::vector<double>* out, const PixelRect& v) {
  out->insert(out->end(), {double(v.left), double(v.top), double(v.right), double(v.bottom)});
}

// The order is three flags as 1 or 0, position, direction, five numbers, then three colours. In an
// empty list the position starts at index 3; moving a field shifts the indices of what follows it
// for a reader of the log.
void RecordingRenderer::appendArgument(std::vector<double>* out, const LightRecord& v) {
  out->insert(out->end(), {v.directional ? 1.0 : 0.0, v.positional ? 1.0 : 0.0, v.spot ? 1.0 : 0.0});
  appendArgument(out, v.position);
  appendArgument(out, v.direction);
  out->insert(out->end(), {v.constantAttenuation, v.linearAttenuation, v.quadraticAttenuation,
                           v.coneAngle, v.exponent});
  appendArgument(out, v.ambient);
  appendArgument(out, v.diffuse);
  appendArgument(out, v.specular);
}

}  // namespace kestrane
