#pragma once
// The 2D state a frame of the game sets up again and again: the GL state cache must make every
// repetition free. Shared by the cache's test and its benchmark, so both measure the same calls.
#include "gfx/gl/gles.h"

namespace testgl {

template <class G>
void typicalStateSetup(G& c) {
  c.glUseProgram(0);
  c.glActiveTexture(GL_TEXTURE0);
  c.glEnable(GL_BLEND);
  c.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  c.glDisable(GL_DEPTH_TEST);
  c.glDisable(GL_CULL_FACE);
  c.glDepthMask(0);
  c.glColorMask(1, 1, 1, 1);
  c.glViewport(0, 0, 768, 1024);
  c.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  c.glEnableVertexAttribArray(0);
  c.glEnableVertexAttribArray(5);
  c.glPolygonOffset(0, 0);
}

}  // namespace testgl
