// File dialogs against stand-in zenity and kdialog programs on PATH that record their arguments
// and print a chosen path: the argument vectors of every kind, the start folder, which tool runs,
// titles and paths passed untouched, the output's line ends, busy/take, the no-dialog answer and
// the SDL event that wakes the main loop.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#include "platform/dialogs/FileDialog.h"
#include "platform/process/SdlStart.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"

namespace dialog = port::platform::dialog;

namespace {

struct Result {
  bool taken = false;
  dialog::Kind kind = -1;
  std::string path;
  bool noDialog = false;
};

class FileDialog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0) << SDL_GetError();
    bin_ = tmp_ / "bin";
    home_ = tmp_ / "home";
    testsupport::makeDirs(bin_);
    testsupport::makeDirs(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("FAKE_DIR", tmp_.path().c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("FAKE_REPLY");
    ::unsetenv("FAKE_STATUS");
    ::unsetenv("FAKE_GO");
  }
  void TearDown() override { SDL_Quit(); }

  // A stand-in that writes its arguments (NUL-separated) to <name>.args, waits for a line on the
  // FIFO $FAKE_GO when given, prints $FAKE_REPLY and exits with $FAKE_STATUS. Shell built-ins
  // only, so PATH can hold nothing but the stand-ins.
  void install(const char* name) {
    const std::string path = bin_ + "/" + name;
    testsupport::writeFile(path, std::string("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_DIR/") + name +
                                     ".args\"\n"
                                     "if [ -n \"$FAKE_GO\" ]; then read x < \"$FAKE_GO\"; fi\n"
                                     "printf '%s' \"$FAKE_REPLY\"\n"
                                     "exit ${FAKE_STATUS:-0}\n");
    ::chmod(path.c_str(), 0755);
  }

  // The arguments the stand-in was started with; empty when it did not run.
  std::vector<std::string> argsOf(const char* name) {
    const std::string file = tmp_.path() + "/" + name + ".args";
    std::vector<std::string> args;
    const std::string all = testsupport::readFile(file);
    for (size_t at = 0; at < all.size();) {
      const size_t end = all.find('\0', at);
      args.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    ::unlink(file.c_str());
    return args;
  }

  // Waits (bounded) for the wake event, then takes the result.
  Result waitAndTake() {
    Result r;
    SDL_Event ev;
    bool woken = false;
    while (!woken && SDL_WaitEventTimeout(&ev, 60000) == 1) woken = ev.type == SDL_USEREVENT;
    EXPECT_TRUE(woken) << "no SDL_USEREVENT";
    r.taken = dialog::take(&r.kind, &r.path, &r.noDialog);
    EXPECT_FALSE(dialog::take(nullptr, nullptr, nullptr)) << "a result is taken once";
    return r;
  }

  Result pick(dialog::Kind kind, std::string const& path, std::string const& title) {
    dialog::pick(kind, path, title);
    return waitAndTake();
  }

  testsupport::TempDir tmp_;
  std::string bin_, home_;
};

}  // namespace

// Every kind's command line through zenity: title, start folder with its slash, filters.
TEST_F(FileDialog, ZenityCommandLines) {
  install("zenity");
  testsupport::makeDirs(home_ + "/Downloads");
  testsupport::makeDirs(home_ + "/Music");
  struct Case {
    dialog::Kind kind;
    std::vector<std::string> args;
  } const cases[] = {
      {0,
       {"--file-selection", "--title=T", "--filename=" + home_ + "/Downloads/",
        "--file-filter=Skyrend (.ipa) | *.ipa", "--file-filter=* | *"}},
      {1, {"--file-selection", "--directory", "--title=T", "--filename=" + home_ + "/Music/"}},
      // No Pictures folder: the home folder itself.
      {2,
       {"--file-selection", "--title=T", "--filename=" + home_ + "/", "--file-filter=PNG | *.png",
        "--file-filter=* | *"}},
      {3,
       {"--file-selection", "--title=T", "--filename=" + home_ + "/Downloads/",
        "--file-filter=glTF 2.0, VRM | *.glb *.gltf *.vrm", "--file-filter=* | *"}},
      {4,
       {"--file-selection", "--title=T", "--filename=" + home_ + "/Downloads/",
        "--file-filter=Corvanta (.cvlevel) | *.cvlevel", "--file-filter=* | *"}},
      {9,
       {"--file-selection", "--title=T", "--filename=" + home_ + "/Downloads/", "--file-filter= | ",
        "--file-filter=* | *"}},
  };
  for (auto const& c : cases) {
    const Result r = pick(c.kind, "", "T");
    EXPECT_TRUE(r.taken);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_FALSE(r.noDialog);
    EXPECT_EQ(argsOf("zenity"), c.args) << "kind " << c.kind;
  }
}

