#include "platform/capture/FrameInput.h"

#include <atomic>

namespace port::platform::capture {

namespace {
std::atomic<int> s_precise{-1};
}  // namespace

int framePrecise() { return s_precise.load(); }
void setFramePrecise(int precise) { s_precise.store(precise); }

}  // namespace port::platform::capture
