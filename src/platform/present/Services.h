#pragma once

// What presentation asks of services that are not part of it: the text-entry line, video capture,
// the overlay and splash, and the post-processing's temporal data. Until their owners exist they
// answer as an idle program does: no field, no overlay, no temporal data. Video capture is
// platform/capture's.

#include "gfx/gl/gles.h"

#include <functional>
#include <vector>

namespace port::platform {

// The active text-entry line as an RGBA image, rows top to bottom; false when there is none.
bool textFieldImage(std::vector<unsigned char>* pixels, int* width, int* height);

void overlayDraw(int width, int height);
void overlayCover(int width, int height);
bool splashActive();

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
