// Console tasks: the first of them on the command line runs and ends the process.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "net/Net.h"
#include "online/Cloud.h"
#include "online/Online.h"
#include "platform/startup/Startup.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

bool is(const char* a, const char* option) { return std::strcmp(a, option) == 0; }

int cloudSync() {
  namespace cloud = port::online::cloud;
  if (!cloud::allowed()) {
    port::log::text("ostrel: облако — не вошли или сверка выключена\n");
    return 1;
  }
  const bool synced = cloud::syncNow(true);
  cloud::applyDownloadedPrefs();
  std::printf("%s\n", cloud::status().c_str());
  return synced ? 0 : 1;
}

int httpCheck(const std::string& url) {
  const port::online::Response r = port::online::request("GET", url, "", {}, 15000);
  if (!r.error.empty()) {
    std::printf("%s: %s\n", url.c_str(), r.error.c_str());
    return 1;
  }
  std::printf("%s: %d\n", url.c_str(), r.status);
  return 0;
}

int imageCheck(int from, int argc, char** argv) {
  bool any = false;
  for (int i = from; i < argc; ++i) {
    std::vector<uint8_t> bytes;
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    const bool ok = port::files::read(argv[i], bytes) &&
                    port::online::decodeImage(std::string(bytes.begin(), bytes.end()), &w, &h, &pixels);
    if (ok)
      std::printf("%s: %dx%d\n", argv[i], w, h);
    else
      std::printf("%s: отказ\n", argv[i]);
    any = any || ok;
  }
  return any ? 0 : 1;
}

}  // namespace

bool wantsConsoleTask(int argc, char** argv) {
  static const char* const kTasks[] = {"--cloud-sync", "--sign-out",  "--sign-in",     "--net-connect", "--net-host",
                                       "--net-room",   "--net-join",  "--http-check", "--image-check"};
  for (int i = 1; i < argc; ++i)
    for (const char* task : kTasks)
      if (is(argv[i], task)) return true;
  return false;
}

bool runConsoleTask(int argc, char** argv, int* status) {
  // Pass 1 is finished before pass 2 begins, so an account task wins wherever it stands.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (is(a, "--cloud-sync")) {
      *status = cloudSync();
    } else if (is(a, "--sign-out")) {
      *status = port::online::consoleSignOut();
    } else if (is(a, "--sign-in")) {
      *status = port::online::consoleSignIn();
    } else {
      continue;
    }
    std::fflush(stdout);
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const std::string next = i + 1 < argc ? argv[i + 1] : "";
    if (is(a, "--net-connect")) {
      *status = port::net::selfTest(false, next);
    } else if (is(a, "--net-host")) {
      *status = port::net::selfTest(true, next);
    } else if (is(a, "--net-room")) {
      *status = port::net::selfTestRoom(true, next);
    } else if (is(a, "--net-join")) {
      *status = port::net::selfTestRoom(false, next);
    } else if (is(a, "--http-check")) {
      *status = httpCheck(next);
    } else if (is(a, "--image-check")) {
      *status = imageCheck(i + 1, argc, argv);
    } else {
      continue;
    }
    std::fflush(stdout);
    return true;
  }
  return false;
}

}  // namespace port::platform
