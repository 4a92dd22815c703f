// The launcher's Heroine tab: the preview child's environment and retry (a shell script stands in
// for the program), the runner's stale and current rules, the skin actions and imports checked on
// disk and in the tab's state, the grid and bar tables, headless frames, and window screenshots.
#include <zlib.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "ui/LauncherLook.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/settings/Settings.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/StopPoint.h"
#include "support/child/RunSelf.h"
#include "support/gamecopy/GameCopy.h"
#include "support/launcher/LauncherEnvironment.h"
#include "support/gltf/GltfFiles.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/imgui/HeadlessGui.h"
#include "support/memory/ChildPeak.h"
#include "support/png/PngReference.h"
#include "support/wait/WaitUntil.h"

namespace heroine = port::platform::heroine;
namespace skins = port::platform::skins;
namespace settings = port::platform::settings;
namespace gltf = port::platform::gltf;
namespace fs = std::filesystem;

namespace {

// No copy and no service here; a child keeps its parent's player folder.
class Environment : public testlauncher::LauncherEnvironment {
 public:
  Environment() : LauncherEnvironment({.copyAndService = false, .childKeepsPlayer = true}) {}
  void SetUp() override {
    LauncherEnvironment::SetUp();
    ::setenv("OSTREL_LANG", "en", 0);
    work = std::make_unique<gamecopy::TempDir>();
    // The desktop's opener is a stand-in that notes the links it is given.
    const std::string bin = work->path() + "/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << work->path() << "/opened\"\n";
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  }
  void TearDown() override {
    work.reset();
    LauncherEnvironment::TearDown();
  }
  static inline std::unique_ptr<gamecopy::TempDir> work;
};
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

using testlauncher::readText;
using testlauncher::writeText;
std::string workPath(const std::string& name) { return Environment::work->path() + "/" + name; }

std::string pngOf(int w, int h) {
  std::vector<unsigned char> rgba(size_t(w) * h * 4, 200);
  std::string out;
  EXPECT_TRUE(port::gfx::encodePNG(w, h, rgba.data(), &out));
  return out;
}

// png with a tEXt chunk of text after its header and tail after its end.
std::string withTextAndTail(const std::string& png, const std::string& text, const std::string& tail) {
  std::string chunk;
  for (int i = 3; i >= 0; --i) chunk.push_back(char((text.size() >> (8 * i)) & 0xFF));
  const std::string body = "tEXt" + text;
  const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  chunk += body;
  for (int i = 3; i >= 0; --i) chunk.push_back(char((crc >> (8 * i)) & 0xFF));
  // The signature (8) and the header chunk (25).
  return png.substr(0, 33) + chunk + png.substr(33) + tail;
}

// The pixels a PNG holds, as stored.
std::vector<unsigned char> pixelsOf(const std::string& png) {
  port::gfx::Image image;
  EXPECT_TRUE(
      port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(png.data()), png.size(), image, false));
  return image.pixels;
}

// The running import finished by the launcher's frames; false when it would not end.
bool importEnded() {
  return testsupport::waitUntil([] {
    heroine::importFrame();
    return !heroine::importRunning();
  });
}

// The tab's state as a launcher starts it, with an empty skins folder, the default look and no
// template.
void freshState() {
  ASSERT_EQ(heroine::s_child, 0);
  fs::remove_all(skins::folder());
  fs::remove_all(heroine::cacheDir());
  settings::erase("skin");
  settings::erase("online_token");
  settings::erase("online_token_server");
  skins::rescan();
  heroine::s_choices = skins::list();
  heroine::s_error.clear();
  heroine::s_note.clear();
  heroine::s_cloudNote.clear();
  heroine::s_pendingSelect.clear();
  heroine::s_pendingFolder.clear();
  heroine::s_export.clear();
  heroine::s_game.clear();
  heroine::s_reload = true;
  heroine::s_russian = false;
  heroine::s_offscreenFailed = false;
  heroine::setPreviewProgram("");
}

std::vector<std::string> customIds() {
  std::vector<std::string> out;
  for (const skins::Choice& c : skins::list())
    if (c.custom) out.push_back(c.key);
  return out;
}

// A stand-in for the program: records its arguments and environment, then exits with the status
// its file names (0 when there is none).
std::string standIn() {
  const std::string script = workPath("standin.sh");
  writeText(script,
            "#!/bin/sh\n"
            "n=$(cat \"" + workPath("runs") + "\" 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > \"" + workPath("runs") +
                "\"\n"
                "printf '%s\\n' \"$0\" \"$@\" > \"" + workPath("argv") + "$n\"\n"
                "env > \"" + workPath("env") + "$n\"\n"
                "exit $(cat \"" + workPath("status") + "\" 2>/dev/null || echo 0)\n");
  ::chmod(script.c_str(), 0755);
  fs::remove(workPath("runs"));
  fs::remove(workPath("status"));
  return script;
}

// Frames of the runner until no child runs.
void runOut(const std::string& game) {
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        heroine::update(nullptr, game);
        return heroine::s_child == 0;
      },
      std::chrono::seconds(30)));
}

bool hasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(PreviewChild, EnvironmentArgumentsAndTheRetryWithoutOffscreen) {
  freshState();
  const std::string script = standIn();
  heroine::setPreviewProgram(script);
  const std::string dir = heroine::cacheDir();
  heroine::start("x");
  EXPECT_EQ(heroine::s_child, 0) << "no game copy: no child";
  EXPECT_EQ(heroine::s_error, "");

  const std::string request = "game:vessa-day|" + skins::folder() + "/skin-1/texture.png";
  const std::vector<std::string> six{"OSTREL_SKIN_PREVIEWS=" + dir, "OSTREL_WINDOW_SIZE=1024x768",
                                     "OSTREL_SKIN_TEMPLATE=" + dir + "/vessa-template.glb", "ALSOFT_DRIVERS=null",
                                     "SDL_VIDEODRIVER=offscreen", "OSTREL_SKIN_EXPORT=" + request};
  EXPECT_EQ(heroine::previewEnvironment(request), six);

  // The parent's own values of these names must not reach the child.
  ::setenv("OSTREL_SKIN_EXPORT", "game:runner|/tmp/elsewhere.png", 1);
  ::setenv("OSTREL_SHOT", workPath("shot.bmp").c_str(), 1);
  ::setenv("OSTREL_REPLAY", "run.txt", 1);
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  writeText(workPath("status"), "1\n");
  writeText(dir + "/done", "1\n");
  heroine::s_game = "/games/Skyrend.ipa";
  heroine::start(request);
  ASSERT_NE(heroine::s_child, 0);
  const pid_t first = heroine::s_child;
  heroine::start("other");
  EXPECT_EQ(heroine::s_child, first) << "one child at a time";
  EXPECT_EQ(heroine::s_export, request);
  EXPECT_FALSE(fs::exists(dir + "/done")) << "a start removes the old done";

  // The first run fails: one retry without the off-screen driver, asking for the same export.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        heroine::update(nullptr, "/games/Skyrend.ipa");
        return fs::exists(workPath("env2"));
      },
      std::chrono::seconds(30)));
  runOut("/games/Skyrend.ipa");
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::unsetenv("OSTREL_SKIN_EXPORT");
  ::unsetenv("OSTREL_SHOT");
  ::unsetenv("OSTREL_REPLAY");
  EXPECT_EQ(readText(workPath("argv1")), script + "\n/games/Skyrend.ipa\n");
  const std::string env1 = readText(workPath("env1")), env2 = readText(workPath("env2"));
  for (const std::string& entry : six) EXPECT_TRUE(hasLine(env1, entry)) << entry << "\n" << env1;
  EXPECT_EQ(env1.find("elsewhere"), std::string::npos);
  EXPECT_EQ(env1.find("SDL_VIDEODRIVER=x11"), std::string::npos);
  EXPECT_EQ(env1.find("OSTREL_SHOT="), std::string::npos);
  EXPECT_EQ(env1.find("OSTREL_REPLAY="), std::string::npos);
  EXPECT_TRUE(heroine::s_offscreenFailed);
  const std::vector<std::string> five(six.begin(), six.begin() + 4);
  std::vector<std::string> expected = five;
  expected.push_back(six[5]);
  EXPECT_EQ(heroine::previewEnvironment(request), expected) << "five entries after an off-screen failure";
  for (const std::string& entry : expected) EXPECT_TRUE(hasLine(env2, entry)) << entry;
  EXPECT_FALSE(hasLine(env2, "SDL_VIDEODRIVER=offscreen")) << env2;
  // The retry failed too: the error line, and no third run.
  EXPECT_EQ(heroine::s_error, "previews failed — see the game log");
  EXPECT_EQ(readText(workPath("runs")), "2\n");

  // No program of its own known, then a program that does not exist.
  heroine::setPreviewProgram("");
  heroine::start("");
  EXPECT_EQ(heroine::s_child, 0);
  EXPECT_EQ(heroine::s_error, "cannot find own executable");
  heroine::setPreviewProgram(workPath("missing-program"));
  heroine::s_error.clear();
  heroine::start("");
  EXPECT_EQ(heroine::s_child, 0);
  EXPECT_EQ(heroine::s_error, "cannot start the game for previews");
  freshState();
}

