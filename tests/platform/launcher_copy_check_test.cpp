#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/Language.h"
#include "support/gamecopy/GameCopy.h"

namespace check = port::platform::copycheck;
using gamecopy::GameCopy;
using gamecopy::PlistValue;

namespace {

const std::string kIpadId = "com.example.skyrend.ipad";

// Six resource files whose sizes the injected table expects.
std::vector<check::ResourceEntry> table() {
  return {{"camera.m3g", 10}, {"a.png", 11}, {"b.png", 12}, {"c.bin", 13}, {"d.bin", 14}, {"sub/e.bin", 15}};
}

struct Copy {
  std::string version = "1.1.48";
  std::string shortVersion = "*";  // "*": the same as version
  std::string identifier = kIpadId;
  std::string displayName = "Skyrend";
  int missing = 0;   // the last n table files left out
  int differing = 0; // the first n table files one byte longer
  bool ipa = false;
};

std::string write(Copy const& c, gamecopy::TempDir const& dir) {
  GameCopy copy;
  copy.info().set("CFBundleVersion", PlistValue::string(c.version));
  copy.info().set("CFBundleShortVersionString", PlistValue::string(c.shortVersion == "*" ? c.version : c.shortVersion));
  copy.info().set("CFBundleIdentifier", PlistValue::string(c.identifier));
  copy.info().set("CFBundleDisplayName", PlistValue::string(c.displayName));
  auto entries = table();
  for (int i = 0; i < static_cast<int>(entries.size()) - c.missing; ++i)
    copy.addFile("res/" + entries[i].name, std::string(entries[i].size + (i < c.differing ? 1 : 0), 'x'));
  return c.ipa ? copy.writeIpa(dir / "copy.ipa") : copy.writeApp(dir.path());
}

class CopyCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static gamecopy::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    check::setResourceTable(table);
  }
  static void TearDownTestSuite() { check::setResourceTable({}); }
  static check::Result run(std::string const& path, bool russian) {
    port::platform::s_russian = russian;
    check::Result r = check::check(path);
    port::platform::s_russian = false;
    return r;
  }
};

struct Case {
  const char* what;
  Copy copy;
  bool ok, warning;
  std::string english, russian;  // "{T}" stands for the title line
};

std::string withTitle(std::string text, std::string const& title) {
  auto at = text.find("{T}");
  if (at != std::string::npos) text.replace(at, 3, title);
  return text;
}

