// The level editor is not part of this build yet.
#include "editor/Editor.h"

#include <cstdio>

namespace port::editor {

int run(const std::string& id, const char*) {
  std::fprintf(stderr, "ostrel: редактор уровней в этой сборке ещё не собран (уровень «%s»)\n", id.c_str());
  return 1;
}

}  // namespace port::editor
