#include "gfx/glstate/GLES.h"
#include "scene3d/Image2D.h"

namespace m3g {

// No pixels reach GL yet: an image binds as no texture and keeps its levels.
void Image2DBindGLES20(midp::GLES20*, Image2D*, int, int, int, int, int) {}
void Image2DFlushGLES20(midp::GLES20*, Image2D*) {}
void Image2DBindGLES(midp::GLES11*, Image2D*, int, int, int, int, int) {}
void Image2DFlushGLES(midp::GLES11*, Image2D*) {}

}  // namespace m3g
