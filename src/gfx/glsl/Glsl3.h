#pragma once
// GLSL ES 1.00 to 3.00 for drivers that want the newer language (OSTREL_GLSL3=1). Applied by the
// glShaderSource entry point to every source without a version line.
#include <string>

namespace port::gfx {

// The fragment output that stands in for gl_FragColor in rewritten fragment shaders.
inline constexpr const char* kFragOut = "ostrel_FragColor";

// True when OSTREL_GLSL3 begins with "1". Read once; the answer never changes afterwards.
bool glsl3Wanted();

// The source rewritten to "#version 300 es": whole identifiers replaced, the derivatives extension
// line and any version line dropped, the fragment output declared. A character pass, not a parser.
std::string toGlsl3(const std::string& source, bool fragment);

}  // namespace port::gfx
