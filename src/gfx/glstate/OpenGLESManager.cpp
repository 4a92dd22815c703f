#include <atomic>
#include <mutex>
#include <vector>

#include "gfx/glstate/GLES.h"

namespace midp {

namespace {
std::atomic<GLES*> m_gl{nullptr};
// Unloading a chapter can queue hundreds of names between two frames: the queues grow as needed.
std::mutex s_queueMutex;
std::vector<int> s_texturesToBeDeleted;
std::vector<int> s_buffersToBeDeleted;
}  // namespace

void OpenGLESManager::setGLES(GLES* gl) { m_gl.store(gl); }
GLES* OpenGLESManager::getGLES() { return m_gl.load(); }

void OpenGLESManager::removeTexture(int name) {
  std::lock_guard<std::mutex> lock(s_queueMutex);
  s_texturesToBeDeleted.push_back(name);
}

void OpenGLESManager::removeBuffer(int name) {
  if (name == 0) return;
  std::lock_guard<std::mutex> lock(s_queueMutex);
  s_buffersToBeDeleted.push_back(name);
}

void OpenGLESManager::flushDeletedTextures() {
  std::lock_guard<std::mutex> lock(s_queueMutex);
  GLES* gl = m_gl.load();
  // Without a GL object the names wait for one rather than being lost.
  if (gl == nullptr) return;
  for (auto it = s_texturesToBeDeleted.rbegin(); it != s_texturesToBeDeleted.rend(); ++it) {
    const unsigned name = static_cast<unsigned>(*it);
    if (name != 0) gl->glDeleteTextures(1, &name);
  }
  s_texturesToBeDeleted.clear();
  for (auto it = s_buffersToBeDeleted.rbegin(); it != s_buffersToBeDeleted.rend(); ++it) {
    int name = *it;
    gl->glDeleteBuffers(1, &name);
  }
  s_buffersToBeDeleted.clear();
}

int OpenGLESManager::queuedTextures() {
  std::lock_guard<std::mutex> lock(s_queueMutex);
  return static_cast<int>(s_texturesToBeDeleted.size());
}

int OpenGLESManager::queuedBuffers() {
  std::lock_guard<std::mutex> lock(s_queueMutex);
  return static_cast<int>(s_buffersToBeDeleted.size());
}

}  // namespace midp
