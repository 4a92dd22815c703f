#pragma once
// The player's runner in the chosen skin: which figure it loads, and the dressing of any figure
// in a look (another model's texture, a player's own model or texture, the unworn bodies taken
// away), with the guest's blue shirt when both racers are the plain heroine. Game thread only.
#include "platform/skins/SkinStore.h"

namespace m3g {
class Node;
}

// The figure the runner loads: the chosen skin's, else the level's.
extern "C" int ostrel_player_model(int figure);
// Dresses the player's runner after its figure was loaded.
extern "C" void ostrel_dress_player(m3g::Node* node);

namespace port::platform::skins {

void dress(m3g::Node* node, const Look& look);
// Dark texels of the body's torso turn blue.
void recolorShirt(m3g::Node* node, const Look& look);

// Whether the runner in look gets the guest's shirt (for the local player when local); the race
// fills it in, and without it no shirt changes.
using ShirtForGuest = bool (*)(const Look& look, bool local);
void setShirtForGuest(ShirtForGuest query);

// Puts the two hooks into the game's table.
void registerDressing();

}  // namespace port::platform::skins
