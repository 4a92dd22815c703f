#pragma once
// Signing in and out from a terminal, and the QR code of the sign-in address. The QR encoder is
// libqrencode, opened at run time; without it there is simply no QR code.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace port::online {

// The sign-in in the terminal: prints the code, the address and its QR code, polls until the
// player confirmed or the attempt ended. The exit status: 0 signed in, 1 not.
int consoleSignIn();
// Forgets the account, telling the service first when a token is stored. Always 0.
int consoleSignOut();

// The QR symbol of text (smallest version, level M, 8-bit mode): side length in modules and a
// row-major side x side matrix, true for dark, without a quiet zone. False without libqrencode or
// when the text does not fit.
bool qrCode(const std::string& text, int32_t* side, std::vector<bool>* modules);
// The symbol drawn for a terminal in half blocks, two module rows a line, with a quiet zone of
// two modules on every side.
std::string qrDrawing(int32_t side, const std::vector<bool>& modules);

// What the terminal sign-in writes to, its clock and its encoder; the defaults are standard
// output and error, the system clock, sleep and qrCode.
struct ConsoleSignInIo {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::function<int64_t()> nowSeconds;
  std::function<void(int32_t seconds)> sleep;
  std::function<bool(const std::string&, int32_t*, std::vector<bool>*)> encode;
};
int consoleSignIn(const ConsoleSignInIo& io);
int consoleSignOut(std::FILE* out);

}  // namespace port::online