TEST_F(FileDialog, KdialogCommandLines) {
  install("kdialog");
  testsupport::makeDirs(home_ + "/Pictures");
  EXPECT_TRUE(pick(2, "", "Bild").taken);
  EXPECT_EQ(argsOf("kdialog"), (std::vector<std::string>{"--title", "Bild", "--getopenfilename",
                                                         home_ + "/Pictures", "*.png|PNG"}));
  EXPECT_TRUE(pick(1, "", "Musik").taken);
  EXPECT_EQ(argsOf("kdialog"),
            (std::vector<std::string>{"--title", "Musik", "--getexistingdirectory", home_}));
}

// KDE with both: kdialog; any other desktop with both: zenity; one alone runs anywhere; none:
// the no-dialog answer at once.
TEST_F(FileDialog, WhichToolRuns) {
  struct Case {
    bool zenity, kdialog;
    const char* desktop;
    const char* runs;  // null: none
  } const cases[] = {
      {true, true, "KDE", "kdialog"},  {true, true, "ubuntu:GNOME", "zenity"},
      {true, true, nullptr, "zenity"}, {false, true, "GNOME", "kdialog"},
      {true, false, "KDE", "zenity"},  {false, true, nullptr, "kdialog"},
      {false, false, "KDE", nullptr},  {true, true, "X-KDE-Plasma", "kdialog"},
  };
  for (auto const& c : cases) {
    ::unlink((bin_ + "/zenity").c_str());
    ::unlink((bin_ + "/kdialog").c_str());
    if (c.zenity) install("zenity");
    if (c.kdialog) install("kdialog");
    if (c.desktop)
      ::setenv("XDG_CURRENT_DESKTOP", c.desktop, 1);
    else
      ::unsetenv("XDG_CURRENT_DESKTOP");
    ::setenv("FAKE_REPLY", "/x\n", 1);
    const Result r = pick(0, "", "t");
    const std::string what = std::string(c.desktop ? c.desktop : "-") + (c.zenity ? " zenity" : "") +
                             (c.kdialog ? " kdialog" : "");
    EXPECT_TRUE(r.taken) << what;
    const bool ranZenity = !argsOf("zenity").empty(), ranKdialog = !argsOf("kdialog").empty();
    EXPECT_EQ(ranZenity, c.runs && std::string(c.runs) == "zenity") << what;
    EXPECT_EQ(ranKdialog, c.runs && std::string(c.runs) == "kdialog") << what;
    EXPECT_EQ(r.noDialog, c.runs == nullptr) << what;
    EXPECT_EQ(dialog::noDialog(), c.runs == nullptr) << what;
    EXPECT_EQ(r.path, c.runs ? "/x" : "") << what;
  }
}

