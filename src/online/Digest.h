#pragma once
// SHA-256 as text, for what compares or names files by their digest (downloaded levels, fetched
// tools).
#include <cstddef>
#include <string>

namespace port::online {

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

// Two lower-case hexadecimal digits per byte, the high half first.
std::string hexOf(const unsigned char* bytes, size_t n);

}  // namespace port::online
