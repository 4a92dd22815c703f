#include "platform/overlay/TestRun.h"

#include <atomic>

namespace port::platform {

namespace {
std::atomic<bool> s_testRun{false};
}

void setTestRun(bool on) { s_testRun.store(on); }
bool testRun() { return s_testRun.load(); }

}  // namespace port::platform