TEST(PreviewRunner, StaleAndCurrentPreviews) {
  freshState();
  const std::string script = standIn();
  heroine::setPreviewProgram(script);
  const std::string dir = heroine::cacheDir();
  const std::string game = workPath("game.ipa");
  // No game copy: the list is filled, nothing starts.
  heroine::s_reload = false;
  heroine::update(nullptr, "");
  EXPECT_EQ(heroine::s_child, 0);
  EXPECT_EQ(heroine::s_choices.size(), 10u);

  struct Case {
    const char* name;
    bool stampMatches;
    bool done;
    time_t doneTime;  // 0: the file's modification time reads as 0
    bool current;
  };
  const Case cases[] = {
      {"stamp and done", true, true, 1700000000, true},
      {"done at time 0", true, true, 0, false},
      {"no done", true, false, 0, false},
      {"another stamp", false, true, 1700000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir);
    writeText(dir + "/stamp", c.stampMatches ? skins::previewStamp(port::files::gameSource()) : "other\n");
    fs::remove(dir + "/done");
    if (c.done) {
      writeText(dir + "/done", "10\n");
      struct utimbuf times {c.doneTime, c.doneTime};
      ::utime((dir + "/done").c_str(), &times);
    }
    EXPECT_EQ(heroine::previewsCurrent(), c.current);
    fs::remove(workPath("runs"));
    heroine::s_reload = false;
    heroine::update(nullptr, game);
    EXPECT_EQ(heroine::s_child != 0, !c.current);
    runOut(game);
    EXPECT_EQ(fs::exists(workPath("runs")), !c.current);
  }
  // Nothing changed: an idle frame starts nothing.
  fs::remove(workPath("runs"));
  heroine::update(nullptr, game);
  EXPECT_EQ(heroine::s_child, 0);
  freshState();
}

TEST(PreviewRunner, AnImportRequestEndingInUpperCasePngIsAModel) {
  freshState();
  heroine::setPreviewProgram(standIn());
  const std::string file = workPath("Skin.PNG");
  writeText(file, pngOf(4, 4));
  ::setenv("OSTREL_HEROINE_IMPORT", file.c_str(), 1);
  heroine::s_tabShown = true;
  heroine::s_reload = false;
  heroine::update(nullptr, workPath("game.ipa"));
  ::unsetenv("OSTREL_HEROINE_IMPORT");
  // The import runs on its worker; a later frame finishes it.
  ASSERT_TRUE(testsupport::waitUntil([] {
    heroine::update(nullptr, workPath("game.ipa"));
    return !heroine::importRunning();
  }));
  EXPECT_EQ(heroine::s_error.rfind("the model does not fit: ", 0), 0u) << heroine::s_error;
  EXPECT_TRUE(customIds().empty());
  runOut(workPath("game.ipa"));
  freshState();
}

TEST(SkinManagement, CreateDeleteAndTheTemplate) {
  freshState();
  const std::string script = standIn();
  heroine::setPreviewProgram(script);
  heroine::s_game = workPath("game.ipa");

  // From the default look: the day look's name and model.
  EXPECT_EQ(heroine::baseOfSelected(), "game:vessa-day");
  heroine::createSkin();
  std::vector<std::string> ids = customIds();
  ASSERT_EQ(ids.size(), 1u);
  const std::string folder = skins::folder() + "/" + ids[0];
  EXPECT_EQ(readText(folder + "/name"), "Vessa — midday — custom 1\n");
  EXPECT_EQ(readText(folder + "/model"), "game:vessa-day\n");
  EXPECT_EQ(heroine::s_pendingSelect, ids[0]);
  EXPECT_EQ(heroine::s_export, "game:vessa-day|" + folder + "/texture.png");
  runOut(heroine::s_game);
  EXPECT_TRUE(hasLine(readText(workPath("env1")), "OSTREL_SKIN_EXPORT=game:vessa-day|" + folder + "/texture.png"));
  EXPECT_EQ(skins::selected(), ids[0]) << "selected once the child ended well";
  EXPECT_EQ(heroine::s_pendingSelect, "");
  EXPECT_TRUE(testsupport::waitUntil([&] { return hasLine(readText(workPath("opened")), "file://" + folder); },
                                     std::chrono::seconds(30)))
      << "and its folder opened";

  // A custom skin based on a game model keeps that base; the name counts the custom skins.
  skins::select("game:runner");
  heroine::createSkin();
  runOut(heroine::s_game);
  ids = customIds();
  ASSERT_EQ(ids.size(), 2u);
  // Ids sort by their random ends: put the first skin first again.
  if (skins::folder() + "/" + ids[0] != folder) std::swap(ids[0], ids[1]);
  EXPECT_EQ(readText(skins::folder() + "/" + ids[1] + "/model"), "game:runner\n");
  EXPECT_NE(readText(skins::folder() + "/" + ids[1] + "/name").find("custom 2\n"), std::string::npos);
  // Chosen, it bases the next one on its own model file.
  EXPECT_EQ(skins::selected(), ids[1]);
  EXPECT_EQ(heroine::baseOfSelected(), "game:runner");

  // Deletion: a hidden mark and files go, the default is chosen, the stamp is gone.
  writeText(skins::folder() + "/" + ids[1] + "/.local", "");
  writeText(skins::folder() + "/" + ids[1] + "/texture.png", pngOf(2, 2));
  writeText(heroine::cacheDir() + "/stamp", "x\n");
  heroine::s_note = "old";
  heroine::deleteSkin(ids[1]);
  EXPECT_FALSE(fs::exists(skins::folder() + "/" + ids[1]));
  EXPECT_EQ(skins::selected(), "");
  EXPECT_FALSE(fs::exists(heroine::cacheDir() + "/stamp"));
  EXPECT_EQ(heroine::s_error, "");
  EXPECT_EQ(heroine::s_note, "");
  EXPECT_FALSE(heroine::s_reload);

  // Ids that are no listed custom skin touch nothing.
  writeText(skins::folder() + "/loose.txt", "keep");
  writeText(workPath("outside/file"), "keep");
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("game:vessa-day"),
                                 std::string("skin-none"), "../" + fs::path(Environment::work->path()).filename().string() + "/outside"}) {
    heroine::s_error.clear();
    heroine::deleteSkin(bad);
    EXPECT_NE(heroine::s_error.find("cannot delete "), std::string::npos) << bad;
  }
  EXPECT_EQ(readText(skins::folder() + "/loose.txt"), "keep");
  EXPECT_EQ(readText(workPath("outside/file")), "keep");
  EXPECT_TRUE(fs::exists(skins::folder() + "/" + ids[0]));

  // The template: refused before any preview run, copied after one.
  heroine::exportTemplate();
  EXPECT_EQ(heroine::s_error, "no template yet — wait for the previews");
  EXPECT_FALSE(fs::exists(skins::folder() + "/vessa-template.glb"));
  writeText(heroine::cacheDir() + "/vessa-template.glb", "glTF bytes");
  heroine::s_error.clear();
  // A folder under the name: no file can be renamed over it.
  fs::create_directories(skins::folder() + "/vessa-template.glb");
  heroine::exportTemplate();
  EXPECT_EQ(heroine::s_error, "cannot write " + skins::folder() + "/vessa-template.glb") << "a failed write says so";
  fs::remove(skins::folder() + "/vessa-template.glb");
  heroine::s_error.clear();
  heroine::exportTemplate();
  EXPECT_EQ(heroine::s_error, "");
  EXPECT_EQ(readText(skins::folder() + "/vessa-template.glb"), "glTF bytes");
  EXPECT_EQ(heroine::s_note.rfind("vessa-template.glb is in the skins folder", 0), 0u);
  EXPECT_TRUE(testsupport::waitUntil([&] { return hasLine(readText(workPath("opened")), "file://" + skins::folder()); },
                                     std::chrono::seconds(30)));
  freshState();
}

