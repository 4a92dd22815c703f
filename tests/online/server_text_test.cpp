// Server text made safe for a terminal, a log or a label.
#include <gtest/gtest.h>

#include <string>

#include "online/ServerText.h"

TEST(ServerText, ControlsAndWholeEscapeSequencesGoTheRestStays) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ASCII, tab\tand\nline feed", "plain ASCII, tab\tand\nline feed"},
      {"Вход — ключ ✓ 😀", "Вход — ключ ✓ 😀"},
      {"a\rb\bc\ad\x7f" "e\x01", "abcde"},
      {"clear\x1b[2J\x1b[1;31mred\x1b[0m", "clearred"},
      {"title\x1b]0;owned\x07 after", "title after"},
      {"link\x1b]8;;http://evil\x1b\\text\x1b]8;;\x1b\\", "linktext"},
      {"dcs\x1bPq#0;2;0;0;0\x1b\\ end", "dcs end"},
      {"charset\x1b(0x", "charsetx"},
      {"keypad\x1b=on", "keypadon"},
      {"cut at the end\x1b[", "cut at the end"},
      {"lone escape\x1b", "lone escape"},
      {"c1 csi\xc2\x9b" "31mred", "c1 csired"},
      {"c1 osc\xc2\x9d" "0;t\x07x", "c1 oscx"},
      {"nel\xc2\x85 and st\xc2\x9c", "nel and st"},
      {"bidi \xe2\x80\xae" "evil\xe2\x80\xac \xe2\x81\xa6" "x\xe2\x81\xa9 \xe2\x80\x8f" "y", "bidi evil x y"},
      {"raw c1 \x9b" "31m and bad \xff\xc0\xaf utf-8 \xed\xa0\x80", "raw c1 31m and bad  utf-8 "},
      {"cut \xe2\x80", "cut "},
  };
  for (const auto& c : cases) EXPECT_EQ(port::online::printable(c.in), c.out) << c.in;
}
