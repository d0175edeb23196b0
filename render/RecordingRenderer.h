// RecordingRenderer: a Renderer without OpenGL that records every call with
// its numeric arguments, for tests of scene code. It keeps the on/off
// switches, point size and line width so that queries answer what was set,
// hands out increasing display-list and texture names, and answers any other
// query from a table that the test fills (SetAnswer), else 0 (kOk for the
// operations that return result codes). Test and tool code only.
#pragma once

#include "render/Renderer.h"

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace kestrane {

struct RecordedCall {
  std::string name;
  std::vector<double> arguments;  // pointers as 1 (given) or 0 (null)
};

class RecordingRenderer : public Renderer {
 public:
  RecordingRenderer();

#define KESTRANE_RENDERER_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define KESTRANE_RENDERER_OP(result, name, parameters, arguments) \
  result name parameters override { return record<result>(#name KESTRANE_RENDERER_ARGS arguments); }
#define KESTRANE_RENDERER_OP_DEFAULT(result, name, parameters, arguments, body) \
  KESTRANE_RENDERER_OP(result, name, parameters, arguments)
#include "render/RendererOps.inc"
#undef KESTRANE_RENDERER_OP
#undef KESTRANE_RENDERER_OP_DEFAULT
#undef KESTRANE_RENDERER_ARGS

  const std::vector<RecordedCall>& calls() const { return mCalls; }
  void clearCalls() { mCalls.clear(); }
  // The number of recorded calls of the operation.
  int countOf(const std::string& name) const;
  // The names of the calls in order, for compact comparisons.
  std::vector<std::string> callNames() const;
  void SetAnswer(const std::string& name, double value) { mAnswers[name] = value; }

 private:
  template <typename Result, typename... Arguments>
  Result record(const char* name, const Arguments&... arguments) {
    std::vector<double> numbers;
    (appendArgument(&numbers, arguments), ...);
    const double answer = recordCall(name, std::move(numbers));
    if constexpr (std::is_void_v<Result>) {
      (void)answer;
    } else if constexpr (std::is_same_v<Result, bool>) {
      return answer != 0.0;
    } else {
      return static_cast<Result>(answer);
    }
  }

  double recordCall(const char* name, std::vector<double> arguments);

  static void appendArgument(std::vector<double>* out, bool v) { out->push_back(v ? 1.0 : 0.0); }
  static void appendArgument(std::vector<double>* out, int v) { out->push_back(v); }
  static void appendArgument(std::vector<double>* out, unsigned int v) { out->push_back(v); }
  static void appendArgument(std::vector<double>* out, float v) { out->push_back(v); }
  static void appendArgument(std::vector<double>* out, const Vector3& v);
  static void appendArgument(std::vector<double>* out, const RgbaColor& v);
  static void appendArgument(std::vector<double>* out, const Matrix4& v);
  static void appendArgument(std::vector<double>* out, const PixelRect& v);
  static void appendArgument(std::vector<double>* out, const LightRecord& v);
  template <typename T>
  static void appendArgument(std::vector<double>* out, T* pointer) {
    out->push_back(pointer ? 1.0 : 0.0);
  }

  std::vector<RecordedCall> mCalls;
  std::map<std::string, double> mAnswers;
  std::map<std::string, bool> mSwitches;
  unsigned int mNextName = 1;
};

}  // namespace kestrane
