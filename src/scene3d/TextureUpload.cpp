// Image2D to GL texture: created and uploaded at the first bind (or handed to a replacement hook),
// afterwards only bound, with texture parameters sent again only when a caller asks for others.
#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Image2D.h"
#include "scene3d/ShaderSupport.h"
#include "scene3d/TextureUpload.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace m3g {

namespace {

using TexParameter = void(GL_APIENTRYP)(GLenum, GLenum, GLint);

bool isMipmapFilter(int filter) {
  return filter >= GL_NEAREST_MIPMAP_NEAREST && filter <= GL_LINEAR_MIPMAP_LINEAR;
}

// Anisotropy goes with the 2.0 parameter call only; the fixed-point one of 1.1 is left alone.
void setAnisotropy(TexParameter texParameter, int minFilter) {
  int level = samplingHooks().anisotropy();
  if (level == 0 || texParameter != static_cast<TexParameter>(&::glTexParameteri)) return;
  texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, isMipmapFilter(minFilter) ? level : 1);
}

// One vertex of three shorts (with room for four of two), all zero.
const short kZeroVertices[9] = {};
const float kFlushCoords[8] = {0, 0, 1, 0, 1, 1, 0, 0};

template <class GL>
void uploadLevels(GL* gl, Image2D* image, int target, TextureFormat const& f, bool reload) {
  int format = image->getFormat();
  if (f.compressed && (format & kFormatSingleLevel)) {
    // Every level reads from the start of level 0: the lower levels only complete the chain.
    const signed char* data = image->getMipMapData(0);
    if (!data) return;
    const int available = image->getMipMapDataSize(0);
    int w = image->getMipMapWidth(0), h = image->getMipMapHeight(0), size = available;
    for (int l = 0;; ++l) {
      if (reload)
        gl->glCompressedTexSubImage2D(target, l, 0, 0, w, h, f.format, size, data);
      else
        gl->glCompressedTexImage2D(target, l, f.format, w, h, 0, size, data);
      if (w == 1) break;
      size = size / 4 > 32 ? size / 4 : 32;
      // Past the data the level would read foreign memory: the chain ends here.
      if (size > available) break;
      w /= 2;
      h /= 2;
      if (w < 1) w = 1;
      if (h < 1) h = 1;
    }
    return;
  }
  int glLevel = 0;
  for (int level = 0, n = image->getNumMipMapLevels(); level < n; ++level) {
    int w = image->getMipMapWidth(level), h = image->getMipMapHeight(level);
    if (w > kMaxTextureLevelSize || h > kMaxTextureLevelSize) continue;
    const signed char* data = image->getMipMapData(level);
    if (!data && reload) return;  // the pixels went after the first upload
    if (f.compressed) {
      int size = image->getMipMapDataSize(level);
      if (reload)
        gl->glCompressedTexSubImage2D(target, glLevel, 0, 0, w, h, f.format, size, data);
      else
        gl->glCompressedTexImage2D(target, glLevel, f.format, w, h, 0, size, data);
    } else if (reload) {
      gl->glTexSubImage2D(target, glLevel, 0, 0, w, h, f.format, f.type, data);
    } else {
      gl->glTexImage2D(target, glLevel, f.format, w, h, 0, f.format, f.type, data);
    }
    ++glLevel;
  }
}

template <class GL>
void bindImageTexture(GL* gl, Image2D* image, int target, int magFilter, int minFilter, int wrapS, int wrapT,
                      TexParameter texParameter, TextureDestructor textureDestructor) {
  Image2DPlatformData* pd = image->getPlatformData();
  unsigned name = pd->textureName;
  if (name == 0 || pd->reload) {
    bool reload = pd->reload && name != 0;
    pd->reload = false;
    if (!reload) {
      name = 0;
      gl->glGenTextures(1, &name);
      gl->glBindTexture(target, static_cast<int>(name));
      texParameter(target, GL_TEXTURE_MAG_FILTER, magFilter);
      texParameter(target, GL_TEXTURE_MIN_FILTER, minFilter);
      setAnisotropy(texParameter, minFilter);
      texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
      texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
    } else {
      gl->glBindTexture(target, static_cast<int>(name));
    }
    TextureFormat f = textureFormat(image->getFormat());
    if (f.known) gl->glPixelStorei(GL_UNPACK_ALIGNMENT, f.unpack);
    bool replaced = false;
    const signed char* level0 = image->getMipMapData(0);
    if (!reload && !image->isMutable() && level0) {
      int size = image->getMipMapDataSize(0), w = image->getWidth(), h = image->getHeight();
      int format = image->getFormat();
      const TextureHooks& hooks = textureHooks();
      replaced = hooks.textureReplace(level0, size, w, h, format, target) != 0 ||
                 hooks.fixWireAlpha(level0, size, w, h, format, target) != 0 ||
                 hooks.enlargeSign(level0, size, w, h, format, target, minFilter, wrapS, wrapT) != 0;
    }
    if (!replaced && f.known) uploadLevels(gl, image, target, f, reload);
    if (!image->isMutable()) image->discard();
    pd->textureDestructor = textureDestructor;
    pd->textureName = name;
    pd->magFilter = magFilter;
    pd->minFilter = minFilter;
    pd->wrapS = wrapS;
    pd->wrapT = wrapT;
  }
  gl->glBindTexture(target, static_cast<int>(name));
  if (pd->magFilter != magFilter) {
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    pd->magFilter = magFilter;
  }
  if (pd->minFilter != minFilter) {
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    pd->minFilter = minFilter;
    setAnisotropy(texParameter, minFilter);
  }
  if (pd->wrapS != wrapS) {
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    pd->wrapS = wrapS;
  }
  if (pd->wrapT != wrapT) {
    texParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
    pd->wrapT = wrapT;
  }
}

