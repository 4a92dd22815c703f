#include "platform/present/Services.h"

#include <mutex>

namespace port::platform {

namespace {
std::mutex s_temporalMutex;
TemporalSource s_temporal;
}  // namespace

bool ostrel_temporal_source(GLuint* depthTexture, int* width, int* height, float* projection, float* rows,
                            bool* reset) {
  std::lock_guard<std::mutex> lock(s_temporalMutex);
  if (!s_temporal || !depthTexture || !width || !height || !projection || !rows || !reset) return false;
  return s_temporal(depthTexture, width, height, projection, rows, reset);
}

void setTemporalSource(TemporalSource source) {
  std::lock_guard<std::mutex> lock(s_temporalMutex);
  s_temporal = std::move(source);
}

}  // namespace port::platform
