#pragma once
// The player's runner in the chosen skin: which figure it loads, and the dressing of any figure
// in a look (another model's texture, a player's own model or texture, the unworn bodies taken
// away), with the guest's blue shirt when both racers are the plain heroine. The look's files are
// read and decoded by prepareLook on any thread; the rest is the game thread's.
#include <functional>
#include <memory>

#include "platform/skins/SkinStore.h"

namespace m3g {
class Node;
}

// The figure the runner loads: the chosen skin's, else the level's.
extern "C" int ostrel_player_model(int figure);
// Dresses the player's runner after its figure was loaded.
extern "C" void ostrel_dress_player(m3g::Node* node);

namespace port::platform::skins {

// A look's model and texture read, decoded and shrunk, ready to wear, with what went wrong.
struct PreparedLook;
// Reads the look's files as its source allows; safe on any thread.
std::shared_ptr<const PreparedLook> prepareLook(const Look& look);
// Dresses node in look as prepared (only engine objects are made); a file that did not prepare is
// not worn, and the figure keeps what it wore.
void dress(m3g::Node* node, const Look& look, const PreparedLook& prepared);
// Prepares and dresses at once.
void dress(m3g::Node* node, const Look& look);
// The player's own look prepared, read again only when its files changed. Game thread only.
std::shared_ptr<const PreparedLook> preparedOwnLook(const Look& look);
// The same when already read; else null, with a read of it begun on a worker. Game thread only.
std::shared_ptr<const PreparedLook> ownLookIfPrepared(const Look& look);
// Dresses the player's runner in look: at once when its files were read, else with what costs
// nothing, and finishDressingOwnFigure wears the files once a worker has read them (true when
// nothing is left to wear). Game thread only.
void startDressingOwnFigure(m3g::Node* node, const Look& look);
bool finishDressingOwnFigure();
// Prepares look (on any thread) and gives what dresses a figure in it on the game thread.
std::function<void(m3g::Node* node)> prepareDressing(const Look& look);
// Dark texels of the body's torso turn blue.
void recolorShirt(m3g::Node* node, const Look& look);

// Whether the runner in look gets the guest's shirt (for the local player when local); the race
// fills it in, and without it no shirt changes.
using ShirtForGuest = bool (*)(const Look& look, bool local);
void setShirtForGuest(ShirtForGuest query);

// Puts the two hooks into the game's table.
void registerDressing();

}  // namespace port::platform::skins
