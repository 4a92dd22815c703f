// own-main: the editor starts its preview child as "<this program> --no-launcher …"; this program
// then becomes the real one, which draws a synthetic copy's pieces, and the editor shows them.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <chrono>
#include <cstring>
#include <string>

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

// An editor killed outright takes its job with it: the child ends as soon as it notices, before it
// has made the pictures (left alone it would finish them).
TEST(EditorPreview, AnEditorKilledOutrightTakesItsJobWithIt) {
  gamecopy::TempDir tmp;
  openCopyWithPieces(tmp);
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const int ended = testsupport::runIsolated([&] {
    ::close(ids[0]);
    setFrameObserver([&](FrameView& v) {
      const int job = v.editor->pieces.jobPid;
      if (job != 0) {
        (void)!::write(ids[1], &job, sizeof job);
        ::raise(SIGKILL);
      }
      if (v.frame > 50) *v.quit = true;
    });
    run("pieces", "corvanta");
  });
  ::close(ids[1]);
  int job = 0;
  const bool told = ::read(ids[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job);
  ::close(ids[0]);
  EXPECT_EQ(ended, 128 + SIGKILL);
  ASSERT_TRUE(told);
  EXPECT_TRUE(testsupport::waitUntil([&] { return gone(job); })) << "job " << job << " outlived the editor";
  EXPECT_FALSE(fs::exists(Editor::cacheDir() + "/pieces/chapter_01/done")) << "the job was ended, not finished";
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
