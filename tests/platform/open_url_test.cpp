#include "platform/process/OpenURL.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "support/gamecopy/GameCopy.h"

namespace {

// The desktop handler runs detached, as a grandchild; with this process its subreaper, every
// handler started becomes a child here, by the time openURL returns.
bool startedHandler(const char* url) {
  port::platform::openURL(url);
  int status = 0;
  if (::waitpid(-1, &status, 0) > 0) return true;
  EXPECT_EQ(errno, ECHILD);
  return false;
}

}  // namespace

TEST(OpenURL, OffDropsLinksUntilTurnedOnAgain) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // No handler on PATH: a started one ends at once.
  gamecopy::TempDir empty;
  const char* old = getenv("PATH");
  const std::string saved = old != nullptr ? old : "";
  setenv("PATH", empty.path().c_str(), 1);

  EXPECT_TRUE(startedHandler("https://example.org/on"));
  port::platform::setURLOpening(false);
  EXPECT_FALSE(startedHandler("https://example.org/off"));
  EXPECT_FALSE(startedHandler("file:///tmp"));
  port::platform::setURLOpening(true);
  EXPECT_TRUE(startedHandler("https://example.org/again"));

  if (old != nullptr) setenv("PATH", saved.c_str(), 1);
  else unsetenv("PATH");
}