TEST(SkinManagement, TheEleventhSkinStaysHereAndAFailedWriteLeavesNoFolder) {
  freshState();
  settings::set("online_server", "http://127.0.0.1:9");
  settings::set("online_token", "t");
  settings::set("online_token_server", "http://127.0.0.1:9");
  for (int i = 0; i < 10; ++i) writeText(skins::folder() + "/skin-" + std::to_string(i) + "/name", "s\n");
  skins::rescan();
  heroine::s_choices = skins::list();
  std::string id;
  const std::string folder = heroine::newSkin("game:vessa-day", "", &id);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::exists(folder + "/.local")) << "marked here-only";
  EXPECT_EQ(heroine::s_cloudNote.rfind("The cloud already holds 10 skins — the new one stays here only.", 0), 0u)
      << heroine::s_cloudNote;
  EXPECT_EQ(readText(folder + "/name"), "Vessa — midday — custom 11\n");
  settings::erase("online_token");
  settings::erase("online_token_server");
  settings::erase("online_server");

  // The skins folder is a file: nothing can be written, the error says so, no folder stays.
  fs::remove_all(skins::folder());
  writeText(skins::folder(), "not a folder");
  heroine::s_error.clear();
  EXPECT_EQ(heroine::newSkin("game:vessa-day", "x", &id), "");
  EXPECT_EQ(heroine::s_error.rfind("cannot write " + skins::folder() + "/skin-", 0), 0u) << heroine::s_error;
  EXPECT_EQ(id, "");
  fs::remove(skins::folder());
  freshState();
}

// The store removes the hidden folders killed imports left, but never the one an import is
// building: read while the import fills it, the folder stays and the skin enters whole.
TEST(SkinManagement, TheStoreReadDuringAnImportLeavesItsFolder) {
  freshState();
  fs::create_directories(skins::folder());
  std::string id, seen;
  const std::string folder = heroine::newSkin("game:vessa-day", "Built", &id, [&](const std::string& staging, const std::string&) {
    skins::rescan();
    skins::list();
    seen = fs::exists(staging + "/name") ? "kept" : "removed";
    writeText(staging + "/texture.png", "png");
    return true;
  });
  EXPECT_EQ(seen, "kept");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(readText(folder + "/name"), "Built\n");
  EXPECT_EQ(readText(folder + "/texture.png"), "png");
  freshState();
}

TEST(TextureImport, NewSkinsReplacementsAndRefusals) {
  freshState();
  EXPECT_EQ(heroine::fileStem("/home/u/Models/Girl.final.glb"), "Girl.final");
  EXPECT_EQ(heroine::fileStem("C:\\m\\hero"), "hero");
  EXPECT_EQ(heroine::fileStem("my.skin.png"), "my.skin");

  // A 1024² PNG on the default look: a new skin named by the file, with the size note. Only its
  // pixels are stored, not its text chunks nor the bytes after its end.
  const std::string big = workPath("my.skin.png");
  writeText(big, withTextAndTail(pngOf(1024, 1024), "Comment\0the player's notes", "bytes after the end"));
  heroine::picked(true, big);
  std::vector<std::string> ids = customIds();
  ASSERT_EQ(ids.size(), 1u);
  const std::string folder = skins::folder() + "/" + ids[0];
  EXPECT_EQ(readText(folder + "/name"), "my.skin\n");
  EXPECT_EQ(readText(folder + "/model"), "game:vessa-day\n");
  const std::string stored = readText(folder + "/texture.png");
  EXPECT_EQ(pixelsOf(stored), pixelsOf(pngOf(1024, 1024)));
  EXPECT_EQ(stored.find("tEXt"), std::string::npos);
  EXPECT_EQ(stored.find("player's notes"), std::string::npos);
  EXPECT_EQ(stored.find("bytes after the end"), std::string::npos);
  EXPECT_EQ(stored.compare(stored.size() - 8, 4, "IEND"), 0) << "ends with its last chunk";
  EXPECT_FALSE(fs::exists(folder + "/texture.png.part"));
  EXPECT_EQ(skins::selected(), ids[0]);
  EXPECT_EQ(heroine::s_note,
            "The image is 1024×1024: the model's is 512×512. It fits if the layout is the original's (it gets scaled).");
  EXPECT_FALSE(heroine::s_reload);

  // With that custom skin chosen a 512² PNG replaces its texture: no new folder, no note.
  const std::string exact = workPath("exact.png");
  writeText(exact, pngOf(512, 512));
  heroine::picked(true, exact);
  EXPECT_EQ(customIds(), ids);
  EXPECT_EQ(pixelsOf(readText(folder + "/texture.png")), pixelsOf(readText(exact)));
  EXPECT_EQ(heroine::s_note, "");

  // A JPEG, an empty file, a missing one, a FIFO no one writes to and a link to /dev/zero are
  // refused at once and change nothing.
  const std::string jpeg = workPath("photo.png");
  writeText(jpeg, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, '\0'));
  writeText(workPath("empty.png"), "");
  ASSERT_EQ(::mkfifo(workPath("pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", workPath("zero.png").c_str()), 0);
  for (const std::string& bad : {jpeg, workPath("empty.png"), workPath("none.png"), workPath("pipe.png"), workPath("zero.png")}) {
    heroine::s_error.clear();
    heroine::picked(true, bad);
    EXPECT_EQ(heroine::s_error, "not a PNG or unreadable: " + bad);
  }
  EXPECT_EQ(customIds(), ids);
  EXPECT_EQ(pixelsOf(readText(folder + "/texture.png")), pixelsOf(readText(exact)));

  // A texture that cannot take the place of the old one says so and leaves nothing half-written.
  fs::remove(folder + "/texture.png");
  writeText(folder + "/texture.png/inside", "x");
  heroine::s_error.clear();
  heroine::picked(true, exact);
  EXPECT_EQ(heroine::s_error, "cannot write " + folder + "/texture.png");
  EXPECT_FALSE(fs::exists(folder + "/texture.png.part"));
  EXPECT_EQ(customIds(), ids);
  freshState();
}

