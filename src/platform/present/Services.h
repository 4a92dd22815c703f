#pragma once

// What presentation asks of services that are not part of it: video capture (platform/capture's)
// and the post-processing's temporal data, which until post-processing exists is absent.

#include "gfx/gl/gles.h"

#include <functional>

namespace port::platform {

namespace capture {
// platform/capture/CaptureMedia.h
bool wantsVideoFrame();
void videoFrame(const unsigned char* rgba, int w, int h);
}  // namespace capture

// Temporal data of the frame just rendered: depth texture, scene size, projection (x and y
// scale, near, far), three rows of the current-to-previous camera matrix, and whether history
// must be dropped. False when the frame left none.
bool ostrel_temporal_source(GLuint* depthTexture, int* width, int* height, float* projection, float* rows,
                            bool* reset);
using TemporalSource = std::function<bool(GLuint*, int*, int*, float*, float*, bool*)>;
// Installs the provider of temporal data (the world renderer's post-processing).
void setTemporalSource(TemporalSource source);

}  // namespace port::platform
