#pragma once
// Pieces of player levels placed mirrored left to right.
namespace m3g {
class Node;
}

// Mirrors a placed piece along x and turns its faces' winding so they still face outwards; the
// appearances are copied first, so other pieces sharing them keep their own winding.
extern "C" void ostrel_mirror_piece(m3g::Node* node);
