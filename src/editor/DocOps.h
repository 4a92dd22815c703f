#pragma once
// The document operations under the editor's tools: undo snapshots, the section a new piece goes
// to, node references and dishes, and removing elements.
#include <string>
#include <vector>

#include "editor/EditorDoc.h"
#include "editor/Selection.h"

namespace port::editor {

// Undo snapshots kept at most.
constexpr size_t kUndoLimit = 200;
// Nodes one section may hold: the map keeps the count in a signed byte.
constexpr size_t kSectionNodes = 127;

// Appends a copy of the map to the undo list, dropping the oldest beyond kUndoLimit.
void pushUndo(Doc* doc);
// Takes back the last snapshot without restoring it (an operation that changed nothing).
void dropUndo(Doc* doc);
// Restores the map from the last snapshot and removes it; false when there is none.
bool popUndo(Doc* doc);

// The section nearest to x along x (the first found on a tie) into out's layer, column and
// section; false when the map has none.
bool sectionAt(Map const& map, float x, Sel* out);
// Whether a section takes one more node, and one more dish.
bool sectionTakesNode(Section const& section);
bool sectionTakesDish(Section const& section);

// The node a reference names, or null when an index is negative or out of range.
Node* refNode(Map& map, Ref const& ref);
Node const* refNode(Map const& map, Ref const& ref);
// Checkpoints and referencing objects that name exactly this node.
int refCount(Map const& map, Ref const& ref);
// Removes the node and lowers the references to later nodes of its section.
void eraseNode(Map& map, int layer, int column, int section, int node);
// A copy of dish at (x, y, z) at the front of the section nearest along x, with checkpoint
// pointing at it; false, changing nothing, when the map has no layer or that section is full.
bool giveDish(Map& map, int checkpoint, Node const& dish, float x, float y, int32_t z);

// Removes one element. False when the selection is invalid (*why untouched) or the element must
// stay (*why says why). withDish: a removed checkpoint takes its dish along when nothing else
// references it.
bool eraseSel(Map& map, Sel const& sel, char const** why, bool withDish);
// Removes the selected element after an undo snapshot and clears *sel; a refusal takes the
// snapshot back and puts its reason into the status.
void deleteSel(Doc* doc, Sel* sel);
// Removes the valid elements of items (last list entries first) after one undo snapshot; the
// snapshot is taken back when nothing was removed. The status tells of refusals.
void deleteGroup(Doc* doc, std::vector<Sel> items);

// Whether a block or ramp lies inside the x range the strip table can hold.
inline bool shapeInRange(Shape const& s) { return s.minX >= kShapeMinX && s.maxX <= kShapeMaxX; }
// dx (map units) cut so that no block or ramp among items leaves that range (one already outside
// may only move back in); other kinds move freely.
float shapeMoveLimit(Map const& map, std::vector<Sel> const& items, float dx);

// Moves one element by (dx, dy) map units (a block or ramp no further than shapeMoveLimit lets); a checkpoint takes its dish along when carry is set
// and no other element references that dish.
void moveSel(Map& map, Sel const& sel, float dx, float dy, bool carry);
// Shapes, finishes and checkpoints: the boxes that resize by their edges.
inline bool boxKind(Kind kind) { return kind == Kind::shape || kind == Kind::finish || kind == Kind::checkpoint; }

}  // namespace port::editor
