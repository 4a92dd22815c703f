#pragma once
// Sizes of the game's tables that fields of a chapter map index (the map reader keeps them).

extern "C" {
// Entries of table: 0 resources (palettes, sounds), 1 model sets, 2 footstep materials, 3 object
// types, 4 popup strings, 5 cutscenes; 0 for any other number.
int ostrel_map_table_size(int table);
}
