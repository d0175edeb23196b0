// The one road from GlRenderer* to OpenGL: glCall(fn, arguments...) counts
// the call and makes it, so tests can prove that a cached state costs no
// OpenGL call. Brings in the OpenGL and GLU headers; include only from the
// GlRenderer* sources and render tests.
#pragma once

#include "render/GlRenderer.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace kestrane {

template <typename Function, typename... Arguments>
inline auto glCall(Function function, Arguments... arguments) {
  GlRenderer::countGlCall();
  return function(arguments...);
}

}  // namespace kestrane