TEST_F(CopyCheck, EveryMessageInBothLanguages) {
  std::vector<Case> cases;
  auto add = [&](const char* what, std::function<void(Copy&)> edit, bool ok, bool warning, std::string en,
                 std::string ru) {
    Copy c;
    edit(c);
    cases.push_back({what, c, ok, warning, std::move(en), std::move(ru)});
  };
  add("playable", [](Copy&) {}, true, false, "{T}", "{T}");
  add("playable ipa", [](Copy& c) { c.ipa = true; }, true, false, "{T}", "{T}");
  add("modified", [](Copy& c) { c.differing = 3; }, true, true,
      "{T}\nThe game files are modified (files differing from 1.1.48: 3): expect issues",
      "{T}\nФайлы игры изменены (отличаются от 1.1.48: 3): возможны ошибки");
  add("newer", [](Copy& c) { c.version = "1.1.50"; }, true, true,
      "{T}\nThe port is based on version 1.1.48; newer ones should work but are untested",
      "{T}\nПорт сделан по версии 1.1.48, более новые должны подойти, но не проверялись");
  add("newer and modified", [](Copy& c) { c.version = "1.2"; c.differing = 2; }, true, true,
      "{T}\nThe port is based on version 1.1.48; newer ones should work but are untested (files differing from 1.1.48: 2)",
      "{T}\nПорт сделан по версии 1.1.48, более новые должны подойти, но не проверялись (отличаются от 1.1.48: 2)");
  add("exempt", [](Copy& c) { c.version = "1.1.52"; c.differing = 4; }, true, false, "{T}", "{T}");
  add("exemption is literal", [](Copy& c) { c.version = "1.1.52.0"; }, true, true,
      "{T}\nThe port is based on version 1.1.48; newer ones should work but are untested",
      "{T}\nПорт сделан по версии 1.1.48, более новые должны подойти, но не проверялись");
  add("too old", [](Copy& c) { c.version = "1.1"; }, false, false,
      "{T}\nThis version is too old: 1.1.48 or newer is required",
      "{T}\nВерсия слишком старая: нужна 1.1.48 или новее");
  add("too old, two digits", [](Copy& c) { c.version = "1.1.9"; }, false, false,
      "{T}\nThis version is too old: 1.1.48 or newer is required",
      "{T}\nВерсия слишком старая: нужна 1.1.48 или новее");
  add("letters in the version", [](Copy& c) { c.version = "1.1.48b"; }, true, false, "{T}", "{T}");
  add("three missing", [](Copy& c) { c.missing = 3; }, false, false,
      "{T}\nThe copy is incomplete: 3 game files are missing (c.bin, d.bin, sub/e.bin)",
      "{T}\nКопия неполная: нет файлов игры — 3 (c.bin, d.bin, sub/e.bin)");
  add("five missing", [](Copy& c) { c.missing = 5; }, false, false,
      "{T}\nThe copy is incomplete: 5 game files are missing (a.png, b.png, c.bin, …)",
      "{T}\nКопия неполная: нет файлов игры — 5 (a.png, b.png, c.bin, …)");
  add("iphone", [](Copy& c) { c.identifier = "com.example.skyrend"; }, false, false,
      "{T}\nThis is the iPhone version; the iPad version is required (1.1.48 or newer): the iPhone version has no "
      "multiplayer and a phone screen layout",
      "{T}\nЭто версия для iPhone, нужна версия для iPad (1.1.48 или новее): в версии для iPhone нет мультиплеера, а "
      "экран размечен под телефон");
  add("iPad in capitals", [](Copy& c) { c.identifier = "com.example.skyrend.iPad"; }, false, false,
      "{T}\nThis is the iPhone version; the iPad version is required (1.1.48 or newer): the iPhone version has no "
      "multiplayer and a phone screen layout",
      "{T}\nЭто версия для iPhone, нужна версия для iPad (1.1.48 или новее): в версии для iPhone нет мультиплеера, а "
      "экран размечен под телефон");
  add("other app", [](Copy& c) { c.identifier = "com.example.notes"; c.displayName = "Notes"; }, false, false,
      "This is a different app: Notes (com.example.notes)", "Это другое приложение: Notes (com.example.notes)");
  add("other app, no name", [](Copy& c) { c.identifier = "com.example.notes"; c.displayName = ""; }, false, false,
      "This is a different app: com.example.notes", "Это другое приложение: com.example.notes");
  add("no identifier", [](Copy& c) { c.identifier = ""; c.displayName = ""; }, false, false,
      "This is a different app: ", "Это другое приложение: ");
  add("no display name", [](Copy& c) { c.displayName = ""; }, true, false, "{T}", "{T}");
  add("version from CFBundleVersion", [](Copy& c) { c.shortVersion = ""; }, true, false, "{T}", "{T}");

  for (auto const& c : cases) {
    gamecopy::TempDir dir;
    const std::string path = write(c.copy, dir);
    const std::string title = std::string("Skyrend ") + c.copy.version + " — " + c.copy.identifier;
    for (bool russian : {false, true}) {
      check::Result r = run(path, russian);
      EXPECT_EQ(r.ok, c.ok) << c.what;
      EXPECT_EQ(r.warning, c.warning) << c.what;
      EXPECT_EQ(r.text, withTitle(russian ? c.russian : c.english, title)) << c.what << (russian ? " (ru)" : "");
    }
  }
}

