/*
 * Runs OpenGL selection on a 1 x 1 memory device and turns the names in hit records back into
 * objects. After Create and SetPickSize, a pick goes through BeginSelection, LoadPickMatrix, the
 * drawing with names on the stack, and EndSelection; objectForName then resolves the names.
 * Clearing and presenting do nothing, and texture creation answers -1.
 */
#include "render/PickingGlRenderer.h"

#include "core/ResultCode.h"
#include "render/GlPixelFormat.h"
#include "render/GlRendererCalls.h"

namespace kestrane {

PickingGlRenderer::~PickingGlRenderer() {
  if (mCreated) Release();
}

// mCreated is set last, so a failing step has to call Release itself; the destructor skips an
// object that was not fully created.
int PickingGlRenderer::Create(GlRenderer* partner) {
  if (mCreated) Release();
  mDevice = platform::CurrentRenderContextService().CreateMemoryDevice(1, 1);
  if (!mDevice || !SetupPixelFormat(mDevice.get(), false, false, kAccumEither)) {
    Release();
    return kFailed;
  }
  ShareLists(partner);
  if (!createContext()) {
    Release();
    return kFailed;
  }
  const int made = MakeCurrent();
  if (made != kOk) {
    Release();
    return made;
  }
  setSize(1, 1);
  InitGLState();
  mCreated = true;
  return kOk;
}

void PickingGlRenderer::Release() {
  releaseContext();
  mCreated = false;
}

void PickingGlRenderer::Clear(const PixelRect*, bool) {}
void PickingGlRenderer::EndFrame(bool) { glCall(glFinish); }
void PickingGlRenderer::Finish() { glCall(glFinish); }
void PickingGlRenderer::Present() {}

int PickingGlRenderer::CreateTexture(int, int, const unsigned char*, int, int, bool) { return -1; }
int PickingGlRenderer::CreateTexture2(int, int, const unsigned char*, int, int, bool) { return -1; }
int PickingGlRenderer::CreateBgrTexture(int, int, const unsigned char*) { return -1; }
int PickingGlRenderer::CreateBgrTexture2(int, int, const unsigned char*) { return -1; }
void PickingGlRenderer::BindTexture(int) {}

void PickingGlRenderer::GetViewport(PixelRect* outRect) {
  if (outRect) *outRect = {0, 0, mPickWidth, mPickHeight};
}

int PickingGlRenderer::Resize(int, int) { return kFailed; }

void PickingGlRenderer::LoadName(unsigned int name) { glCall(glLoadName, name); }
void PickingGlRenderer::PushName(unsigned int name) { glCall(glPushName, name); }
void PickingGlRenderer::PopName() { glCall(glPopName); }

void PickingGlRenderer::SetPickSize(int width, int height) {
  mPickWidth = width;
  mPickHeight = height;
}

// The buffer has to stay alive until EndSelection, as OpenGL writes the hits into it.
// glSelectBuffer must come before selection mode is entered and glInitNames after, because it is
// ignored in render mode. The stack is then empty, so PushName has to come before the first
// LoadName.
void PickingGlRenderer::BeginSelection(int bufferSize, std::uint32_t* buffer) {
  if (bufferSize < 1 || !buffer) return;
  glCall(glSelectBuffer, bufferSize, static_cast<GLuint*>(buffer));
  glCall(glRenderMode, GL_SELECT);
  glCall(glInitNames);
}

int PickingGlRenderer::EndSelection() { return glCall(glRenderMode, GL_RENDER); }

// gluPickMatrix multiplies onto the current matrix, so this has to come before the projection is
// multiplied in.
void PickingGlRenderer::LoadPickMatrix(double x, double y, double width, double height, const int viewport[4]) {
  if (!viewport) return;
  GLint v[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  glCall(gluPickMatrix, x, y, width, height, v);
  readBackCurrentMatrix();
}

// A name is the object's index in mNamedObjects plus 1: the third new object gets 3 and sits at
// index 2. The table holds addresses without owning them, so clear it before an address can be
// reused for another object.
std::uint32_t PickingGlRenderer::nameForObject(const void* object) {
  auto it = mNames.find(object);
  if (it != mNames.end()) return it->second;
  mNamedObjects.push_back(object);
  const auto name = static_cast<std::uint32_t>(mNamedObjects.size());
  mNames.emplace(object, name);
  return name;
}

const void* PickingGlRenderer::objectForName(std::uint32_t name) const {
  if (name == 0 || name > mNamedObjects.size()) return nullptr;
  return mNamedObjects[name - 1];
}

void PickingGlRenderer::clearNames() {
  mNamedObjects.clear();
  mNames.clear();
}

}  // namespace kestrane
