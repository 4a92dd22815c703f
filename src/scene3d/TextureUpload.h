#pragma once
// Texture upload of Image2D: the GL format of each image format and the destructors that hand a
// texture name to the deferred deletion. The bind and flush calls are declared in Image2D.h.
#include "scene3d/Image2D.h"

namespace m3g {

// Levels wider or higher than this are not uploaded and take no GL level number.
constexpr int kMaxTextureLevelSize = 4096;

struct TextureFormat {
  bool known = false;  // false: no upload of its own
  bool compressed = false;
  int format = 0;  // GL format and internal format, or the compressed internal format
  int type = 0;
  int unpack = 0;  // GL_UNPACK_ALIGNMENT
};

// By the low byte of an image format.
TextureFormat textureFormat(int format);

// Queue a non-zero name for deletion at the next flush on the GL thread.
void gles20RemoveTexture(int name);
void glesRemoveTexture(int name);
// Texture destructors of the platform data: hand the name over once and clear it; answer 0.
int gles20TextureDestructor(Image2DPlatformData* data);
int glesTextureDestructor(Image2DPlatformData* data);

}  // namespace m3g
