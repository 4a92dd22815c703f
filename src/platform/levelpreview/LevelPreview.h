#pragma once
// The game process as the level editor's renderer: with OSTREL_PIECE_PREVIEWS it draws the
// chapter's palette pieces, one frame at a time, into pictures and tables of measurements and
// exits; OSTREL_MAP_PREVIEW asks for an overview of a map area.
#include <string>
#include <vector>

namespace midp {
class Graphics;
}

// Once per painted frame, last; true when it drew the frame.
extern "C" bool ostrel_level_preview(midp::Graphics* graphics);
// The piece being rendered and the number of pieces asked for.
extern "C" void ostrel_level_preview_progress(int* index, int* count);

namespace port::platform {

// Installs the preview in the game's paint and the shell's progress cover.
void registerLevelPreview();

// Downscales a PNG file in place to at most 512 on its longer side (alpha-weighted box average).
void shrink(const std::string& path);
// Share of pixels visibly different from magenta in a shot on magenta, −1 when unreadable.
float sideCover(const std::string& path);
// Share of pixels whose alpha is above 128, −1 when unreadable or empty.
float viewCoverage(const std::string& path);
// The piece numbers of OSTREL_PIECE_IDS's text ("5,,7" → 5, 0, 7; empty → none).
std::vector<int> pieceIds(const std::string& text);

// How the run ends (the process's _exit unless replaced by a test).
using PreviewFinish = void (*)(int status);
void setPreviewFinish(PreviewFinish finish);

}  // namespace port::platform