// A scene file of the stand-in heroine: the template's mesh and weights with bones named by names
// (empty: no skin at all), optionally without its picture or with one bind matrix moved.
std::string modelFile(const std::string& name, const std::vector<std::string>& names, bool image = true, float moved = 0) {
  gltf::Model m = heroinefixture::templateModel();
  if (!image)
    for (gltf::Part& p : m.parts) p.image.clear(), p.mime.clear();
  for (size_t b = 0; b < names.size() && b < m.bones.size(); ++b) m.bones[b].name = names[b];
  m.inverseBind[12 * 16 + 13] += moved;
  const std::string path = workPath(name);
  std::string error;
  EXPECT_TRUE(gltf::write(path, m, &error)) << error;
  return path;
}

// The same body as a plain mesh without any skin.
std::string plainMeshFile(const std::string& name) {
  const gltf::Model m = heroinefixture::templateModel();
  testsupport::gltf::Buffer buffer;
  const int pos = buffer.view(m.positions.data(), m.positions.size() * 4);
  const int idx = buffer.view(m.indices.data(), m.indices.size() * 4);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < m.positions.size(); ++i) lo[i % 3] = std::min(lo[i % 3], m.positions[i]), hi[i % 3] = std::max(hi[i % 3], m.positions[i]);
  char bounds[200];
  std::snprintf(bounds, sizeof bounds, ",\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]", lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  buffer.accessor(pos, 5126, int64_t(m.positions.size() / 3), "VEC3", bounds);
  buffer.accessor(idx, 5125, int64_t(m.indices.size()), "SCALAR");
  std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
                     "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
                     "\"buffers\":[{\"byteLength\":" +
                     std::to_string(buffer.bin.size() + (4 - buffer.bin.size() % 4) % 4) + "}],\"bufferViews\":[";
  for (size_t i = 0; i < buffer.views.size(); ++i) json += (i ? "," : "") + buffer.views[i];
  json += "],\"accessors\":[";
  for (size_t i = 0; i < buffer.accessors.size(); ++i) json += (i ? "," : "") + buffer.accessors[i];
  json += "]}";
  const std::string path = workPath(name);
  writeText(path, testsupport::gltf::glb(json, buffer.bin));
  return path;
}

std::vector<std::string> templateNames() {
  std::vector<std::string> names;
  for (int b = 0; b < heroine::boneCount(); ++b) names.push_back(heroine::boneName(b));
  return names;
}

const std::vector<std::string>& kMixamo = heroinefixture::mixamoNames();

TEST(ModelImport, BeforeTheTemplateNothingIsMade) {
  freshState();
  heroine::importModel(modelFile("early.glb", templateNames()));
  EXPECT_EQ(heroine::s_error, "no Vessa template yet — wait for the previews");
  EXPECT_TRUE(customIds().empty());
  heroine::s_russian = true;
  heroine::importModel(workPath("nothing.glb"));
  EXPECT_EQ(heroine::s_error.rfind("модель не подходит: ", 0), 0u) << heroine::s_error;
  EXPECT_TRUE(customIds().empty());
  freshState();
}

// The stand-in heroine's template where the preview run leaves it.
bool templateInCache() {
  fs::create_directories(heroine::cacheDir());
  std::string error;
  const bool ok = gltf::write(heroine::cacheDir() + "/vessa-template.glb", heroinefixture::templateModel(), &error);
  EXPECT_TRUE(ok) << error;
  return ok;
}

TEST(ModelImport, TemplateRiggedAndFittedRoads) {
  freshState();
  std::string error;
  ASSERT_TRUE(templateInCache());

  std::vector<std::string> lacking = kMixamo;
  lacking[9] = "bone_a";   // head
  lacking[15] = "bone_b";  // left forearm
  const std::string closing =
      " The model now has Vessa's pose and moves with her animations; long clothes (a skirt, a cloak, long hair) may stretch "
      "with the legs. Not happy — Delete skin.";
  struct Case {
    const char* name;
    std::string file;
    std::string note;        // exact, or the beginning when prefix is set
    bool prefix;
    bool unchanged;
  };
  const Case cases[] = {
      {"template-rigged", modelFile("Rigged.v2.glb", templateNames()), "", false, true},
      {"template-rigged without a picture", modelFile("Bare.glb", templateNames(), false),
       "The model has no texture: put texture.png into the skin folder or use Import texture….", false, true},
      {"moved bind pose", modelFile("Moved.glb", templateNames(), true, 0.05f), "Auto-rig: ", true, false},
      {"own skeleton", modelFile("Mixamo.glb", kMixamo),
       "Auto-rig: skeleton Mixamo, bones matched: 21, merged into the nearest (fingers, hair, clothes): 0." + closing, false, false},
      {"no skeleton", plainMeshFile("Statue.glb"),
       "Auto-rig: no skeleton — joints found by the body shape, weights taken from Vessa's body." + closing, false, false},
      {"missing bones", modelFile("Lacking.glb", lacking),
       "Auto-rig: the skeleton lacks: head, left forearm — joints found by the body shape, weights taken from Vessa's body.",
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> before = customIds();
    heroine::s_error = "old";
    heroine::importModel(c.file);
    ASSERT_EQ(heroine::s_error, "");
    const std::vector<std::string> after = customIds();
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string id = skins::selected();
    const std::string folder = skins::folder() + "/" + id;
    EXPECT_EQ(readText(folder + "/name"), heroine::fileStem(c.file) + "\n");
    EXPECT_EQ(readText(folder + "/model"), "game:vessa-day\n");
    EXPECT_FALSE(fs::exists(folder + "/model.glb.part"));
    if (c.prefix) {
      EXPECT_EQ(heroine::s_note.rfind(c.note, 0), 0u) << heroine::s_note;
    } else {
      EXPECT_EQ(heroine::s_note, c.note);
    }
    gltf::Model written;
    ASSERT_TRUE(gltf::read(folder + "/model.glb", &written, &error)) << error;
    gltf::Scene scene;
    ASSERT_TRUE(gltf::readScene(c.file, &scene, &error));
    gltf::Model converted;
    EXPECT_EQ(heroine::onTemplate(scene, heroinefixture::templateModel(), &converted), c.unchanged);
    if (c.unchanged) {
      EXPECT_EQ(readText(folder + "/model.glb"), gltf::glbBytes(converted));
    }
    EXPECT_EQ(written.bones.size(), 25u);
  }
  // The bone words in both languages.
  EXPECT_EQ(heroine::boneWords("calf_r"), "right calf");
  EXPECT_EQ(heroine::boneWords("spine"), "spine");
  heroine::s_russian = true;
  EXPECT_EQ(heroine::boneWords("?"), "скелет не понят");
  freshState();
}

// A model rigged on the template is stored as read, and only that: a picture its URI takes from a
// hidden file is not read, one that does not decode refuses the import, a real one is kept.
// What the skins folder sees of a new skin, as the kernel reported it: each entry that appeared,
// and whether it was made in place (else renamed into place).
std::vector<std::pair<std::string, bool>> entriesAppearing(const std::string& dir, const std::function<void()>& work) {
  const int watch = ::inotify_init1(IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  work();
  std::vector<std::pair<std::string, bool>> out;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->len > 0) out.emplace_back(e->name, (e->mask & IN_CREATE) != 0);
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
  ::close(watch);
  return out;
}

// A new skin enters the store whole, by one rename of a hidden folder that already holds all its
// files: a launcher killed in the middle of an import leaves no skin without its model or texture.
TEST(SkinManagement, ANewSkinEntersTheStoreWhole) {
  freshState();
  ASSERT_TRUE(templateInCache());
  const std::string texture = workPath("whole.png");
  writeText(texture, pngOf(64, 64));
  const std::string model = modelFile("Whole.glb", templateNames());
  const struct {
    const char* what;
    std::function<void()> make;
    const char* file;
  } cases[] = {
      {"a model import", [&] { heroine::importModel(model); }, "/model.glb"},
      {"a texture on the default look", [&] {
         skins::select("");
         heroine::picked(true, texture);
       }, "/texture.png"},
  };
  fs::create_directories(skins::folder());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = customIds();
    const auto appeared = entriesAppearing(skins::folder(), c.make);
    ASSERT_EQ(heroine::s_error, "");
    const std::vector<std::string> after = customIds();
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string id = skins::selected();
    for (const auto& [name, madeInPlace] : appeared)
      if (name[0] != '.') {
        EXPECT_EQ(name, id);
        EXPECT_FALSE(madeInPlace) << name << " was made in the store, then filled";
      }
    EXPECT_TRUE(fs::exists(skins::folder() + "/" + id + c.file));
    for (const auto& entry : fs::directory_iterator(skins::folder()))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << " stayed behind";
  }
  freshState();
}

