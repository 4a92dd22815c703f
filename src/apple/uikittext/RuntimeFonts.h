#pragma once
// Hands the runtime's system fonts (midp::Font of a name and size) to UIKit's fonts and drawing.

namespace port::uikit {

// Registers the calls once; the runtime's system fonts answer nothing before it.
void registerRuntimeFonts();

}  // namespace port::uikit
