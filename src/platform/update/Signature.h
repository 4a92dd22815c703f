#pragma once
// The checks an update passes before it replaces anything: SHA-512 of the downloaded file and the
// release key's Ed25519 signature over its checksum line, both through libsodium.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace port::platform::update {

using Sha512Digest = std::array<uint8_t, 64>;

Sha512Digest sha512(const void* data, std::size_t size);
// The digest of a whole file read in 1 MiB blocks; false when it cannot be opened or read.
bool sha512File(const std::string& path, Sha512Digest* digest);
// The same of an open file, read from its start.
bool sha512File(std::FILE* file, Sha512Digest* digest);
// The 128 lowercase hexadecimal digits of a digest.
std::string hex(const Sha512Digest& digest);
// The signed line of an asset: its digest, two spaces, its name and a line feed.
std::string checksumLine(const Sha512Digest& digest, const std::string& assetName);
// 64 hexadecimal digits (either case) into 32 bytes; false for anything else.
bool keyFromHex(const std::string& text, std::array<uint8_t, 32>* key);
// True when signature (64 bytes) is the key's Ed25519 signature of message.
bool ed25519Check(const std::string& signature, const std::array<uint8_t, 32>& key, const std::string& message);

}  // namespace port::platform::update