TEST(ModelImport, OnlyTheModelAndItsPicturesAreStored) {
  freshState();
  std::string error;
  ASSERT_TRUE(templateInCache());
  const std::string secret = "SECRET-KEY-7f3a9c";
  const std::string dir = workPath("secret-model/");
  fs::create_directories(dir + ".hidden");
  writeText(dir + ".hidden/key", secret);
  writeText(dir + "notes.txt", secret);
  writeText(dir + "picture.png", heroinefixture::png());
  // The template's own GLB with its one part's picture named by a URI.
  gltf::Model bare = heroinefixture::templateModel();
  for (gltf::Part& p : bare.parts) p.image.clear();
  const std::string bytes = gltf::glbBytes(bare);
  const uint32_t jsonLength = uint32_t(uint8_t(bytes[12])) | uint32_t(uint8_t(bytes[13])) << 8 | uint32_t(uint8_t(bytes[14])) << 16 |
                              uint32_t(uint8_t(bytes[15])) << 24;
  std::string json = bytes.substr(20, jsonLength);
  while (!json.empty() && json.back() == ' ') json.pop_back();
  const std::string bin = bytes.substr(20 + jsonLength + 8);
  auto withPicture = [&](const std::string& name, const std::string& uri) {
    std::string j = json;
    const size_t at = j.find("\"indices\":5}");
    j.replace(at, 12, "\"indices\":5,\"material\":0}");
    j.pop_back();
    j += ",\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],\"textures\":[{\"source\":0}],"
         "\"images\":[{\"uri\":\"" + uri + "\",\"mimeType\":\"image/jpeg\"}]}";
    writeText(dir + name, testsupport::gltf::glb(j, bin));
    return dir + name;
  };
  // The same with a second buffer naming the text file beside it.
  auto withTextBuffer = [&](const std::string& name) {
    std::string j = json;
    const size_t at = j.find(']', j.find("\"buffers\":["));
    j.insert(at, ",{\"byteLength\":" + std::to_string(secret.size()) + ",\"uri\":\"notes.txt\"}");
    writeText(dir + name, testsupport::gltf::glb(j, bin));
    return dir + name;
  };
  ASSERT_EQ(::mkfifo((dir + "Pipe.glb").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "Zero.glb").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "picture.fifo").c_str(), 0600), 0);
  const std::string hidden = "no such file in the model's folder (or it is hidden, or larger than 512 MiB)";
  struct Case {
    const char* what;
    std::string file;
    std::string error;  // empty: stored
    bool picture;
    std::string unread;  // what the note says of a picture not read
  } cases[] = {
      {"a FIFO as the picture", withPicture("PipePicture.glb", "picture.fifo"), "", false,
       "image 0 (picture.fifo): not a regular file (a pipe, a device or a folder)"},
      {"a buffer of a text file", withTextBuffer("Text.glb"),
       "the model does not fit: cannot read buffer 1 (notes.txt): a buffer is read only from a .bin file",
       false, ""},
      {"a FIFO", dir + "Pipe.glb",
       "the model does not fit: not a regular file (a pipe or a device): " + dir + "Pipe.glb", false, ""},
      {"a link to /dev/zero", dir + "Zero.glb",
       "the model does not fit: not a regular file (a pipe or a device): " + dir + "Zero.glb", false, ""},
      {"a hidden file", withPicture("Hidden.glb", ".hidden/key"), "", false,
       "image 0 (.hidden/key): " + hidden},
      {"a hidden file by escapes", withPicture("Escaped.glb", "%2ehidden/key"), "", false,
       "image 0 (%2ehidden/key): " + hidden},
      {"a file that is no picture", withPicture("Notes.glb", "notes.txt"),
       "the model does not fit: the picture of part 0 is not a PNG or JPEG image", false, ""},
      {"a picture", withPicture("Pictured.glb", "picture.png"), "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = customIds();
    heroine::importModel(c.file);
    EXPECT_EQ(heroine::s_error, c.error);
    const std::vector<std::string> after = customIds();
    if (!c.error.empty()) {
      EXPECT_EQ(after, before);
      continue;
    }
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::string stored = readText(skins::folder() + "/" + skins::selected() + "/model.glb");
    EXPECT_EQ(stored.find(secret), std::string::npos);
    gltf::Model written;
    ASSERT_TRUE(gltf::read(skins::folder() + "/" + skins::selected() + "/model.glb", &written, &error)) << error;
    ASSERT_EQ(written.parts.size(), 1u);
    EXPECT_EQ(!written.parts[0].image.empty(), c.picture);
    if (c.picture) {
      EXPECT_EQ(written.parts[0].image, heroinefixture::png());
      EXPECT_EQ(written.parts[0].mime, "image/png") << "the mime says what the picture is";
      EXPECT_EQ(heroine::s_note, "Files read beside the model: picture.png.");
    } else {
      EXPECT_EQ(heroine::s_note,
                "The model has no texture: put texture.png into the skin folder or use Import texture…." +
                    (c.unread.empty() ? std::string() : " Not read: " + c.unread + "."));
    }
  }
  freshState();
}

