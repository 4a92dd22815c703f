// own-main: the editor starts its preview child as "<this program> --no-launcher …"; this program
// then becomes the real one, which draws a synthetic copy's pieces, and the editor shows them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "editor/Editor.h"
#include "editor/EditorApp.h"
#include "gfx/png/Png.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/pieces/PieceFile.h"
#include "support/child/RunIsolated.h"
#include "support/wait/WaitUntil.h"
#include "support/files/Files.h"

using namespace port::editor;
namespace fs = std::filesystem;

namespace {

// A synthetic copy whose chapter places two pieces, opened, and the level "pieces" made on it.
void openCopyWithPieces(gamecopy::TempDir const& tmp) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  setenv("OSTREL_UI_SCALE", "1", 1);
  gamecopy::GameCopy copy;
  gamecopy::addGameData(copy);
  using testsupport::pieces::BoxPiece;
  copy.addFile("res/" + gamecopy::resourceName(310),
               testsupport::pieces::pieceFile({BoxPiece{5, {0, 0, -1}, {2, 3, 0.5f}}, BoxPiece{7, {-1, 0, -1}, {1, 1, 1}}}));
  copy.addFile("res/maptables.bin", gamecopy::mapTables({{310}, {0}, {}, {}, {}, {}}));
  // The base chapter places both pieces in front of the start.
  Map chapter = levelsupport::minimalMap(false);
  chapter.paletteIndex = 0;
  chapter.modelSetIndex = 0;
  const float startX = static_cast<float>(chapter.starts[0].x) / 65536.0f;
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  for (auto [piece, x] : {std::pair{5, 26.0f}, {7, 32.0f}, {5, 36.0f}}) {
    Node n;
    n.piece = piece;
    n.x = toFix(startX + x);
    layer.columns[0].sections[0].nodes.push_back(n);
  }
  chapter.layers.push_back(layer);
  const std::vector<uint8_t> bytes = writeMap(chapter);
  copy.addFile("res/chapter_01.bin", std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
  std::filesystem::remove_all(levelsDir() + "/pieces");
  std::filesystem::remove_all(Editor::cacheDir() + "/pieces");
  {
    Editor maker("corvanta", 1, nullptr);
    maker.previewProgram = "/bin/true";  // the run makes the pictures, not the maker
    ASSERT_TRUE(maker.create("pieces", "chapter_01", false)) << maker.newLevelError;
  }
}

std::string textOf(const std::string& path) {
  std::vector<uint8_t> b;
  if (!port::files::readDisk(path, b)) return "(unreadable)";
  return std::string(b.begin(), b.end());
}

TEST(EditorPreview, TheProgramDrawsThePalettePiecesAndTheEditorShowsThem) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  std::vector<unsigned char> pixels;
  int w = 0, h = 0, shown = 0, boxes = 0, groups = 0;
  bool started = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  setFrameObserver([&](FrameView& v) {
    Editor& e = *v.editor;
    if (e.pieces.jobPid != 0) started = true;
    if (std::chrono::steady_clock::now() > deadline) *v.quit = true;
    if (e.pieces.jobPid != 0 || !started) {
      if (!started && v.frame > 5) *v.quit = true;  // no job ever ran
      SDL_Delay(5);
      return;
    }
    if (shown++ < 3) return;  // pictures load on the first frames after the job
    boxes = static_cast<int>(e.pieces.boxes.size());
    groups = static_cast<int>(e.pieces.groups.size());
    SDL_GetRendererOutputSize(v.renderer, &w, &h);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    SDL_RenderReadPixels(v.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
    *v.quit = true;
  });
  EXPECT_EQ(run("pieces", "corvanta"), 0);
  setFrameObserver(nullptr);
  ASSERT_TRUE(started);
  const std::string dir = Editor::cacheDir() + "/pieces/chapter_01";
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(groups, 2);
  for (const char* name : {"/done", "/5.png", "/5.view.png", "/7.png", "/bounds.txt"})
    EXPECT_EQ(::access((dir + name).c_str(), F_OK), 0) << name;
  std::string stamp;
  {
    std::vector<uint8_t> b;
    ASSERT_TRUE(port::files::read(dir + "/stamp", b));
    stamp.assign(b.begin(), b.end());
  }
  EXPECT_EQ(stamp, Editor::previewStamp());
  ASSERT_GT(w, 0);
  const char* out = std::getenv("EDITOR_SHOT_DIR");
  EXPECT_TRUE(port::gfx::writePNG((out != nullptr ? std::string(out) + "/editor_piece_previews.png"
                                                  : testsupport::shotPath("editor_piece_previews.png")),
                                  w, h, pixels.data()));
}

// Links planted at the cache's names (to files outside it) and a FIFO there: the real child
// replaces each name with its own whole file and leaves the files they named as they were.
TEST(EditorPreview, PlantedLinksAndAFifoAtTheCacheNamesAreReplacedNotWrittenThrough) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  const std::string dir = Editor::cacheDir() + "/pieces/chapter_01";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  const std::string outside = tmp.path() + "/outside";
  ASSERT_TRUE(std::filesystem::create_directories(outside));
  const char* linked[] = {"bounds.txt", "sides.txt", "stamp", "done", "views.txt", "progress"};
  for (const char* name : linked) {
    std::ofstream(outside + "/" + name) << "kept " << name;
    ASSERT_EQ(::symlink((outside + "/" + name).c_str(), (dir + "/" + name).c_str()), 0) << name;
  }
  ASSERT_EQ(::mkfifo((dir + "/surface.txt").c_str(), 0644), 0);
  bool started = false, ended = false;
  int boxes = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  setFrameObserver([&](FrameView& v) {
    Editor& e = *v.editor;
    if (e.pieces.jobPid != 0) started = true;
    if (std::chrono::steady_clock::now() > deadline) *v.quit = true;
    if (!started && v.frame > 5) *v.quit = true;  // no job ever ran
    if (started && e.pieces.jobPid == 0) {
      ended = true;
      boxes = static_cast<int>(e.pieces.boxes.size());
      *v.quit = true;
    }
    if (!*v.quit) SDL_Delay(5);
  });
  EXPECT_EQ(run("pieces", "corvanta"), 0);
  setFrameObserver(nullptr);
  ASSERT_TRUE(started);
  ASSERT_TRUE(ended);
  EXPECT_EQ(boxes, 2);
  for (const char* name : linked) EXPECT_EQ(textOf(outside + "/" + name), std::string("kept ") + name) << name;
  for (const char* name : {"bounds.txt", "sides.txt", "surface.txt", "views.txt", "stamp", "done"}) {
    struct stat st{};
    ASSERT_EQ(::lstat((dir + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ(textOf(dir + "/stamp"), Editor::previewStamp());
}

// The names the job writes its frame shots and pictures under, planted with links to outside
// files, to /dev/zero and with FIFOs, and then the palette's whole cache folder as a link: nothing
// outside is written or added, nothing is read without bound, and the job ends.
TEST(EditorPreview, PlantedFrameShotsPicturesAndALinkedCacheFolderLeaveOutsideFilesAlone) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  const std::string pieces = Editor::cacheDir() + "/pieces", dir = pieces + "/chapter_01";
  const std::string outside = tmp.path() + "/outside";
  ASSERT_TRUE(std::filesystem::create_directories(outside));
  std::ofstream(outside + "/victim") << "kept";
  auto outsideNames = [&] {
    std::vector<std::string> names;
    for (auto const& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> kept{"victim"};
  auto runJob = [&](const char* what) {
    SCOPED_TRACE(what);
    bool started = false, ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    setFrameObserver([&](FrameView& v) {
      Editor& e = *v.editor;
      if (e.pieces.jobPid != 0) started = true;
      if (std::chrono::steady_clock::now() > deadline) *v.quit = true;
      if (!started && v.frame > 5) *v.quit = true;
      if (started && e.pieces.jobPid == 0) {
        ended = true;
        *v.quit = true;
      }
      if (!*v.quit) SDL_Delay(5);
    });
    EXPECT_EQ(run("pieces", "corvanta"), 0);
    setFrameObserver(nullptr);
    EXPECT_TRUE(started);
    EXPECT_TRUE(ended) << "the job ran past its deadline";
    for (const std::string& name : kept) EXPECT_EQ(textOf(outside + "/" + name), "kept") << name;
    EXPECT_EQ(outsideNames(), kept) << "nothing added or removed outside";
  };

  std::filesystem::remove_all(dir);
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/.black.png").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim").c_str(), (dir + "/.white.png").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/.side.png").c_str(), 0644), 0);
  for (const char* picture : {"/5.png", "/7.png"})
    ASSERT_EQ(::symlink((outside + "/victim").c_str(), (dir + picture).c_str()), 0);
  runJob("planted names");
  for (const char* name : {"/5.png", "/7.png", "/done"}) {
    struct stat st {};
    EXPECT_TRUE(::lstat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) << name;
  }

  std::filesystem::remove_all(dir);
  ASSERT_EQ(::symlink(outside.c_str(), dir.c_str()), 0);
  // The names the editor and the job clear before they write.
  for (const char* name : {".black.png", ".white.png", "done", "refused"}) {
    std::ofstream(outside + "/" + name) << "kept";
    kept.push_back(name);
  }
  std::sort(kept.begin(), kept.end());
  runJob("a linked cache folder");
  std::filesystem::remove(dir);
}

// The editor ends its picture job when it ends: no child is left behind.
TEST(EditorPreview, TheJobEndsWithTheEditor) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  pid_t job = 0;
  setFrameObserver([&](FrameView& v) {
    if (v.editor->pieces.jobPid != 0) job = v.editor->pieces.jobPid;
    if (job != 0 || v.frame > 5) *v.quit = true;
  });
  EXPECT_EQ(run("pieces", "corvanta"), 0);
  setFrameObserver(nullptr);
  ASSERT_NE(job, 0);
  // Reaped, so the id names no process, not even a zombie.
  EXPECT_EQ(::kill(job, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A process that is gone, or ended and not yet reaped by whoever took it over.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Runs an editor in a child process that kills itself outright once childOf (called each frame)
// names a child of the editor: that child's id, or 0 when the editor ended otherwise.
int childOfAKilledEditor(std::function<int(FrameView&)> const& childOf) {
  int ids[2];
  if (::pipe(ids) != 0) return 0;
  const int ended = testsupport::runIsolated([&] {
    ::close(ids[0]);
    setFrameObserver([&](FrameView& v) {
      const int child = childOf(v);
      if (child != 0) {
        (void)!::write(ids[1], &child, sizeof child);
        ::raise(SIGKILL);
      }
      if (v.frame > 50) *v.quit = true;
    });
    run("pieces", "corvanta");
  });
  ::close(ids[1]);
  int child = 0;
  const bool told = ::read(ids[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
  ::close(ids[0]);
  EXPECT_EQ(ended, 128 + SIGKILL);
  return told ? child : 0;
}

// An editor killed outright takes its job with it: the child ends as soon as it notices, before it
// has made the pictures (left alone it would finish them).
TEST(EditorPreview, AnEditorKilledOutrightTakesItsJobWithIt) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  const int job = childOfAKilledEditor([](FrameView& v) { return v.editor->pieces.jobPid; });
  ASSERT_NE(job, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return gone(job); })) << "job " << job << " outlived the editor";
  EXPECT_FALSE(fs::exists(Editor::cacheDir() + "/pieces/chapter_01/done")) << "the job was ended, not finished";
}

// A stand-in for a game that never reaches the level (its base chapter not in the copy): it runs
// until it is ended.
std::string neverEndingGame(gamecopy::TempDir const& tmp) {
  const std::string path = tmp.path() + "/never-ending-game";
  std::ofstream(path) << "#!/bin/sh\nexec sleep 600\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// The area shot's child ends with the editor, and one that never draws is stopped at its time
// limit, after which "As in the game" starts another.
TEST(EditorPreview, TheAreaShotEndsWithTheEditorAndAtItsLimit) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  const std::string game = neverEndingGame(tmp);
  pid_t first = 0, second = 0, last = 0;
  setFrameObserver([&](FrameView& v) {
    Editor& e = *v.editor;
    e.previewProgram = game;
    if (v.frame == 2) {
      e.previewArea();
      first = e.areaPid;
    } else if (v.frame == 3) {
      // Before the limit it runs on; at the limit it is stopped and reaped.
      e.pollArea(e.areaStarted + Editor::kAreaShotLimitMs - 1);
      EXPECT_EQ(e.areaPid, first);
      e.pollArea(e.areaStarted + Editor::kAreaShotLimitMs);
      EXPECT_EQ(e.areaPid, 0);
      e.previewArea();
      second = e.areaPid;
    } else if (v.frame == 4) {
      last = e.areaPid;
      *v.quit = true;
    }
  });
  EXPECT_EQ(run("pieces", "corvanta"), 0);
  setFrameObserver(nullptr);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(last, second);
  for (pid_t child : {first, second}) {
    // Reaped, so the id names no process, not even a zombie.
    EXPECT_EQ(::kill(child, 0), -1) << child;
    EXPECT_EQ(errno, ESRCH);
  }
}

// An editor killed outright takes its area shot's child with it.
TEST(EditorPreview, AnEditorKilledOutrightTakesItsAreaShotWithIt) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  const std::string game = neverEndingGame(tmp);
  const int child = childOfAKilledEditor([&](FrameView& v) {
    v.editor->previewProgram = game;
    if (v.frame == 2) v.editor->previewArea();
    return v.editor->areaPid;
  });
  ASSERT_NE(child, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return gone(child); })) << "child " << child << " outlived the editor";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--no-launcher") == 0) {
    argv[0] = const_cast<char*>("corvanta");
    ::execv(CORVANTA_EXE, argv);
    return 121;
  }
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);
  return RUN_ALL_TESTS();
}
