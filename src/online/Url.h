#pragma once
// Percent-encoding for the addresses the online code builds.
#include <string>

namespace port::online {

// The text with every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX,
// for a path segment or a query value.
std::string percentEncode(const std::string& text);

}  // namespace port::online