// Hostile models through the whole import, each in a child: stored within 16 times the file's
// size (and the 16 MiB the smallest model may take), or refused with one line.
TEST(ModelImport, HostileModelsStayWithinTheirBound) {
  freshState();
  std::string error;
  ASSERT_TRUE(templateInCache());
  std::vector<unsigned char> noise(size_t(512) * 512 * 4);
  uint32_t x = 7;
  for (unsigned char& c : noise) x = x * 1103515245u + 12345u, c = static_cast<unsigned char>(x >> 24);
  std::string picture;
  ASSERT_TRUE(port::gfx::encodePNG(512, 512, noise.data(), &picture));
  // The template rigged model with 1,200 parts sharing one picture of 1 MiB.
  gltf::Model many = heroinefixture::templateModel();
  const gltf::Bytes shared = picture;
  const uint32_t triangles = uint32_t(many.indices.size() / 3);
  many.parts.clear();
  for (uint32_t k = 0; k < 1200; ++k) many.parts.push_back({(k % triangles) * 3, 3, shared, "image/png", false, false});
  const std::string rigged = workPath("Many.glb");
  ASSERT_TRUE(gltf::write(rigged, many, &error));
  // Sixty accessors without data asking for 1.3 GB in 6 KB.
  std::string accessors, meshes;
  for (int i = 0; i < 60; ++i) {
    accessors += std::string(i ? "," : "") + "{\"componentType\":5126,\"count\":5592405,\"type\":\"VEC3\"}";
    meshes += std::string(i ? "," : "") + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(i) + "}}]}";
  }
  const std::string zeros = workPath("Zeros.glb");
  writeText(zeros, testsupport::gltf::glb("{\"asset\":{\"version\":\"2.0\"},\"accessors\":[" + accessors + "],\"meshes\":[" + meshes + "]}", ""));
  // A .gltf of eight megabytes of one small number repeated: millions of JSON values.
  auto tinyValues = [](const char* name, const std::string& number) {
    std::string json = "{\"asset\":{\"version\":\"2.0\"},\"extras\":[" + number;
    while (json.size() < (8u << 20)) (json += ',') += number;
    const std::string path = workPath(name);
    writeText(path, json + "]}");
    return path;
  };
  struct Case {
    const char* what;
    std::string file;
    std::string error;
  } cases[] = {
      {"1,200 parts of one picture", rigged, ""},
      {"zero-filled accessors", zeros,
       "the model does not fit: the model is too large: its data would take more than 16 MiB"},
      {"2.8 million two-digit numbers", tinyValues("Tens.gltf", "10"),
       "the model does not fit: the file has no triangle mesh"},
      {"2.1 million three-digit numbers", tinyValues("Hundreds.gltf", "100"),
       "the model does not fit: the file has no triangle mesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double fileMiB = double(fs::file_size(c.file)) / double(1 << 20);
    const testsupport::ChildPeak m = testsupport::peakInChild([&] {
      heroine::importModel(c.file);
      return heroine::s_error == c.error;
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(double(m.peakMiB), 16 * fileMiB + 16) << "MiB above the start, the file " << fileMiB << " MiB";
  }
  freshState();
}

// The model that froze the launcher: a Mixamo-rigged body of 32 parts, each its own material of
// another base colour over one 8192² picture of one bit a pixel (under a megabyte).
std::string manyColoursFile(const std::string& name) {
  testsupport::PngSpec spec;
  spec.width = spec.height = 8192;
  spec.depth = 1;
  spec.colourType = PNG_COLOR_TYPE_GRAY;
  // White, which each colour tints, with black stripes, so it is no flat colour.
  std::vector<std::vector<unsigned char>> rows(8192, std::vector<unsigned char>(1024, 0xFF));
  for (size_t y = 0; y < rows.size(); y += 64)
    for (size_t k = 0; k < 4; ++k) rows[y + k].assign(1024, 0);
  std::string picture;
  EXPECT_TRUE(testsupport::libpngWrite(spec, rows, &picture));
  gltf::Model m = heroinefixture::templateModel();
  for (size_t b = 0; b < kMixamo.size() && b < m.bones.size(); ++b) m.bones[b].name = kMixamo[b];
  const gltf::Bytes shared = picture;
  const uint32_t triangles = uint32_t(m.indices.size() / 3), each = triangles / 32;
  m.parts.clear();
  for (uint32_t k = 0; k < 32; ++k)
    m.parts.push_back({k * each * 3, (k == 31 ? triangles - 31 * each : each) * 3, shared, "image/png", false, false});
  const std::string bytes = gltf::glbBytes(m);
  const uint32_t jsonLength = uint32_t(uint8_t(bytes[12])) | uint32_t(uint8_t(bytes[13])) << 8 | uint32_t(uint8_t(bytes[14])) << 16 |
                              uint32_t(uint8_t(bytes[15])) << 24;
  std::string json = bytes.substr(20, jsonLength);
  while (!json.empty() && json.back() == ' ') json.pop_back();
  for (int k = 0; k < 32; ++k) {
    const std::string material = "{\"name\":\"part" + std::to_string(k) + "\",\"pbrMetallicRoughness\":{";
    const size_t at = json.find(material);
    EXPECT_NE(at, std::string::npos);
    json.insert(at + material.size(), "\"baseColorFactor\":[" + std::to_string(0.2 + k * 0.025) + ",0.5," + std::to_string(1 - k * 0.03) + ",1],");
  }
  const std::string path = workPath(name);
  writeText(path, testsupport::gltf::glb(json, bytes.substr(20 + jsonLength + 8)));
  return path;
}

// The fitting runs on a worker of its own: the launcher's thread starts it and goes on at once,
// sees its progress move, and a later frame stores the skin (each of the 32 colours its own
// picture, halved from the one decode). A cancel ends it with nothing stored.
TEST(ModelImport, FittingRunsOnAWorkerWithProgressAndCancel) {
  freshState();
  ASSERT_TRUE(templateInCache());
  const std::string file = manyColoursFile("Colours.glb");
  ASSERT_LT(fs::file_size(file), size_t(1) << 20);

  heroine::startImport(file);
  EXPECT_TRUE(heroine::importRunning());
  EXPECT_TRUE(testsupport::waitUntil([] { return heroine::importProgress() > 0; }));
  ASSERT_TRUE(importEnded());
  EXPECT_EQ(heroine::s_error, "");
  const std::vector<std::string> ids = customIds();
  ASSERT_EQ(ids.size(), 1u);
  gltf::Model stored;
  std::string error;
  ASSERT_TRUE(gltf::read(skins::folder() + "/" + ids[0] + "/model.glb", &stored, &error)) << error;
  ASSERT_EQ(stored.parts.size(), 32u);
  std::set<std::string> pictures;
  for (const gltf::Part& p : stored.parts) pictures.insert(p.image.str());
  EXPECT_EQ(pictures.size(), 32u) << "one picture for each colour";

  // Cancelled as soon as it starts: nothing is stored and the tab says so.
  heroine::startImport(file);
  heroine::cancelImport();
  ASSERT_TRUE(importEnded());
  EXPECT_EQ(heroine::s_error, "");
  EXPECT_EQ(heroine::s_note, "The model import was cancelled.");
  EXPECT_EQ(customIds(), ids);
  freshState();
}

// A cancel stores nothing on the road of a model already rigged on the template as well, and a
// launcher that closes during an import drops it without waiting: the worker ends by itself and
// the next launcher's import starts afresh.
TEST(ModelImport, CancelOnEveryRoadAndClosingDuringAnImport) {
  freshState();
  ASSERT_TRUE(templateInCache());
  const std::string rigged = modelFile("Rigged.cancel.glb", templateNames());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    heroine::s_note.clear();
    heroine::startImport(rigged);
    if (round == 1) {
      // Cancelled once the worker is done: the finished result is not stored either.
      ASSERT_TRUE(testsupport::waitUntil([] { return heroine::importProgress() >= 1.0f; }));
    }
    heroine::cancelImport();
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(heroine::s_error, "");
    EXPECT_EQ(heroine::s_note, "The model import was cancelled.");
    EXPECT_TRUE(customIds().empty());
  }

  // Closed in the middle of a fitting.
  const std::string file = manyColoursFile("Colours.close.glb");
  heroine::startImport(file);
  ASSERT_TRUE(testsupport::waitUntil([] { return heroine::importProgress() > 0; }));
  heroine::endImport();
  EXPECT_FALSE(heroine::importRunning());
  heroine::startImport(rigged);
  ASSERT_TRUE(importEnded());
  EXPECT_EQ(heroine::s_error, "");
  EXPECT_EQ(customIds().size(), 1u);
  freshState();
}

// A cancel is taken inside one long step as well (reading the model, rigging it): on either road
// the import ends at the stop point where it was asked, with nothing to store, whichever step
// that falls in.
TEST(ModelImport, CancelEndsTheStepItFallsIn) {
  namespace stop = port::platform::skins;
  namespace autorig = port::platform::autorig;
  freshState();
  ASSERT_TRUE(templateInCache());
  for (const std::string& file :
       {modelFile("Rigged.step.glb", templateNames()), modelFile("Mixamo.step.glb", kMixamo)}) {
    SCOPED_TRACE(file);
    size_t points = 0;
    {
      const stop::StopScope counting(nullptr, [&points] { ++points; });
      autorig::Progress progress;
      ASSERT_TRUE(heroine::prepareImport(file, false, &progress).ok);
    }
    ASSERT_GE(points, size_t(2));
    for (const size_t at : {size_t(1), points / 2, points}) {
      SCOPED_TRACE(at);
      autorig::Progress progress;
      size_t passed = 0;
      const stop::StopScope cancelling(nullptr, [&] {
        if (++passed == at) progress.cancel.store(true);
      });
      const heroine::ImportResult r = heroine::prepareImport(file, false, &progress);
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.logged);
      EXPECT_EQ(r.error, "the import was cancelled");
      EXPECT_EQ(passed, at) << "points passed after the cancel";
    }
  }
  EXPECT_TRUE(customIds().empty());
  freshState();
}

// A launcher that closes in the middle of a fitting and the program that ends right after: the
// worker left to itself touches nothing the program's end takes away, and the program ends
// cleanly at once.
TEST(ModelImport, TheProgramEndsCleanlyRightAfterClosingDuringAnImport) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(testsupport::runSelf("ModelImportChild.ClosedMidFittingThenEnds", {}), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(ModelImportChild, ClosedMidFittingThenEnds) {
  SKIP_UNLESS_CHILD();
  freshState();
  ASSERT_TRUE(templateInCache());
  heroine::startImport(manyColoursFile("Colours.end.glb"));
  ASSERT_TRUE(testsupport::waitUntil([] { return heroine::importProgress() > 0; }));
  heroine::endImport();
  EXPECT_FALSE(heroine::importRunning());
}

TEST(HeroineLayout, ColumnsOfBothGrids) {
  struct Case {
    float width;  // available, at scale 1
    int n;
    int game;
    int custom;
  };
  // A column of 72 takes 82 with its gap, one of 136 takes 146.
  const Case cases[] = {
      {0, 10, 1, 1},     {100, 10, 1, 1},    {154, 10, 2, 1},   {318, 10, 4, 2},  {400, 10, 5, 2},
      {728, 10, 5, 5},   {810, 10, 10, 5},   {2000, 10, 10, 13}, {400, 0, 5, 2},   {154, 3, 2, 1},
      {301, 10, 3, 2},   {-50, 10, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heroine::gameColumns(c.width, 1, c.n), c.game) << c.width << " " << c.n;
    EXPECT_EQ(heroine::customColumns(c.width, 1), c.custom) << c.width;
  }
  EXPECT_EQ(heroine::gameColumns(2 * 318, 2, 10), 4) << "lengths scale";
}

// Card names wrap at spaces only: a word wider than the card shrinks the label, then is cut with
// "…"; a name longer than the card's lines ends its last line with "…".
TEST(HeroineLayout, CardNamesWrapBetweenWords) {
  // 6 pixels a character (a code point) at size 10.
  const auto measure = [](float size, const std::string& text) {
    size_t points = 0;
    for (unsigned char c : text) points += (c & 0xC0) != 0x80;
    return float(points) * 0.6f * size;
  };
  struct Case {
    std::string name;
    float width;
    int maxLines;
    float size;
    std::vector<std::string> lines;
  };
  const std::string longName = "A very long custom skin name that does not fit on two lines of its card";
  const Case cases[] = {
      {"Vessa — underground", 70, 3, 10, {"Vessa —", "underground"}},
      {"Vessa — underground", 60, 3, 10 * 60 / 66.0f, {"Vessa —", "underground"}},
      {"Vessa — underground", 40, 3, 7.5f, {"Vessa —", "undergr…"}},
      {"Весса — подземка", 50, 3, 10, {"Весса —", "подземка"}},
      {longName, 100, 2, 10, {"A very long", "custom skin…"}},
      {longName, 1000, 2, 10, {longName}},
      {"Blue", 100, 2, 10, {"Blue"}},
      {"  two   spaces ", 100, 2, 10, {"two spaces"}},
      {"", 100, 2, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.width));
    const heroine::CardLabel label = heroine::cardLabel(c.name, 10, c.width, c.maxLines, measure);
    EXPECT_FLOAT_EQ(label.size, c.size);
    EXPECT_EQ(label.lines, c.lines);
    for (const std::string& line : label.lines) EXPECT_LE(measure(label.size, line), c.width + 0.001f) << line;
  }
}

TEST(HeroineBar, ButtonsPerChoice) {
  const skins::Choice game{"game:runner", "Бегунья", "Runner", false};
  const skins::Choice level{"", "Как в уровне", "Level default", false};
  const skins::Choice custom{"skin-1", "Mine", "Mine", true};
  struct Case {
    const char* name;
    const skins::Choice* choice;
    std::string key;
    int32_t place;
    bool cloud;
    int32_t forCloud;
    bool running;
    bool game;
    std::string title, subtitle;
    std::vector<std::pair<int, bool>> buttons;  // action, enabled
  };
  const Case cases[] = {
      {"game model", &game, "game:runner", 0, false, 0, false, true, "Runner", "Game model", {{4, true}}},
      {"game model, no copy", &game, "game:runner", 0, false, 0, false, false, "Runner", "Game model", {{4, false}}},
      {"level default", &level, "", 0, true, 0, false, true, "Level default", "The model the level was made with", {}},
      {"missing key", nullptr, "skin-gone", 0, true, 0, false, true, "", "Game model", {}},
      {"custom, cloud off", &custom, "skin-1", 0, false, 0, false, true, "Mine", "Custom skin", {{3, true}}},
      {"here only", &custom, "skin-1", 1, true, 3, false, true, "Mine", "Custom skin · here only, not in the cloud", {{1, true}, {3, true}}},
      {"here only, cloud full", &custom, "skin-1", 1, true, 10, false, true, "Mine", "Custom skin · here only, not in the cloud",
       {{1, false}, {3, true}}},
      {"waiting", &custom, "skin-1", 2, true, 3, false, true, "Mine", "Custom skin · goes to the cloud on sync", {{2, true}, {3, true}}},
      {"newer here", &custom, "skin-1", 3, true, 3, false, true, "Mine", "Custom skin · in the cloud, newer here — goes up on sync",
       {{2, true}, {3, true}}},
      {"in the cloud, child running", &custom, "skin-1", 4, true, 3, true, true, "Mine", "Custom skin · in the cloud",
       {{2, false}, {3, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const heroine::BarContent b =
        heroine::barContent(c.choice, c.key, c.place, c.cloud, c.forCloud, c.running, c.game, false);
    EXPECT_EQ(b.title, c.title);
    EXPECT_EQ(b.subtitle, c.subtitle);
    ASSERT_EQ(b.buttons.size(), c.buttons.size());
    for (size_t i = 0; i < b.buttons.size(); ++i) {
      EXPECT_EQ(b.buttons[i].action, c.buttons[i].first);
      EXPECT_EQ(b.buttons[i].enabled, c.buttons[i].second);
      EXPECT_EQ(b.buttons[i].kind == qmui::ButtonKind::Ghost, c.buttons[i].first == 3);
    }
  }
  EXPECT_EQ(heroine::barContent(&custom, "skin-1", 1, true, 0, false, true, true).buttons[0].label, std::string("В облако"));
}

// The bounds of the vertices drawn with texture.
testui::Box imageBounds(const ImDrawList* list, ImTextureID texture) {
  testui::Box b;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    if (cmd.TexRef._TexData != nullptr || cmd.TexRef._TexID != texture) continue;
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset];
      b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y), b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
      ++b.vertices;
    }
  }
  return b;
}

