#include "platform/update/Signature.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "online/Digest.h"

namespace port::platform::update {

namespace {

bool ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha512Digest sha512(const void* data, std::size_t size) {
  Sha512Digest d{};
  ready();
  crypto_hash_sha512(d.data(), static_cast<const unsigned char*>(data), size);
  return d;
}

bool sha512File(const std::string& path, Sha512Digest* digest) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  return f && sha512File(f.get(), digest);
}

bool sha512File(std::FILE* file, Sha512Digest* digest) {
  if (!ready() || std::fseek(file, 0, SEEK_SET) != 0) return false;
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  std::vector<unsigned char> block(std::size_t(1) << 20);
  while (true) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), file);
    if (n > 0) crypto_hash_sha512_update(&state, block.data(), n);
    if (n < block.size()) break;
  }
  if (std::ferror(file)) return false;
  crypto_hash_sha512_final(&state, digest->data());
  return true;
}

std::string hex(const Sha512Digest& digest) { return port::online::hexOf(digest.data(), digest.size()); }

std::string checksumLine(const Sha512Digest& digest, const std::string& assetName) {
  return hex(digest) + "  " + assetName + "\n";
}

bool keyFromHex(const std::string& text, std::array<uint8_t, 32>* key) {
  if (text.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hexDigit(text[2 * i]), lo = hexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    (*key)[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool ed25519Check(const std::string& signature, const std::array<uint8_t, 32>& key, const std::string& message) {
  if (signature.size() != crypto_sign_BYTES || !ready()) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key.data()) == 0;
}

}  // namespace port::platform::update
