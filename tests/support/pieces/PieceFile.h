#pragma once
// A palette file of box pieces for the game copy: each piece a root mesh whose user id is its
// number, with a colour per face so pictures show which side is which.
#include <string>
#include <vector>

namespace testsupport::pieces {

struct BoxPiece {
  int number;
  float min[3], max[3];
};

// The .m3g bytes of the pieces, in order.
std::string pieceFile(const std::vector<BoxPiece>& pieces);

}  // namespace testsupport::pieces