TEST(HeroineFrames, HeadlessFramesFitPicturesAndSurviveBadInput) {
  freshState();
  for (int i = 0; i < 3; ++i) writeText(skins::folder() + "/skin-" + std::to_string(i) + "/name", "Skin " + std::to_string(i) + "\n");
  skins::rescan();
  heroine::s_choices = skins::list();
  heroine::s_game = workPath("game.ipa");
  // Fake textures: a wide picture on a game card and a small one on a custom card.
  auto* wide = reinterpret_cast<SDL_Texture*>(intptr_t(0x1000));
  auto* small = reinterpret_cast<SDL_Texture*>(intptr_t(0x2000));
  heroine::s_textures["game:runner"] = wide;
  heroine::s_sizes["game:runner"] = ImVec2(400, 100);
  heroine::s_textures["skin-1"] = small;
  heroine::s_sizes["skin-1"] = ImVec2(10, 20);
  skins::select("skin-gone");  // a key missing from the list
  for (float width : {1000.0f, 0.0f, 300.0f}) {
    SCOPED_TRACE(width);
    testui::HeadlessGui gui(ImVec2(std::max(width, 1.0f), 900));
    qmui::ApplyStyle(1);
    for (int frame = 0; frame < 3; ++frame) {
      gui.begin();
      if (width == 0) ImGui::BeginChild("##zero", ImVec2(1, 400));
      heroine::tab(1, false);
      heroine::bar(1);
      if (width == 0) ImGui::EndChild();
      if (width == 1000 && frame == 2) {
        // The runner's card: a picture four times wider than high fills the card's width.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float A = 1000 - 2 * style.WindowPadding.x, r = 8;
        const int c = heroine::gameColumns(A, 1, 10);
        const float W = (A - (c - 1) * 10) / c;
        int i = 0;
        while (heroine::s_choices[size_t(i)].key != "game:runner") ++i;
        const testui::Box b = imageBounds(gui.list(), ImTextureID(intptr_t(0x1000)));
        ASSERT_GT(b.vertices, 0);
        const float k = std::min((W - 2 * r) / 400, (std::min(100.0f, 1.3f * W) - 2 * r) / 100);
        EXPECT_NEAR(b.width(), 400 * k, 0.01f);
        EXPECT_NEAR(b.height(), 100 * k, 0.01f);
        // Centred across the card, standing on the picture box's bottom.
        const float cardX = style.WindowPadding.x + (i % c) * (W + 10);
        EXPECT_NEAR(b.x0 - cardX, (W - 400 * k) / 2, 0.01f);
        const float cardY = b.y1 + r - std::min(100.0f, 1.3f * W);
        EXPECT_NEAR(b.y1 - (cardY + std::min(100.0f, 1.3f * W) - r), 0, 0.01f);
        const testui::Box s = imageBounds(gui.list(), ImTextureID(intptr_t(0x2000)));
        ASSERT_GT(s.vertices, 0);
        EXPECT_GT(s.height(), 20.0f) << "a small picture is enlarged";
        EXPECT_NEAR(s.width() / s.height(), 0.5f, 0.01f);
      }
      gui.end();
    }
  }
  heroine::s_textures.clear();
  heroine::s_sizes.clear();

  // Without a game copy Refresh is disabled; hovering it still shows its tooltip.
  heroine::s_game.clear();
  {
    testui::HeadlessGui gui(ImVec2(800, 600));
    qmui::ApplyStyle(1);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float A = 800 - 2 * style.WindowPadding.x;
    ImGui::GetIO().MousePos = ImVec2(style.WindowPadding.x + A - 3 * 34 - 2 * 10 + 17, style.WindowPadding.y + 17);
    bool shown = false;
    for (int frame = 0; frame < 4; ++frame) {
      gui.begin();
      heroine::tab(1, false);
      gui.end();
      for (ImGuiWindow* w : GImGui->Windows) shown = shown || (w->Active && std::strncmp(w->Name, "##Tooltip", 9) == 0);
    }
    EXPECT_TRUE(shown);
  }
  freshState();
}

