#pragma once
// The address of one element of the map in the editor, and the checks and look-ups over it.
#include <cstdint>
#include <vector>

#include "editor/Level.h"

namespace port::editor {

// What a selection addresses; the values are fixed. A sound is in the list that Sel::list names (0
// ambient, 1 one-shot, any other music cues); a zip line's ends are selected one by one.
enum class Kind : int32_t {
  none,
  shape,
  piece,
  object,
  start,
  finish,
  checkpoint,
  sound,
  zipStart,
  zipEnd,
};

// layer, column and section are used by pieces only.
struct Sel {
  Kind kind = Kind::none;
  int32_t index = 0;
  int32_t list = 0;
  int32_t layer = 0, column = 0, section = 0;
};

// Kind, index and list, and for a piece its section too.
bool operator==(Sel const& a, Sel const& b);

// The kind names an element (none does not) and every index it uses names an element of the map.
bool selValid(Map const& map, Sel const& sel);
// The element's first position value (x, then y and, for boxes, the two further values); null
// for none and values past zipEnd. The indices are not checked: test selValid first.
int32_t* posOf(Map& map, Sel const& sel);

// Adds a hit to a pick list; a piece node already listed is not added again.
void addPick(std::vector<Sel>& picks, Sel const& hit);

}  // namespace port::editor
