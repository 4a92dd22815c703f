#pragma once
// The address of one element of the map in the editor, and the checks and look-ups over it.
#include <cstdint>
#include <vector>

#include "editor/Level.h"

namespace port::editor {

// kind: 0 nothing, 1 shape, 2 piece node, 3 object, 4 start, 5 finish, 6 checkpoint, 7 sound
// (list 0 ambient, 1 one-shot, else music cues), 8 zip line's first end, 9 its second end.
// layer, column and section are used by pieces only.
struct Sel {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t list = 0;
  int32_t layer = 0, column = 0, section = 0;
};

// Kind, index and list, and for a piece its section too.
bool operator==(Sel const& a, Sel const& b);

// The kind is 1 to 9 and every index it uses names an element of the map.
bool selValid(Map const& map, Sel const& sel);
// The element's first position value (x, then y and, for boxes, the two further values); null
// for kind 0 or above 9. The indices are not checked: test selValid first.
int32_t* posOf(Map& map, Sel const& sel);

// Adds a hit to a pick list; a piece node already listed is not added again.
void addPick(std::vector<Sel>& picks, Sel const& hit);

}  // namespace port::editor