// The start folder: a file's folder (with the slash), a folder itself, a missing path falling back
// to the home sub-folder; titles and paths with quotes, spaces, a newline and a leading "-" reach
// the tool as one argument each, a relative "-" folder as "./-…".
TEST_F(FileDialog, StartFolderAndAwkwardText) {
  install("kdialog");
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  const std::string games = tmp_ / "it's \"my\" games\n";
  testsupport::writeFile(games + "/copy.ipa", "x");
  testsupport::makeDirs(home_ + "/Downloads");
  const std::string title = "-it's a \"title\"\nsecond line";
  struct Case {
    std::string path, start;
  } const cases[] = {
      {games + "/copy.ipa", games + "/"},
      {games, games},
      {games + "/gone.ipa", games + "/"},                 // the file is gone, its folder is not
      {tmp_ / "nowhere/copy.ipa", home_ + "/Downloads"},  // neither: the home sub-folder
      {"copy.ipa", home_ + "/Downloads"},                 // no "/": nothing to start from
  };
  for (auto const& c : cases) {
    EXPECT_TRUE(pick(0, c.path, title).taken);
    EXPECT_EQ(argsOf("kdialog"), (std::vector<std::string>{"--title", title, "--getopenfilename", c.start,
                                                           "*.ipa|Skyrend (.ipa)"}))
        << c.path;
  }
  const std::string here = tmp_ / "cwd";
  testsupport::writeFile(here + "/-dash dir/copy.ipa", "x");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_TRUE(pick(1, "-dash dir", title).taken);
  EXPECT_EQ(argsOf("kdialog"),
            (std::vector<std::string>{"--title", title, "--getexistingdirectory", "./-dash dir"}));
  EXPECT_TRUE(pick(0, "-dash dir/copy.ipa", title).taken);
  EXPECT_EQ(argsOf("kdialog"), (std::vector<std::string>{"--title", title, "--getopenfilename",
                                                         "./-dash dir/", "*.ipa|Skyrend (.ipa)"}));
  ASSERT_EQ(::chdir(old), 0);
}

// Trailing carriage returns and line feeds go; output without a newline stays whole; the exit
// status is not examined, and a tool that fails without output leaves an empty path (cancelled).
TEST_F(FileDialog, OutputAndExitStatus) {
  install("zenity");
  struct Case {
    const char* reply;
    const char* status;
    const char* path;
  } const cases[] = {
      {"/a/b.ipa\n", "0", "/a/b.ipa"},
      {"/a/b.ipa\r\n", "0", "/a/b.ipa"},
      {"/a/b\n\r\n\n", "0", "/a/b"},
      {"/no/newline", "0", "/no/newline"},
      {"", "1", ""},
      {"/a\nb\n", "0", "/a\nb"},
      {"/half\n", "5", "/half"},
  };
  for (auto const& c : cases) {
    ::setenv("FAKE_REPLY", c.reply, 1);
    ::setenv("FAKE_STATUS", c.status, 1);
    const Result r = pick(3, "", "m");
    EXPECT_TRUE(r.taken);
    EXPECT_EQ(r.path, c.path) << c.reply;
    EXPECT_FALSE(r.noDialog);
  }
}

// While a dialog is open busy() holds, a second pick is ignored and nothing can be taken; the
// result is taken exactly once, with the first request's kind.
TEST_F(FileDialog, BusyAndTakeOnce) {
  install("zenity");
  const std::string go = tmp_ / "go";
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  ::setenv("FAKE_GO", go.c_str(), 1);
  ::setenv("FAKE_REPLY", "/first\n", 1);
  dialog::pick(4, "", "first");
  EXPECT_TRUE(dialog::busy());
  dialog::pick(2, "", "second");
  EXPECT_TRUE(dialog::busy());
  dialog::Kind kind = -1;
  std::string path = "untouched";
  EXPECT_FALSE(dialog::take(&kind, &path, nullptr));
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(dialog::copyProgress(), -1);
  EXPECT_FALSE(dialog::copyFailed());
  // The FIFO opens for writing once the stand-in reads it, so it has started by then; polled
  // without blocking so that a stand-in that never runs fails the test instead of hanging it.
  int fd = -1;
  ASSERT_TRUE(testsupport::waitUntil([&] { return (fd = ::open(go.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
  ASSERT_EQ(::write(fd, "\n", 1), 1);
  ::close(fd);
  const Result r = waitAndTake();
  EXPECT_FALSE(dialog::busy());
  EXPECT_TRUE(r.taken);
  EXPECT_EQ(r.kind, 4);
  EXPECT_EQ(r.path, "/first");
  const auto args = argsOf("zenity");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[1], "--title=first");
}
