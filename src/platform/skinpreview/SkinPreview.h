#pragma once
// The game process as the Heroine tab's photographer: with OSTREL_SKIN_PREVIEWS it exports what
// was asked for (a skin's texture, the heroine template), then poses the heroine in every skin,
// shoots her on black and on white, mats the pair into one picture, writes the stamp and "done"
// and exits.

namespace midp {
class Graphics;
}

// Once per painted frame, last; true when it drew a preview frame.
extern "C" bool ostrel_skin_preview(midp::Graphics* g);
// Skins finished and skins in the run.
extern "C" void ostrel_skin_preview_progress(int* done, int* total);

namespace port::platform::skins {

// Installs the preview in the game's paint.
void registerSkinPreview();

}  // namespace port::platform::skins
