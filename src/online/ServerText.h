#pragma once
// Text that came from a server, made safe for a terminal, a log or a label: no control
// characters but tab and line feed, no escape sequences (the whole sequence goes, not only its
// escape byte), no C1 controls, no bidirectional overrides or isolates; bytes that are not UTF-8
// are dropped.
#include <string>

namespace port::online {

std::string printable(const std::string& text);

}  // namespace port::online
