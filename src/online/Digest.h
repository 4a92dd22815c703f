#pragma once
// SHA-256 as text, for what compares or names files by their digest (downloaded levels, fetched
// tools).
#include <string>

namespace port::online {

// 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

}  // namespace port::online