int forgetTexture(Image2DPlatformData* data, void (*remove)(int)) {
  if (data && data->textureName != 0) {
    int name = static_cast<int>(data->textureName);
    data->textureName = 0;
    remove(name);
  }
  return 0;
}

}  // namespace

TextureFormat textureFormat(int format) {
  switch (format & 0xFF) {
    // One byte per channel with no padding: rows of any width are tightly packed.
    case kFormatAlpha:
      return {true, false, GL_ALPHA, GL_UNSIGNED_BYTE, 1};
    case kFormatLuminance:
      return {true, false, GL_LUMINANCE, GL_UNSIGNED_BYTE, 1};
    case kFormatLuminanceAlpha:
      return {true, false, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 1};
    case kFormatRGB:
      return {true, false, GL_RGB, GL_UNSIGNED_BYTE, 1};
    case kFormatRGBA:
      return {true, false, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case kFormatRGB565:
      return {true, false, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2};
    case kFormatRGBA5551:
      return {true, false, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2};
    case kFormatRGBA4444:
      return {true, false, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2};
    case kFormatATC:
      return {true, true, 0x8C92, 0, 1};
    case kFormatATCExplicitAlpha:
      return {true, true, 0x8C93, 0, 1};
    case kFormatPVRTC2RGB:
      return {true, true, GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, 0, 1};
    case kFormatPVRTC2RGBA:
      return {true, true, GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, 0, 1};
    case kFormatPVRTC4RGB:
      return {true, true, GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 0, 1};
    case kFormatPVRTC4RGBA:
      return {true, true, GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, 0, 1};
    default:
      return {};
  }
}

void gles20RemoveTexture(int name) {
  if (name != 0) midp::OpenGLESManager::removeTexture(name);
}
void glesRemoveTexture(int name) {
  if (name != 0) midp::OpenGLESManager::removeTexture(name);
}

int gles20TextureDestructor(Image2DPlatformData* data) { return forgetTexture(data, &gles20RemoveTexture); }
int glesTextureDestructor(Image2DPlatformData* data) { return forgetTexture(data, &glesRemoveTexture); }

void Image2DBindGLES20(midp::GLES20* gl, Image2D* image, int target, int magFilter, int minFilter, int wrapS,
                       int wrapT) {
  if (!gl || !image) return;
  bindImageTexture(gl, image, target, magFilter, minFilter, wrapS, wrapT, &::glTexParameteri,
                   &gles20TextureDestructor);
}

void Image2DBindGLES(midp::GLES11* gl, Image2D* image, int target, int magFilter, int minFilter, int wrapS,
                     int wrapT) {
  if (!gl || !image) return;
  bindImageTexture(gl, image, target, magFilter, minFilter, wrapS, wrapT,
                   reinterpret_cast<TexParameter>(&::glTexParameterx), &glesTextureDestructor);
}

void Image2DFlushGLES20(midp::GLES20* gl, Image2D* image) {
  if (!gl || !image) return;
  gl->glActiveTexture(GL_TEXTURE0);
  Image2DBindGLES20(gl, image, GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT);
  ShaderBinding* stock =
      OpenGLES20ShaderSupport::getInstance()->getStockShader(StockES2Shaders::kTextureReplace2D);
  gl->glUseProgram(stock->program);
  if (stock->textureCount() > 0) gl->glUniform1i(stock->texture(0)->sampler, 0);
  gl->glDisableVertexAttribArray(6);
  gl->glDisableVertexAttribArray(2);
  gl->glDisableVertexAttribArray(1);
  gl->glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_SHORT, GL_FALSE, 0, kZeroVertices);
  glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 0, kFlushCoords);
  gl->glEnableVertexAttribArray(0);
  gl->glEnableVertexAttribArray(5);
  glDrawArrays(GL_TRIANGLES, 0, 1);
  gl->glDisableVertexAttribArray(0);
  gl->glDisableVertexAttribArray(5);
  // The renderer's last vertex buffer no longer describes attributes 0 and 5.
  noteVertexAttributesChanged();
}

void Image2DFlushGLES(midp::GLES11* gl, Image2D* image) {
  if (!gl || !image) return;
  gl->glActiveTexture(GL_TEXTURE0);
  gl->glClientActiveTexture(GL_TEXTURE0);
  Image2DBindGLES(gl, image, GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT);
  gl->glDisableClientState(GL_COLOR_ARRAY);
  gl->glDisableClientState(GL_NORMAL_ARRAY);
  gl->glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_SHORT, 0, kZeroVertices);
  gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, kFlushCoords);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  gl->glDisableClientState(GL_VERTEX_ARRAY);
  gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  noteVertexAttributesChanged();
}

}  // namespace m3g