// The window drawn by the real back ends on the offscreen driver, written as a picture.
void heroineShot(const std::string& open, bool cloud, const std::string& shot) {
  std::string path = testlauncher::writeGoodCopy(workPath("copy.ipa"));
  const char* names[] = {"Vessa in red", "A very long custom skin name that does not fit on two lines of its card",
                         "Blue", "Hood"};
  for (int i = 0; i < 4; ++i) {
    const std::string id = "skin-2026010" + std::to_string(i);
    writeText(skins::folder() + "/" + id + "/name", std::string(names[i]) + "\n");
    writeText(skins::folder() + "/" + id + "/model", "game:vessa-day\n");
    if (i == 2) writeText(skins::folder() + "/" + id + "/.local", "");
  }
  skins::rescan();
  // Pictures the stand-in's "run" leaves behind: a figure-like shape per choice.
  fs::create_directories(heroine::cacheDir());
  int n = 0;
  for (const skins::Choice& c : skins::list()) {
    const int w = 60, h = 120;
    std::vector<unsigned char> rgba(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float dx = (x - w / 2.0f) / (w / 2.0f), dy = (y - h / 2.0f) / (h / 2.0f);
        if (dx * dx + dy * dy > 1) continue;
        unsigned char* p = &rgba[(size_t(y) * w + x) * 4];
        p[0] = static_cast<unsigned char>(80 + 17 * n), p[1] = static_cast<unsigned char>(200 - 13 * n), p[2] = 160, p[3] = 255;
      }
    ++n;
    ASSERT_TRUE(port::gfx::writePNG(heroine::cacheDir() + "/" + skins::previewFile(c), w, h, rgba.data()));
  }
  if (cloud) {
    settings::set("online_server", "http://127.0.0.1:9");
    settings::set("online_token", "t");
    settings::set("online_token_server", "http://127.0.0.1:9");
  }
  skins::select("skin-20260100");
  heroine::setPreviewProgram("/bin/true");
  ::setenv("OSTREL_LAUNCHER_TAB", "5", 1);
  if (!open.empty()) ::setenv("OSTREL_HEROINE_OPEN", open.c_str(), 1);
  ::setenv("OSTREL_LAUNCHER_SHOT", shot.c_str(), 1);
  // A model import asked for is shot while it fits.
  const char* import = std::getenv("SHOT_IMPORT");
  if (import != nullptr && std::string(import) == "1") {
    ASSERT_TRUE(templateInCache());
    ::setenv("OSTREL_HEROINE_IMPORT", manyColoursFile("Colours.glb").c_str(), 1);
  }
  port::platform::s_russian = port::platform::launcherRussian();
  port::platform::runWindow(path);
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_TRUE(heroine::s_tabShown);
  EXPECT_EQ(heroine::s_error, "");
  EXPECT_EQ(heroine::s_child, 0);
  EXPECT_EQ(heroine::s_textures.size(), 0u) << "released with the window";
}

std::string shotPath(const std::string& name) {
  const char* keep = std::getenv("CORVANTA_TEST_SHOTS");
  return (keep != nullptr && *keep ? std::string(keep) : Environment::work->path()) + "/" + name;
}

TEST(HeroineShotChild, Window) {
  SKIP_UNLESS_CHILD();
  heroineShot(std::getenv("SHOT_OPEN"), std::string(std::getenv("SHOT_CLOUD")) == "1", std::getenv("SHOT_FILE"));
}

TEST(HeroineShot, NewMenuAndHelpWithTheCloudOnAndOff) {
  struct Case {
    const char* open;
    const char* cloud;
    const char* file;
    const char* language = "en";
    const char* scroll = "0";
    const char* import = "0";
  };
  for (const Case& c : {Case{"new", "0", "heroine-new.bmp"}, Case{"info", "1", "heroine-info.bmp"},
                        Case{"", "1", "heroine-cloud.bmp", "en", "200"}, Case{"new", "1", "heroine-new-ru.bmp", "ru"},
                        Case{"", "0", "heroine-import.bmp", "en", "0", "1"}}) {
    SCOPED_TRACE(c.file);
    gamecopy::TempDir data;
    const std::string shot = shotPath(c.file);
    std::remove(shot.c_str());
    EXPECT_EQ(testsupport::runSelf("HeroineShotChild.Window", {{"OSTREL_DATA", data.path()},
                                                               {"SHOT_OPEN", std::string(c.open)},
                                                               {"SHOT_CLOUD", std::string(c.cloud)},
                                                               {"SHOT_FILE", shot},
                                                               {"OSTREL_LANG", std::string(c.language)},
                                                               {"OSTREL_LAUNCHER_SCROLL", std::string(c.scroll)},
                                                               {"SHOT_IMPORT", std::string(c.import)}}),
              0);
    SDL_Surface* s = SDL_LoadBMP(shot.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->w, 560);
    SDL_FreeSurface(s);
  }
}

}  // namespace
