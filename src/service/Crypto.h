#pragma once
// Random codes and tokens, hashes, base64 and password hashes.
#include <optional>
#include <string>
#include <string_view>

namespace service {

bool cryptoInit();
std::string randomHex(size_t bytes);                 // 2 * bytes lowercase hex digits
std::string randomToken();                           // 256 random bits, URL-safe base64
std::string randomUserCode();                        // 8 characters without look-alikes
std::string sha256Hex(std::string_view bytes);       // lowercase
std::optional<std::string> sha256HexOfFile(std::string const& path);  // read a piece at a time; nullopt when unreadable
// SHA-256 of bytes given a piece at a time.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream const&) = delete;
  Sha256Stream& operator=(Sha256Stream const&) = delete;
  bool update(std::string_view bytes);
  std::optional<std::string> hex();  // lowercase; nullopt when a piece could not be taken

 private:
  void* ctx_;
  bool ok_;
};
std::string tokenHash(std::string_view token);       // what the database keeps of a token
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);  // standard alphabet, padding optional
std::string hashPassword(std::string_view password);             // empty on failure
bool verifyPassword(std::string const& hash, std::string_view password);

}  // namespace service
