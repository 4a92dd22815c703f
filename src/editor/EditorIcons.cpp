#include "editor/EditorIcons.h"

namespace port::editor {

std::string iconMarkup(std::initializer_list<const char*> paths) {
  std::string text;
  for (const char* d : paths) text += std::string("<path d=\"") + d + "\"/>";
  return text;
}

namespace {

Icons build() {
  Icons s;
  auto p = [](std::initializer_list<const char*> paths) { return qmui::ParseIcon(iconMarkup(paths)); };
  s.select = p({"M5 3 L19 12 L12.5 13.5 L9.5 20 Z"});
  s.hand = p({"M8 13 V5.5 A1.5 1.5 0 0 1 11 5.5 V11 M11 10 V4.5 A1.5 1.5 0 0 1 14 4.5 V11 M14 10.5 V5.5 A1.5 1.5 0 0 "
              "1 17 5.5 V12 M17 9.5 A1.5 1.5 0 0 1 20 9.5 V15 A6 6 0 0 1 14 21 H12.5 A6 6 0 0 1 7.6 18.4 L4.6 13.8 A1.5 "
              "1.5 0 0 1 7.2 12.3 L8 13.5"});
  s.area = p({"M4 9 V4 H9 M15 4 H20 V9 M20 15 V20 H15 M9 20 H4 V15"});
  s.block = p({"M4 7 H20 V17 H4 Z"});
  s.rampMinusX = p({"M4 18 H20 L4 7 Z"});
  s.rampPlusX = p({"M4 18 H20 V7 Z"});
  s.bag = p({"M4 10 H20 V18.5 A1.5 1.5 0 0 1 18.5 20 H5.5 A1.5 1.5 0 0 1 4 18.5 Z", "M4 10 L6.5 14 H17.5 L20 10",
             "M7 10 C7 2.5 17 2.5 17 10", "M11 14 V16.5 H13 V14"});
  s.checkpoint = p({"M6 21 V4", "M6 5 H17 L14.5 8.5 L17 12 H6"});
  s.zipLine = p({"M4 6.5 L20 15.5", "M1.5 6 A1.5 1.5 0 1 0 4.5 6 A1.5 1.5 0 1 0 1.5 6",
                 "M19.5 16 A1.5 1.5 0 1 0 22.5 16 A1.5 1.5 0 1 0 19.5 16"});
  s.music = p({"M9 18 V6 L19 4 V16", "M5 18 A2 2 0 1 0 9 18 A2 2 0 1 0 5 18", "M15 16 A2 2 0 1 0 19 16 A2 2 0 1 0 15 16"});
  s.piece = p({"M12 3 L20 7.5 V16.5 L12 21 L4 16.5 V7.5 Z", "M4 7.5 L12 12 L20 7.5 M12 12 V21"});
  s.close = p({"M6 6 L18 18 M18 6 L6 18"});
  s.undo = p({"M9 14 L4 9 L9 4", "M4 9 H14 A6 6 0 0 1 14 21 H10"});
  s.trash = p({"M5 7 H19 M9 7 V4 H15 V7 M7 7 L8 20 H16 L17 7"});
  s.chevronUp = p({"M6 15 L12 9 L18 15"});
  s.chevronDown = p({"M6 9 L12 15 L18 9"});
  s.info = p({"M3 12 A9 9 0 1 0 21 12 A9 9 0 1 0 3 12", "M12 11 V16.5", "M12 7.6 V7.8"});
  s.swingBar = p({"M3 6 H21", "M5 6 V20 M19 6 V20", "M10 6 V11 M14 6 V11",
                  "M10.5 13 A1.5 1.5 0 1 0 13.5 13 A1.5 1.5 0 1 0 10.5 13"});
  return s;
}

}  // namespace

const Icons& icons() {
  // A function-local static: built once, destroyed at normal exit.
  static const Icons set = build();
  return set;
}

}  // namespace port::editor