TEST_F(CopyCheck, ACopyWithoutItsExecutableOrResourceTableIsDamaged) {
  const std::string noExe = "\nThe copy is damaged: the game's executable is missing",
                    noExeRu = "\nКопия повреждена: нет исполняемого файла игры",
                    noTable = "\nThe copy is damaged: the game's executable has no resource table",
                    noTableRu = "\nКопия повреждена: в исполняемом файле игры нет таблицы ресурсов";
  struct Damage {
    const char* what;
    std::string executable;  // CFBundleExecutable; "" leaves the key out
    bool file;               // the executable's file is there (bytes without a table)
    bool emptyTable;         // the injected table gives nothing; else the copy's own is read
    std::string english, russian;
  } damages[] = {
      {"no executable named", "", false, false, noExe, noExeRu},
      {"the named executable absent", "Skyrend", false, false, noExe, noExeRu},
      {"an executable leaving the bundle", "../Skyrend", false, false, noExe, noExeRu},
      {"an executable without a table", "Skyrend", true, false, noTable, noTableRu},
      {"an empty table", "Skyrend", true, true, noTable, noTableRu},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    for (bool ipa : {false, true}) {
      gamecopy::TempDir dir;
      GameCopy copy;
      copy.info().set("CFBundleShortVersionString", PlistValue::string("1.1.48"));
      copy.info().set("CFBundleIdentifier", PlistValue::string(kIpadId));
      copy.info().set("CFBundleDisplayName", PlistValue::string("Skyrend"));
      if (!d.executable.empty()) copy.info().set("CFBundleExecutable", PlistValue::string(d.executable));
      if (d.file) copy.addFile(d.executable, std::string(5000, '\x7f'));
      for (const auto& e : table()) copy.addFile("res/" + e.name, std::string(e.size, 'x'));
      const std::string path = ipa ? copy.writeIpa(dir / "copy.ipa") : copy.writeApp(dir.path());
      check::setResourceTable(d.emptyTable ? check::ResourceTable([] { return std::vector<check::ResourceEntry>{}; })
                                           : check::ResourceTable());
      const std::string title = "Skyrend 1.1.48 — " + kIpadId;
      for (bool russian : {false, true}) {
        const check::Result r = run(path, russian);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.warning);
        EXPECT_EQ(r.text, title + (russian ? d.russian : d.english));
      }
    }
  }
  check::setResourceTable(table);
}

TEST_F(CopyCheck, PathsThatAreNoGameCopy) {
  gamecopy::TempDir dir;
  GameCopy good;
  gamecopy::IpaOptions wide;
  wide.zip64 = true;
  const std::string zip64 = good.writeIpa(dir / "zip64.ipa", wide);
  gamecopy::writeFile(dir / "text.ipa", "this is not an archive at all");
  std::string bytes = gamecopy::readFile(good.writeIpa(dir / "whole.ipa"));
  gamecopy::writeFile(dir / "cut.ipa", bytes.substr(0, bytes.size() / 2));
  GameCopy noPlist;
  noPlist.setInfoPlistBytes("bplist00 broken");
  const std::string broken = noPlist.writeApp(dir.path());

  struct Path {
    std::string path, english, russianStart;
  } paths[] = {
      {"", "Choose an .ipa file or an .app folder", "Укажите файл .ipa или папку .app"},
      {dir / "absent.ipa", "File not found", "Файл не найден"},
      {dir / "text.ipa", "Not a game copy (.ipa with Payload/*.app, or .app)", "Не подходит: "},
      {dir / "cut.ipa", "Not a game copy (.ipa with Payload/*.app, or .app)", "Не подходит: "},
  };
  for (auto const& p : paths) {
    check::Result en = run(p.path, false), ru = run(p.path, true);
    EXPECT_FALSE(en.ok) << p.path;
    EXPECT_EQ(en.text, p.english) << p.path;
    EXPECT_EQ(ru.text.rfind(p.russianStart, 0), 0u) << ru.text;
    if (p.russianStart == "Не подходит: ") {
      EXPECT_GT(ru.text.size(), p.russianStart.size()) << "the opener's reason";
    }
  }
  // A zip64 archive opens; the default identifier has no "ipad".
  check::Result z = run(zip64, false);
  EXPECT_FALSE(z.ok);
  EXPECT_NE(z.text.find("iPhone version"), std::string::npos) << z.text;
  // A property list that cannot be read gives empty keys: a different app with nothing after it.
  EXPECT_EQ(run(broken, false).text, "This is a different app: ");
}

TEST(CompareVersions, Table) {
  struct {
    const char *a, *b;
    int want;
  } cases[] = {
      {"1.1.48", "1.1.48", 0}, {"1.1.9", "1.1.48", -1}, {"1.2", "1.1.48", 1},   {"", "0", 0},
      {"1.1", "1.1.0", 0},     {"1.2", "1.10", -1},     {"1.1.48", "1.1", 1},   {"2", "10", -1},
      {"", "", 0},             {"", "0.0.1", -1},       {"1..2", "1.0.2", 0},   {"1.1.48b", "1.1.48", 0},
      {"abc", "", 0},          {"1.1a5", "1.1.5", 0},   {"v2", "1", -1},        {"1.1.48.1", "1.1.48", 1},
      {"99999999999999999999999", "1", 1},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(port::platform::compareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(port::platform::compareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
