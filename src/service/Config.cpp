#include "service/Config.h"

#include <cstdlib>
#include <stdexcept>

namespace service {

std::string defaultDataDir() {
  char const* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/corvanta-service";
  char const* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/corvanta-service";
}

std::string usage() {
  return "usage: corvanta-service [--data DIR] [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]\n"
         "                        [--public-url URL] [--achievements FILE] [--max-file-bytes N]\n"
         "                        [--skin-limit N] [--device-expires S] [--device-interval S]\n"
         "                        [--reports-to-hide N] [--idle-timeout S] [--min-body-rate N] [--releases DIR]\n"
         "                        [--release-repo OWNER/REPO] [--max-connections-per-address N]\n"
         "                        [--max-connections N] [--io-threads N]\n"
         "                        [--workers N] [--max-files-per-bucket N] [--max-levels-per-account N]\n"
         "                        [--max-replay-bytes N] [--max-receiving N] [--max-receiving-per-account N]\n"
         "                        [--challenges-friends-only] [--test-control]\n"
         "       corvanta-service [--data DIR] unhide-level ID\n";
}

static bool toInt(std::string const& text, int64_t lo, int64_t hi, int64_t& out) {
  try {
    size_t used = 0;
    long long v = std::stoll(text, &used, 10);
    if (used != text.size() || v < lo || v > hi) return false;
    out = v;
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

bool parseArgs(int argc, char** argv, Config& config, std::vector<std::string>& command, std::string& error) {
  config.dataDir = defaultDataDir();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](int64_t lo, int64_t hi, auto& out) {
      std::string text;
      if (!value(text)) return false;
      int64_t v = 0;
      if (!toInt(text, lo, hi, v)) {
        error = a + ": not a number in range: " + text;
        return false;
      }
      out = static_cast<std::remove_reference_t<decltype(out)>>(v);
      return true;
    };
    if (a == "--data") {
      if (!value(config.dataDir)) return false;
    } else if (a == "--listen") {
      std::string addr;
      if (!value(addr)) return false;
      auto colon = addr.rfind(':');
      if (colon == std::string::npos) {
        error = "--listen wants ADDR:PORT";
        return false;
      }
      std::string host = addr.substr(0, colon);
      if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
      int64_t port = 0;
      if (host.empty() || !toInt(addr.substr(colon + 1), 0, 65535, port)) {
        error = "--listen wants ADDR:PORT, got " + addr;
        return false;
      }
      config.listenHost = host;
      config.listenPort = static_cast<uint16_t>(port);
    } else if (a == "--tls-cert") {
      if (!value(config.tlsCert)) return false;
    } else if (a == "--tls-key") {
      if (!value(config.tlsKey)) return false;
    } else if (a == "--public-url") {
      if (!value(config.publicUrl)) return false;
      while (!config.publicUrl.empty() && config.publicUrl.back() == '/') config.publicUrl.pop_back();
    } else if (a == "--achievements") {
      if (!value(config.achievementsFile)) return false;
    } else if (a == "--max-file-bytes") {
      if (!number(0, int64_t(1) << 40, config.maxFileBytes)) return false;
    } else if (a == "--skin-limit") {
      if (!number(0, 1000000, config.skinFolderLimit)) return false;
    } else if (a == "--device-expires") {
      if (!number(1, 86400, config.deviceExpiresSeconds)) return false;
    } else if (a == "--device-interval") {
      if (!number(1, 3600, config.deviceIntervalSeconds)) return false;
    } else if (a == "--reports-to-hide") {
      if (!number(1, 1000000, config.reportsToHide)) return false;
    } else if (a == "--idle-timeout") {
      if (!number(1, 86400, config.idleTimeoutSeconds)) return false;
    } else if (a == "--min-body-rate") {
      if (!number(1, int64_t(1) << 40, config.minBodyBytesPerSecond)) return false;
    } else if (a == "--max-connections") {
      if (!number(1, 1000000, config.maxConnections)) return false;
    } else if (a == "--max-connections-per-address") {
      if (!number(1, 1000000, config.maxConnectionsPerAddress)) return false;
    } else if (a == "--workers") {
      if (!number(1, 256, config.workerThreads)) return false;
    } else if (a == "--io-threads") {
      if (!number(1, 64, config.ioThreads)) return false;
    } else if (a == "--max-files-per-bucket") {
      if (!number(0, 100000000, config.maxFilesPerBucket)) return false;
    } else if (a == "--max-levels-per-account") {
      if (!number(0, 100000000, config.maxLevelsPerAccount)) return false;
    } else if (a == "--max-replay-bytes") {
      if (!number(0, int64_t(1) << 30, config.maxReplayBytes)) return false;
    } else if (a == "--max-receiving") {
      if (!number(1, int64_t(1) << 40, config.bodyBytesInFlight)) return false;
    } else if (a == "--max-receiving-per-account") {
      if (!number(1, int64_t(1) << 40, config.accountBodyBytesInFlight)) return false;
    } else if (a == "--challenges-friends-only") {
      config.challengesFriendsOnly = true;
    } else if (a == "--releases") {
      if (!value(config.releasesDir)) return false;
    } else if (a == "--release-repo") {
      std::string repo;
      if (!value(repo)) return false;
      auto slash = repo.find('/');
      auto ok = [](std::string const& part) {
        return !part.empty() && part.size() <= 100 && part.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos && part != "." && part != "..";
      };
      if (slash == std::string::npos || !ok(repo.substr(0, slash)) || !ok(repo.substr(slash + 1))) {
        error = "--release-repo wants OWNER/REPO";
        return false;
      }
      config.releaseOwner = repo.substr(0, slash);
      config.releaseRepo = repo.substr(slash + 1);
    } else if (a == "--test-control") {
      config.testControl = true;
    } else if (a == "--help" || a == "-h") {
      error = "";
      return false;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      command.assign(argv + i, argv + argc);
      break;
    }
  }
  if (config.tlsCert.empty() != config.tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  return true;
}

}  // namespace service
