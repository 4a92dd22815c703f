#include "orvo/ConsoleSignIn.h"

#include <dlfcn.h>
#include <qrencode.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "orvo/Account.h"

namespace port::online {

namespace {

struct QrApi {
  QRcode* (*encodeString)(const char*, int, QRecLevel, QRencodeMode, int) = nullptr;
  void (*free)(QRcode*) = nullptr;
};

// Opened once per run; the outcome stays.
const QrApi& qrApi() {
  static std::mutex mu;
  static bool tried = false;
  static QrApi api;
  std::lock_guard<std::mutex> lock(mu);
  if (!tried) {
    tried = true;
    void* lib = dlopen("libqrencode.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libqrencode.so", RTLD_NOW | RTLD_LOCAL);
    if (lib) {
      api.encodeString = reinterpret_cast<decltype(api.encodeString)>(dlsym(lib, "QRcode_encodeString"));
      api.free = reinterpret_cast<decltype(api.free)>(dlsym(lib, "QRcode_free"));
    }
  }
  return api;
}

int64_t systemSeconds() { return static_cast<int64_t>(::time(nullptr)); }

void sleepSeconds(int32_t s) {
  if (s <= 0) return;
  timespec t{s, 0};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

bool qrCode(const std::string& text, int32_t* side, std::vector<bool>* modules) {
  const QrApi& api = qrApi();
  if (!api.encodeString || !api.free) return false;
  QRcode* code = api.encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return false;
  const int width = code->width;
  *side = width;
  modules->assign(static_cast<size_t>(width) * static_cast<size_t>(width), false);
  for (size_t i = 0; i < modules->size(); ++i) (*modules)[i] = (code->data[i] & 1) != 0;
  api.free(code);
  return true;
}

std::string qrDrawing(int32_t side, const std::vector<bool>& modules) {
  auto dark = [&](int y, int x) {
    return y >= 0 && x >= 0 && y < side && x < side &&
           modules[static_cast<size_t>(y) * static_cast<size_t>(side) + static_cast<size_t>(x)];
  };
  std::string out;
  for (int y = -2; y < side + 2; y += 2) {
    out += "  \33[30;47m";
    for (int x = -2; x <= side + 1; ++x) {
      const bool top = dark(y, x), bottom = dark(y + 1, x);
      out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
    }
    out += "\33[0m\n";
  }
  return out;
}

int consoleSignIn(const ConsoleSignInIo& io) {
  const auto now = io.nowSeconds ? io.nowSeconds : systemSeconds;
  const auto sleep = io.sleep ? io.sleep : sleepSeconds;
  const auto encode = io.encode ? io.encode : qrCode;

  const std::string server = serverUrl();
  DeviceCode code;
  const std::string device = deviceName();
  std::string error;
  if (!startSignIn(server, device, &code, &error)) {
    std::fprintf(io.err, "ostrel: вход: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(io.out, "Вход в Quillmere. Откройте %s и введите код:\n\n    %s\n\n", code.verificationUrl.c_str(),
               code.userCode.c_str());
  int32_t side = 0;
  std::vector<bool> modules;
  if (encode(code.verificationUrlComplete, &side, &modules) && side > 0 &&
      modules.size() == static_cast<size_t>(side) * static_cast<size_t>(side))
    std::fputs(qrDrawing(side, modules).c_str(), io.out);
  std::fputs("\nИли наведите на QR-код камеру телефона. Ждём подтверждения (Ctrl+C — отмена)…\n", io.out);
  std::fflush(io.out);

  const int64_t deadline = now() + code.expiresIn;
  for (;;) {
    if (now() >= deadline) {
      std::fputs("ostrel: вход: код истёк\n", io.err);
      return 1;
    }
    // No wait outlasts the code: a huge interval ends at the expiry.
    const int64_t left = deadline - now();
    sleep(static_cast<int32_t>(std::min<int64_t>(code.interval, left)));
    std::string issued;
    Account account;
    const int result = pollSignIn(server, code.deviceCode, &issued, &account, &error);
    if (result == 1) {
      saveAccount(issued, account.userName);
      std::fprintf(io.out, "Вход выполнен: %s\n", account.userName.c_str());
      std::fflush(io.out);
      return 0;
    }
    if (result == 2) {
      std::fprintf(io.err, "ostrel: вход: %s\n", error.c_str());
      return 1;
    }
  }
}

int consoleSignIn() { return consoleSignIn(ConsoleSignInIo{}); }

int consoleSignOut(std::FILE* out) {
  std::string issuer;
  const std::string stored = storedToken(&issuer);
  if (!stored.empty()) {
    // The token is revoked where it was issued, whatever address is set now; one of unknown
    // origin is only forgotten.
    if (!issuer.empty()) signOut(issuer, stored);
    saveAccount("", "");
    std::fputs("Выход выполнен\n", out);
  } else {
    std::fputs("Вход не выполнен\n", out);
  }
  std::fflush(out);
  return 0;
}

int consoleSignOut() { return consoleSignOut(stdout); }

}  // namespace port::online
