#pragma once
// The generated GLSL ES programs of the 3D engine and the 2D graphics: a 32-bit key describes one
// program; the shader support writes, compiles and links it once per run and keeps its attribute
// and uniform locations in a binding.
#include <cstddef>
#include <unordered_map>

#include "scene3d/OpaqueObject.h"

namespace midp {
class GLES20;
}

namespace m3g {

// Bits of a shader key. Texture units u = 0..3 add a coordinate field at bits 4 + 2u (0 none, 1 two
// components, 2 three) and a texture function at bits 16 + 3u (0 none, 1 add, 2 blend, 3 decal,
// 4 modulate, 5 replace).
enum ShaderKeyBit : unsigned {
  kKeyNormals = 0x1,
  kKeyColours = 0x2,
  kKeySkinning = 0x4,
  kKeyPositions2D = 0x8,
  kKeyUniformColour = 0x1000,
  kKeyAlphaTest = 0x2000,
  kKeyLinearFog = 0x4000,
  kKeyExpFog = 0x8000,
  kKeyShadows = 0x10000000,
};

constexpr int kShaderTextureUnits = 4;
inline unsigned keyTexCoords(unsigned key, int unit) { return (key >> (4 + 2 * unit)) & 3u; }
inline unsigned keyTextureFunction(unsigned key, int unit) { return (key >> (16 + 3 * unit)) & 7u; }

// Fixed attribute indices of every generated program.
enum ShaderAttribute : unsigned {
  kAttribPosition = 0,
  kAttribNormal = 1,
  kAttribColour = 2,
  kAttribSkinIndices = 3,
  kAttribSkinWeights = 4,
  kAttribTexCoord0 = 5,
};

// Slots of ShaderBinding::location.
enum ShaderLocation : int {
  kLocWorldViewProjection = 0,
  kLocWorld = 1,
  kLocUniformColour = 2,
  kLocAlphaThreshold = 3,
  kLocFogColour = 4,
  kLocFog = 5,  // g_Fog or g_FogDensity
};

// One linked program and where its uniforms are.
class ShaderBinding {
 public:
  struct TextureRecord {
    int sampler = -1;
    int transform = -1;
    int envColour = -1;  // blend function only
  };
  static constexpr int kPaletteSize = 20;

  explicit ShaderBinding(unsigned key);
  ~ShaderBinding();
  ShaderBinding(ShaderBinding const&) = delete;
  ShaderBinding& operator=(ShaderBinding const&) = delete;

  int* location(int i) { return &locations[i]; }
  TextureRecord* texture(int unit) { return &textures[unit]; }
  int* palette() { return paletteLocations; }
  // Leading units that have both coordinates and a function.
  int textureCount() const { return textureRecords; }

  int program = 0;  // 0 when building failed
  unsigned key;
  int locations[6] = {-1, -1, -1, -1, -1, -1};

 private:
  int textureRecords = 0;
  TextureRecord* textures = nullptr;
  int* paletteLocations = nullptr;
};

// The program cache's map: a thin holder of a standard hash map. Entries are never removed.
template <class K, class V>
class hash_table {
 public:
  hash_table() : m_map(1) { m_map.max_load_factor(1.0f); }
  V& operator[](K const& key) { return m_map[key]; }
  V* find(K const& key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return m_map.size(); }

 private:
  std::unordered_map<K, V> m_map;
};

// Stock program numbers.
namespace StockES2Shaders {
enum StockES2Shaders : int {
  kFlat3D = 0,              // 0x1000
  kTextureModulate3D = 1,   // 0x41010
  kTextureMinusColour = 2,  // 0x51010, fixed fragment source
  kTextureReplace3D = 3,    // 0x50010
  kFlat2D = 4,              // 0x1008: the 2D flat shapes
  kTextureReplace2D = 5,    // 0x50018: the 2D images and the texture flush
  kCount = 6,
};
}  // namespace StockES2Shaders

class OpenGLES20ShaderSupport {
 public:
  // Made on the first call, which must have the GL context current; never destroyed.
  static OpenGLES20ShaderSupport* getInstance();

  // Makes the key's program current (built on first use) and answers its binding.
  ShaderBinding* bindProgram(unsigned key);
  ShaderBinding* lookupProgram(unsigned key);
  // Someone else put a program into use: the next bindProgram calls GL again.
  void notifyCacheInvalidation() { m_currentKey = 0xFFFFFFFFu; }
  ShaderBinding* createProgram(unsigned key);
  // Built on first request and kept; resets the current key. Does not make the program current.
  ShaderBinding* getStockShader(int number);

  // Write and compile one shader; the extra pieces (or null) go in at fixed places. The shader
  // name is answered whether it compiled or not.
  unsigned generateVertexShader(unsigned key, const char* declarations, const char* body);
  unsigned generatePixelShader(unsigned key, const char* declarations, const char* mainStart,
                               const char* beforeFog, const char* end);
  // Compiles; false (with the log and source printed) when GL reports a failure. `first` is unused.
  bool compileShader(int first, unsigned shader);
  // Links the two shaders with the key's attribute locations; 0 when linking failed.
  unsigned generateProgram(unsigned vertexShader, unsigned fragmentShader, unsigned key);
  void bindAttributes(unsigned program, unsigned key);
  void extractParameters(ShaderBinding* binding, unsigned key);
  // A one-vertex draw that makes the driver finish the program in use.
  void warmCache();

  // Building blocks for custom shaders.
  unsigned generateCustomProgram(unsigned vertexShader, unsigned fragmentShader);
  void bindCustomShaderAttributes(ShaderBinding* binding);
  void extractCustomShaderParameters(ShaderBinding* binding);

  unsigned currentKey() const { return m_currentKey; }
  std::size_t cachedPrograms() const { return m_cache.get()->size(); }
  midp::GLES20* getGL() const { return gl; }

 private:
  OpenGLES20ShaderSupport();

  OpaqueObject<hash_table<unsigned, ShaderBinding*>, 24> m_cache;
  unsigned m_currentKey = 0xFFFFFFFFu;
  ShaderBinding* m_current = nullptr;
  midp::GLES20* gl;
  ShaderBinding* m_stock[StockES2Shaders::kCount] = {};
};

extern OpenGLES20ShaderSupport* g_OpenGLES20SSInstance;

// Bumped whenever the engine points vertex attributes at its own scratch data (program warm-up,
// texture flush): a renderer that remembers the last vertex buffer it pointed the attributes at
// compares this number and points them again when it moved.
unsigned vertexAttributeGeneration();
void noteVertexAttributesChanged();

}  // namespace m3g

// Transposes a 4x4 matrix in place (for custom shaders' uniform uploads).
void transpose(float* m);
