#pragma once
// Each runner's look sent to the other side on connection: the built-in model key it is based on
// and its texture and model files, kept in a cache folder by hash so that a look seen before is
// not sent again; the opponent's runner is dressed as the files arrive, and when both players are
// the plain heroine the guest's runner wears a blue shirt on both screens. Game thread only.
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/skins/SkinStore.h"

namespace m3g {
class Node;
}

namespace port::net {

namespace skins = port::platform::skins;

// The look of the "skin" setting.
skins::Look myLook();
// The opponent's base look with the files that arrived.
skins::Look peerLook();
// Whether the runner in look gets the guest's shirt: own for the local player, else the remote runner.
bool shirtForGuest(const skins::Look& look, bool own);
// The rule itself: both plain, and the runner is the guest's (the local one on the guest, the
// remote one on the host).
inline bool shirtRule(bool lookPlain, bool otherPlain, bool own, bool host) {
  return lookPlain && otherPlain && (own ? !host : host);
}
std::string peerSkinDir();
// The race's check of a complete file of the opponent's look (1 texture, 2 model): it decodes and
// reads as dressing will, within the readers' limits; else false with the reason in why.
bool usableLookFile(uint8_t file, const std::vector<uint8_t>& bytes, std::string* why);

// Handlers of messages 12 and 13.
void installLookHandlers();
// A new connection: the peer's look is forgotten and the own one sent.
void lookConnected();
// Per frame: the files that arrived are read on a worker, and the remote runner wears those read.
// True while such a read is at work.
bool lookFrame();
// Dresses a new remote runner's figure in look, with the shirt rule; its files are read on a
// worker and worn by a later lookFrame.
void dressRemoteFigure(m3g::Node* node, const skins::Look& look);

// Dressing lives in the shell, which fills these in; until then figures stay as they are.
using LookDressing = void (*)(m3g::Node* node, const skins::Look& look);
// Reads a look's files on a worker and gives what wears them on the game thread.
using LookPreparing = std::function<void(m3g::Node* node)> (*)(const skins::Look& look);
void setLookDressing(LookDressing dress, LookDressing recolorShirt, LookPreparing prepare);

}  // namespace port::net
