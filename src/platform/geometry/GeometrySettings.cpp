// The parts of the frame geometry that read the video settings.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>

#include "platform/geometry/Geometry.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/GLTable.h"

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif

namespace port::platform {

bool postNeedsDepth();  // platform/post/PostSettings.h

bool createFramebuffer() {
  FramebufferOptions o;
  o.wantedSamples = originalGraphics() ? 0 : msaaSetting();
  o.depth24 = postNeedsDepth();
  return createFramebuffer(o);
}

}  // namespace port::platform

extern "C" int ostrel_anisotropy() {
  // Worked out once, on the GL thread's first texture set-up.
  static std::once_flag once;
  static int level = 0;
  std::call_once(once, [] {
    level = port::platform::anisotropyLevel(port::platform::textureFilterSetting(),
                                            port::platform::originalGraphics());
  });
  return level;
}

extern "C" const char* ostrel_texture_bias() {
  return port::platform::textureFilterSetting() <= 0 || port::platform::originalGraphics() ? "-2.0" : "0.0";
}
