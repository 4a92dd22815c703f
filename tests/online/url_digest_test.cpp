// The one percent-encoding and the one SHA-256 text of the online layer, which the achievements,
// the game's client, the level catalogue and the HD tools' check all use.
#include <gtest/gtest.h>

#include <string>

#include "online/Digest.h"
#include "online/Url.h"

namespace {

TEST(PercentEncode, OnlyTheUnreservedBytesStay) {
  struct Case {
    std::string in, out;
  } const cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b/c?d=e&f#g", "a%20b%2Fc%3Fd%3De%26f%23g"},
      {"ü", "%C3%BC"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"%41", "%2541"},
  };
  for (Case const& c : cases) EXPECT_EQ(port::online::percentEncode(c.in), c.out) << c.in;
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(port::online::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(port::online::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(port::online::sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
