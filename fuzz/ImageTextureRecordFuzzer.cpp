// libFuzzer target: the image texture's record body, and optionally its
// part 2, read over a memory reader into a texture of a real universe (so
// that embedded pictures reach the image cache), then used (queries,
// sampling, binding to a null renderer, the placeholder and the full picture
// written back) and deleted.
//
// Input: byte 0 picks the stream version (kVersions), byte 1 bit 0 sets the
// texture's part-2 flag and bit 1 reads part 2 from the bytes that the body
// left, bits 2-3 pick the texture (0 and 3 image, 1 movie, 2 text); the rest
// is the body. A movie that opens is started and given its task; a text is
// rasterised.
#include "media/ImageTexture.h"
#include "media/MediaPlayer.h"
#include "media/MovieTexture.h"
#include "media/TextTexture.h"

#include "core/BinaryStream.h"
#include "render/Renderer.h"
#include "scene/SettingsGroup.h"
#include "world/Universe.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kestrane {
namespace {

template <class... T>
void ignore(const T&...) {}

template <class T>
T zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}

class NullRenderer final : public Renderer {
 public:
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) \
  result name parameters override {                               \
    ignore arguments;                                             \
    return zero<result>();                                        \
  }
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  KESTRANE_RENDERER_OP(result, name, parameters, arguments)
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
};

constexpr std::int16_t kVersions[][3] = {{1, 0, 800}, {1, 0, 802}, {1, 5, 110}, {1, 5, 115},
                                         {3, 0, 2},   {3, 0, 14},  {4, 5, 0},   {1, 0, 819},
                                         {1, 0, 831}};

Universe& world() {
  static Universe* universe = [] {
    auto* u = new Universe(false, false);
    (void)u->Initialize();
    auto* group = static_cast<SettingsGroup*>(u->CreateVisual(kClassSettingsGroup));
    (void)u->registry()->AddRoot(group);
    return u;
  }();
  return *universe;
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  if (size < 2) return 0;
  const auto& v = kVersions[data[0] % (sizeof kVersions / sizeof kVersions[0])];
  Universe& u = world();
  const int kind = (data[1] >> 2) & 3;
  const ClassCode code = kind == 1 ? kClassMovieTextureClass : (kind == 2 ? 129 : 127);
  auto* texture = static_cast<Texture*>(u.CreateResource(code));
  if (texture == nullptr || !u.AddResourceAt(texture, 0)) return 0;
  if ((data[1] & 1) != 0) texture->setPartFlags(static_cast<std::uint8_t>(ObjectBase::kMainPart | 4u));
  MemoryStreamReader reader(data + 2, size - 2);
  reader.setVersion(v[0], v[1], v[2], 0);
  reader.setFormat(2);
  ResultCode result = texture->ReadBody(reader);
  if (!Failed(result) && (data[1] & 2) != 0) result = texture->ReadPartData(reader, 2);
  if (kind == 1) {
    if (MediaPlayer* player = static_cast<MovieTexture*>(texture)->player()) {
      player->Start();
      player->Task();
      player->Update();
    }
  } else if (kind == 2) {
    (void)texture->Prepare();
  }
  NullRenderer renderer;
  RgbaColor colour;
  bool alpha = false;
  texture->Sample(Vector2(0.3f, 1.7f), true, false, true, &colour, &alpha);
  texture->GetAverageColor(false, &colour);
  ignore(texture->GetWidth(), texture->GetHeight(), texture->GetPixelFormat(), texture->GetLoadState());
  if (texture->Bind(renderer, 1)) texture->Unbind(renderer, 1);
  texture->DrawPixels(renderer, Vector3(0.0f, 0.0f, 0.0f));
  BinaryStreamWriter writer;
  writer.setVersion(4, 5, 0, 0);
  writer.setFormat(2);
  ignore(texture->WriteBody(writer), result);
  u.DeleteResource(texture);
  return 0;
}
