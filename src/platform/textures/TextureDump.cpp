// The texture dump over the game copy's .m3g models.
#include "platform/textures/TextureDump.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "gfx/glstate/GLES.h"
#include "gfx/png/Png.h"
#include "platform/textures/TexturePack.h"
#include "platform/window/Window.h"
#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"
#include "runtime/stream/Stream.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/Image2D.h"
#include "scene3d/Loader.h"
#include "scene3d/Texture2D.h"
#include "platform/log/Print.h"

namespace port::gfx {

namespace {

bool endsWithM3g(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".m3g") == 0;
}

void dumpImage(m3g::Image2D* image, const std::string& dir, DumpCounts* counts) {
  const auto* data = image->getMipMapData(0);
  const int size = image->getMipMapDataSize(0), w = image->getWidth(), h = image->getHeight();
  const int format = image->getFormat();
  const std::string name = textureFileName(data, size, w, h, format);
  const std::string path = dir + "/" + name;
  if (files::stat(path).exists) {
    ++counts->repeats;
    return;
  }
  std::vector<unsigned char> rgba;
  const char* reason = nullptr;
  if (!imageRGBA(image, &rgba, &reason)) {
    port::log::print("ostrel: текстура %s (формат %d, %dx%d): %s\n", name.c_str(), format, w, h, reason);
    ++counts->skipped;
    return;
  }
  // writePNG goes through a temporary file and a rename, so an interrupted dump never leaves a
  // partial picture under the final name.
  if (!writePNG(path, w, h, rgba.data())) {
    port::log::print("ostrel: не записать %s\n", path.c_str());
    return;
  }
  ++counts->written;
}

void dumpModel(const std::string& name, const std::string& dir, DumpCounts* counts) {
  midp::ReferenceCountedPointer<midp::String> resource(
      new midp::String(static_cast<__CFString const*>(cf::makeString(name))));
  midp::ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(resource));
  if (!in) {
    port::log::print("ostrel: не открыть %s\n", name.c_str());
    return;
  }
  midp::array<m3g::Object3D*> roots = m3g::Loader::load(in, name.c_str());
  std::unordered_set<m3g::Object3D*> seen;
  std::vector<m3g::Object3D*> stack;
  for (int r = 0; r < roots.length; ++r) {
    stack.push_back(roots[r]);
    while (!stack.empty()) {
      m3g::Object3D* o = stack.back();
      stack.pop_back();
      if (!o || !seen.insert(o).second) continue;
      if (o->getM3GUniqueClassID() == m3g::kImage2DID) {
        auto* image = static_cast<m3g::Image2D*>(o);
        if (image->getMipMapData(0)) dumpImage(image, dir, counts);
      }
      if (o->getM3GUniqueClassID() == m3g::kTexture2DID) stack.push_back(static_cast<m3g::Texture2D*>(o)->getImage());
      midp::array<m3g::Object3D*> none;
      const int n = o->getReferences(none);
      if (n > 0) {
        midp::array<m3g::Object3D*> refs(n);
        o->getReferences(refs);
        // Pushed in reverse, so the first reference is walked first.
        for (int i = n - 1; i >= 0; --i) stack.push_back(refs[i]);
      }
    }
  }
  for (int r = 0; r < roots.length; ++r)
    if (roots[r]) midp::DECREF(roots[r]);
}

}  // namespace

std::string dumpDir() { return texturesDir() + "/dump"; }
std::string dumpCompleteMarker() { return dumpDir() + "/.complete"; }

int dumpModels(DumpCounts* counts) {
  const std::string root = texturesDir(), dir = dumpDir();
  if (!files::makeFolders(dir, 0755)) return 1;
  // The marker goes only after a run that reached its end, so an interrupted dump is run again.
  const std::string marker = dumpCompleteMarker();
  port::files::removeFile(marker);
  std::vector<std::string> models;
  for (const std::string& name : files::list(files::bundle() + "/res"))
    if (endsWithM3g(name)) models.push_back(name);
  std::sort(models.begin(), models.end());
  for (size_t i = 0; i < models.size(); ++i) {
    NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
    dumpModel(models[i], dir, counts);
    pool->release();
    std::printf("\r%zu/%zu %s\033[K", i + 1, models.size(), models[i].c_str());
    std::fflush(stdout);
  }
  if (!files::writeAtomically(marker, "", 0, 0644))
    port::log::print("ostrel: не записать %s\n", marker.c_str());
  return 0;
}

int dumpTextures() {
  if (!platform::createWindow("Corvanta — textures")) return 1;
  m3g::g_usingGLES20 = true;
  midp::OpenGLESManager::setGLES(midp::GLES::InstanceCachedGLES20());
  DumpCounts counts;
  if (dumpModels(&counts) != 0) return 1;
  std::printf("\nтекстур записано: %d, повторов: %d, пропущено: %d -> %s\n", counts.written, counts.repeats,
              counts.skipped, dumpDir().c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace port::gfx
