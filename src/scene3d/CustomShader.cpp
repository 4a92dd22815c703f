#include "scene3d/CustomShader.h"

#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"

namespace m3g {

CustomShader::CustomShader() : gl(nullptr) {
  auto* display = static_cast<midp::DisplayIPhone*>(midp::DisplayIPhone::getStaticDisplay());
  if (display) gl = static_cast<midp::GLES20*>(display->getGL());
}

void CustomShader::setScaledWorld(const Transform&) {}
void CustomShader::setView(const Transform&) {}

}  // namespace m3g
