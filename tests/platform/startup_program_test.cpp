// own-main: the test program is also the program under test, started again as a child process.
//
// The child runs the program's real start-up, main loop and shutdown with a stand-in for the game
// (support/fakegame); its step names go to standard error as "step: <name>".
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/png/Png.h"
#include "online/cloud/CloudSync.h"
#include "platform/startup/Startup.h"
#include "support/fakegame/FakeGame.h"
#include "support/gamecopy/GameCopy.h"
#include "support/service/ServiceProcess.h"
#include "support/upscaler/Upscaler.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace {

void printStep(const char* step) { std::fprintf(stderr, "step: %s\n", step); }

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

using Env = std::vector<std::pair<std::string, std::string>>;

class Program {
 public:
  Program() {
    gamecopy::makeDirs(tmp_ / "home");
    copy_ = gamecopy::GameCopy().writeApp(tmp_.path());
    // Other windows on the shared X server take the focus at will; a resign from that would
    // change the order of the lifecycle calls under test.
    gamecopy::writeFile(tmp_ / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  }
  const std::string& copy() const { return copy_; }
  // Standard error to /dev/null, as "2>/dev/null" does: the log then goes to its file.
  void discardErr(bool on) { discardErr_ = on; }
  std::string path(const std::string& name) const { return tmp_ / name; }

  // Runs the program with args; env adds to (or, with an empty value of "-", removes from) the
  // controlled environment. while runs in the parent while the child is alive.
  Outcome run(const std::vector<std::string>& args, const Env& env = {},
              const std::function<void(pid_t)>& whileRunning = {}) {
    const std::string out = tmp_ / "out.txt", err = tmp_ / "err.txt";
    std::fflush(nullptr);
    const pid_t pid = testsupport::forkChild();
    if (pid == 0) {
      for (const char* name :
           {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "OSTREL_GAME", "OSTREL_BUNDLE", "OSTREL_SHOT",
            "OSTREL_SCRIPT", "OSTREL_SKIN_PREVIEWS", "XDG_DATA_HOME"})
        ::unsetenv(name);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("HOME", (tmp_ / "home").c_str(), 1);
      ::setenv("OSTREL_DATA", (tmp_ / "data").c_str(), 1);
      ::setenv("ALSOFT_DRIVERS", "null", 1);
      ::setenv("CORVANTA_TEST_PROGRAM", "1", 1);
      // The child is the program: its exit status is what is tested, not its leaks.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      for (const auto& [name, value] : env) {
        if (value == "-")
          ::unsetenv(name.c_str());
        else
          ::setenv(name.c_str(), value.c_str(), 1);
      }
      if (!std::freopen(out.c_str(), "w", stdout) ||
          !std::freopen(discardErr_ ? "/dev/null" : err.c_str(), "w", stderr))
        ::_exit(120);
      std::vector<char*> argv{const_cast<char*>("corvanta")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(121);
    }
    Outcome r;
    if (pid < 0) return r;
    if (whileRunning) whileRunning(pid);
    int status = 0;
    // Bounded: a child that hangs is ended and reported, never waited for forever.
    if (testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::minutes(2)))
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r.status < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the program did not end";
    }
    r.out = gamecopy::readFile(out);
    r.err = gamecopy::readFile(err);
    return r;
  }

 private:
  gamecopy::TempDir tmp_;
  std::string copy_;
  bool discardErr_ = false;
};

bool hasX() { return std::getenv("DISPLAY") && *std::getenv("DISPLAY"); }

// The "step: " lines and the fake game's lifecycle lines, in order.
std::vector<std::string> trace(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    if (line.rfind("step: ", 0) == 0) lines.push_back(line.substr(6));
    if (line.rfind("fake: ", 0) == 0 && line != "fake: frame") lines.push_back(line.substr(6));
    at = end + 1;
  }
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const char kHelpEnglish[] =
    "Corvanta — PC port for Skyrend (iPad)\n"
    "  corvanta [path to .ipa or .app]  — launcher with this game copy\n"
    "  --game <path>                    — the same\n"
    "  --no-launcher                    — start the game right away (copy from the argument, OSTREL_GAME or "
    "last run)\n"
    "  --launcher                       — show the launcher even with a OSTREL_SCRIPT scenario\n"
    "  --sign-in, --sign-out            — sign in to Quillmere (code and QR in the terminal) or sign out\n"
    "  --dump-textures                  — dump the chapter textures to <player folder>/textures/dump\n"
    "  --hd-textures                    — make HD textures (Real-ESRGAN ×4) in <player folder>/textures\n"
    "  --level <id>                     — player level <player folder>/levels/<id> (time trial)\n"
    "  --test                           — with --level: editor test run, no splashes or sync\n"
    "  --editor [id]                    — player level editor\n"
    "  --no-update                      — don't check for updates\n";

const char kHelpRussian[] =
    "Corvanta — PC-порт для Skyrend (iPad)\n"
    "  corvanta [путь к .ipa или .app]   — лаунчер с этой копией игры\n"
    "  --game <путь>                    — то же\n"
    "  --no-launcher                    — сразу в игру (копия — из аргумента, OSTREL_GAME или прошлого "
    "запуска)\n"
    "  --launcher                       — показать лаунчер и при сценарии OSTREL_SCRIPT\n"
    "  --sign-in, --sign-out            — войти в аккаунт Quillmere (код и QR в терминале) или выйти\n"
    "  --dump-textures                  — выгрузить текстуры глав в <папка игрока>/textures/dump\n"
    "  --hd-textures                    — сделать HD-текстуры (Real-ESRGAN ×4) в <папка игрока>/textures\n"
    "  --level <id>                     — уровень игрока <папка игрока>/levels/<id> (на время)\n"
    "  --test                           — с --level: проверка из редактора, без заставок и сверки\n"
    "  --editor [id]                    — редактор уровней игроков\n"
    "  --no-update                      — не проверять обновления\n";

TEST(ProgramHelp, IsPrintedByteForByteInEitherLanguageAndEndsWithStatusZero) {
  Program p;
  struct Case {
    std::vector<std::string> args;
    Env env;
    const char* expected;
  } cases[] = {
      {{"--help"}, {}, kHelpEnglish},
      {{"-h"}, {{"LANG", "ru_RU.UTF-8"}}, kHelpRussian},
      // The language variables are read in order; the first set one decides.
      {{"--help"}, {{"LANGUAGE", "en"}, {"LANG", "ru_RU.UTF-8"}}, kHelpEnglish},
      {{"--help"}, {{"OSTREL_LANG", "ru"}, {"LANG", "en_US.UTF-8"}}, kHelpRussian},
      // Options before it do nothing; after it nothing is looked at.
      {{"--no-launcher", "--level", "x", "--help", "--no-such"}, {}, kHelpEnglish},
  };
  for (const Case& c : cases) {
    const Outcome r = p.run(c.args, c.env);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.status, 0);
    if (c.expected) {
      EXPECT_EQ(r.out, c.expected);
    }
  }
  // A sign-in after the help is a console task: pass 1 comes before the help.
  const Outcome r = p.run({"--help", "--sign-in"}, {{"OSTREL_ONLINE_SERVER", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "ostrel: вход: Could not connect to server\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

struct TaskCase {
  std::vector<std::string> args;
  bool withCopy;
  int status;
  const char* out;  // standard output, exactly (null: not checked)
  const char* err;  // a part of standard error (null: not checked)
};

TEST(ProgramConsoleTasks, EachRunsItsOwnTaskAndEndsWithItsStatus) {
  Program p;
  const TaskCase cases[] = {
      // The service named by OSTREL_ONLINE_SERVER (below) does not answer.
      {{"--sign-in"}, false, 1, "", "ostrel: вход: Could not connect to server\n"},
      {{"--sign-out"}, false, 0, "Вход не выполнен\n", nullptr},
      {{"--cloud-sync"}, false, 1, "", "ostrel: облако — не вошли или сверка выключена\n"},
      {{"--sign-out", "--cloud-sync"}, false, 0, "Вход не выполнен\n", nullptr},
      // Pass 1 ends before pass 2 begins.
      {{"--http-check", "http://127.0.0.1:9/", "--sign-in"}, false, 1, "", "ostrel: вход: "},
      {{"--http-check", "http://127.0.0.1:9/"},
       false,
       1,
       "http://127.0.0.1:9/: Could not connect to server\n",
       nullptr},
      // Last on the line: the URL is empty.
      {{"--http-check"}, false, 1, ": URL using bad/illegal format or missing URL\n", nullptr},
      {{"--image-check"}, false, 1, "", nullptr},
      {{"--image-check", "/nonexistent/a.png", "/nonexistent/b.png"},
       false,
       1,
       "/nonexistent/a.png: отказ\n/nonexistent/b.png: отказ\n",
       nullptr},
      // No network library beside the program: the direct checks end with 2.
      {{"--net-host", "7777"}, false, 2, "", "сеть недоступна: нет библиотеки GameNetworkingSockets: "},
      {{"--net-connect"}, false, 2, "", "сеть недоступна: нет библиотеки GameNetworkingSockets: "},
      // The room checks need only the signalling service, which does not answer.
      {{"--net-room", "r"}, false, 1, "сеть: сигнальный сервер не отвечает, эхо — 0\n", nullptr},
      // The first pass-2 option wins; its value is the next argument whatever it is.
      {{"--net-join", "--net-room"}, false, 1, nullptr, "сеть: сигнальный сервер не отвечает\n"},
      // Pass 3, after the launcher's choice: a direct start with a copy.
      // The editor opens its own window: with no video driver to open it on, its start-up fails.
      {{"--editor"}, true, 1, "", "ostrel: редактор: SDL_Init: "},
      {{"--editor", "--test"}, true, 1, "", "ostrel: редактор: SDL_Init: "},
      {{"--editor", "lvl_2"}, true, 1, "", "ostrel: редактор: SDL_Init: "},
      // The copy holds no chapter maps: the self-check counts none and fails.
      {{"--editor-check", "--editor", "x"}, true, 1, "карт 0, с ошибками 0\n", nullptr},
      // Without a usable copy the launcher's refusal ends the run with 0 before the editor.
      {{"--editor"}, false, 0, "", "ostrel: no game copy given\n"},
      // HD textures without a usable copy end like the start choice: 0 and its two lines.
      {{"--hd-textures"}, false, 0, "", "no game copy given\nostrel: give the .ipa: ostrel <path> or OSTREL_GAME=<path>\n"},
      // Pass 4: a level that cannot be prepared ends the run with 1, before any window.
      {{"--level", "bad id!"}, true, 1, "", "ostrel: уровень bad id!: id — латиница, цифры, - и _\n"},
      {{"--level", "good_1", "--test"}, true, 1, "", "ostrel: уровень good_1: level.json — нет такого файла\n"},
      // The texture tasks have their own tests: the dump (it opens a window) below, the HD job with
      // a stand-in upscaler in tests/textures, so no run here fetches the upscaler from its release.
  };
  for (const TaskCase& c : cases) {
    std::vector<std::string> args = c.args;
    Env env{{"OSTREL_ONLINE_SERVER", "http://127.0.0.1:9"}};
    if (c.withCopy) env.push_back({"OSTREL_GAME", p.copy()});
    if (c.withCopy && args[0] == "--editor") env.push_back({"SDL_VIDEODRIVER", "none"});
    const Outcome r = p.run(args, env);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out) {
      EXPECT_EQ(r.out, c.out);
    }
    if (c.err) {
      EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    }
    EXPECT_FALSE(contains(r.err, "step: window")) << "no window for a console task";
  }
}

// The dump of a copy without models: its window, no model, the summary with three zeros. Asked
// together with the HD textures, only the dump runs.
TEST(ProgramConsoleTasks, DumpTexturesOfACopyWithoutModelsCountsNothing) {
  Program p;
  for (const auto& args : {std::vector<std::string>{"--dump-textures"}, {"--dump-textures", "--hd-textures"}}) {
    const Outcome r = p.run(args, {{"OSTREL_GAME", p.copy()}, {"SDL_VIDEODRIVER", "offscreen"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nтекстур записано: 0, повторов: 0, пропущено: 0 -> " + p.path("data") + "/textures/dump\n");
    EXPECT_TRUE(gamecopy::readFile(p.path("data/textures/dump/.complete")).empty());
    EXPECT_FALSE(contains(r.err, "HD")) << r.err;
  }
}

// HD textures in the terminal over the real job: with the stand-in upscaler installed and one
// dumped texture it ends with the closing line and status 0; without a tool the download fails
// (through a proxy that refuses, so no test ever fetches the real archive) with status 1.
TEST(ProgramConsoleTasks, HdTexturesRunTheJobToItsEnd) {
  Program p;
  const std::string tool = p.path("data/tools/realesrgan");
  gamecopy::makeDirs(tool + "/models");
  gamecopy::writeFile(tool + "/models/realesrgan-x4plus.bin", "weights");
  ASSERT_EQ(::symlink(testsupport::fakeUpscalerPath().c_str(), (tool + "/realesrgan-ncnn-vulkan").c_str()), 0);
  const unsigned char rgba[4 * 4 * 4] = {};
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(4, 4, rgba, &png));
  gamecopy::writeFile(p.path("data/textures/dump/0123456789abcdef.png"), png);
  gamecopy::writeFile(p.path("data/textures/dump/.complete"), "");
  Outcome r = p.run({"--hd-textures"}, {{"OSTREL_GAME", p.copy()}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string closing = "1/1 Done: turn on “Custom textures”\n";
  EXPECT_TRUE(r.out.size() >= closing.size() && r.out.compare(r.out.size() - closing.size(), closing.size(), closing) == 0)
      << r.out;
  EXPECT_FALSE(gamecopy::readFile(p.path("data/textures/0123456789abcdef.png")).empty());

  ::unlink((tool + "/realesrgan-ncnn-vulkan").c_str());
  r = p.run({"--hd-textures"}, {{"OSTREL_GAME", p.copy()}, {"https_proxy", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Downloading Real-ESRGAN (47 MB)…\n");
  EXPECT_TRUE(contains(r.err, "ostrel: cannot download Real-ESRGAN: ")) << r.err;
}

// Signed in on the real service: one sync in the calling process, its status on standard output.
TEST(ProgramConsoleTasks, CloudSyncSignedInSyncsAndEndsWithZero) {
  testsupport::ServiceProcess svc;
  const testsupport::TestUser user = svc.createUser("console");
  Program p;
  gamecopy::writeFile(p.path("data/settings.json"), "{\"online_server\": \"" + svc.baseUrl() +
                                                      "\", \"online_token_server\": \"" + svc.baseUrl() + "\", \"online_token\": \"" + user.token +
                                                      "\", \"online_user\": \"" + user.name + "\"}\n");
  gamecopy::writeFile(p.path("data/Documents/LevelProgress"), "progress");
  gamecopy::writeFile(p.path("data/levels/lvl1/level.json"), "{}");
  Outcome r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Сохранение отправлено в аккаунт. Уровни: из аккаунта 0, в аккаунт 1.\n") << r.err;
  EXPECT_TRUE(contains(r.err, "ostrel: облако — Сохранение отправлено в аккаунт. Уровни: из аккаунта 0, в аккаунт 1. "
                              "(сохранение: ↓0 ↑1 ×0, скины: ↓0 ↑0 ×0, уровни: ↓0 ↑1 ×0, настройки: ↓0 ↑1)\n"))
      << r.err;
  r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Сохранение совпадает с аккаунтом.\n") << r.err;
  // Switched off: refused with status 1.
  r = p.run({"--cloud-sync"}, {{"OSTREL_NO_CLOUD", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "ostrel: облако — не вошли или сверка выключена\n")) << r.err;
  // A save step that fails ends the task with 1, its status still on standard output; the steps
  // after it still run.
  gamecopy::writeFile(p.path("data/Documents/LevelProgress"), "progress, later");
  gamecopy::writeFile(p.path("data/levels/lvl2/level.json"), "{}");
  ASSERT_EQ(svc.control("POST", "/test/faults",
                        R"({"method":"POST","path":"/games/clovent/storage/save/commit","status":409,)"
                        R"("body":"{\"message\":\"refused\"}"})")
                .status,
            200);
  r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "Сохранение не сверено с аккаунтом: refused Уровни: из аккаунта 0, в аккаунт 1.\n") << r.err;
  // A listing without the file size limit is no answer to go by: nothing is held back as too
  // large and called matching, the step fails and the next sync sends the save.
  ASSERT_EQ(svc.control("DELETE", "/test/faults").status, 200);
  ASSERT_EQ(svc.control("POST", "/test/faults",
                        R"({"method":"GET","path":"/games/clovent/storage/save","times":1,"status":200,)"
                        R"("body":"{\"revision\":1,\"files\":[]}"})")
                .status,
            200);
  r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "Сохранение не сверено с аккаунтом: список файлов аккаунта пришёл негодным\n") << r.err;
  r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Сохранение отправлено в аккаунт.\n") << r.err;
}

// The program's own sync writes a level folder under the lock every level writer takes: while
// this process holds that lock (as the editor does mid-save) the sync waits for it, and the save
// made under it stays, with the account's version standing down.
TEST(ProgramConsoleTasks, CloudSyncWaitsForTheLevelFolderLockAndKeepsTheEditorsSave) {
  testsupport::ServiceProcess svc;
  const testsupport::TestUser user = svc.createUser("levellock");
  Program c, d;
  for (Program* p : {&c, &d})
    gamecopy::writeFile(p->path("data/settings.json"), "{\"online_server\": \"" + svc.baseUrl() +
                                                           "\", \"online_token_server\": \"" + svc.baseUrl() +
                                                           "\", \"online_token\": \"" + user.token +
                                                           "\", \"online_user\": \"" + user.name + "\"}\n");
  gamecopy::writeFile(d.path("data/levels/lvl1/level.bin"), "map one");
  gamecopy::writeFile(d.path("data/levels/lvl1/level.json"), "{\"name\": \"one\"}");
  ASSERT_EQ(d.run({"--cloud-sync"}).status, 0);
  ASSERT_EQ(c.run({"--cloud-sync"}).status, 0);
  gamecopy::writeFile(c.path("data/levels/lvl1/level.bin"), "map two from C");
  gamecopy::writeFile(c.path("data/levels/lvl1/level.json"), "{\"name\": \"two\"}");
  ASSERT_EQ(c.run({"--cloud-sync"}).status, 0);

  const std::string folder = d.path("data/levels/lvl1");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  bool waited = false;
  const Outcome r = d.run({"--cloud-sync"}, {}, [&](pid_t pid) {
    const std::string blocked = "-> FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
    auto ended = [&] {
      const std::string stat = gamecopy::readFile("/proc/" + std::to_string(pid) + "/stat");
      const size_t close = stat.rfind(')');
      return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
    };
    testsupport::waitUntil(
        [&] {
          waited = contains(gamecopy::readFile("/proc/locks"), blocked);
          return waited || ended();
        },
        std::chrono::minutes(1));
    // The editor's save, made under the lock the sync waits for.
    gamecopy::writeFile(folder + "/level.bin", "map three from D");
    gamecopy::writeFile(folder + "/level.json", "{\"name\": \"three\"}");
    ::flock(fd, LOCK_UN);
  });
  ::close(fd);
  EXPECT_TRUE(waited) << r.err;
  EXPECT_EQ(gamecopy::readFile(folder + "/level.bin"), "map three from D") << r.err;
  EXPECT_EQ(gamecopy::readFile(folder + "/level.json"), "{\"name\": \"three\"}") << r.err;
  // The next sync sends the editor's save.
  ASSERT_EQ(d.run({"--cloud-sync"}).status, 0);
  ASSERT_EQ(c.run({"--cloud-sync"}).status, 0);
  EXPECT_EQ(gamecopy::readFile(c.path("data/levels/lvl1/level.bin")), "map three from D");
}

// A lock file that cannot be opened (a folder in its place) could let two syncs of one player
// folder run at once: none runs, the task says why and ends with 1, and nothing reaches the
// account until the lock can be had again.
TEST(ProgramConsoleTasks, CloudSyncWithoutItsFolderLockDoesNotRun) {
  testsupport::ServiceProcess svc;
  const testsupport::TestUser user = svc.createUser("nolock");
  Program p;
  gamecopy::writeFile(p.path("data/settings.json"), "{\"online_server\": \"" + svc.baseUrl() +
                                                        "\", \"online_token_server\": \"" + svc.baseUrl() +
                                                        "\", \"online_token\": \"" + user.token +
                                                        "\", \"online_user\": \"" + user.name + "\"}\n");
  gamecopy::writeFile(p.path("data/Documents/LevelProgress"), "progress");
  gamecopy::writeFile(p.path("data/levels/lvl1/level.json"), "{}");
  gamecopy::makeDirs(p.path("data/cache/cloud.lock"));
  Outcome r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "Сверка не начата: не открыть файл блокировки cache/cloud.lock\n") << r.err;
  EXPECT_TRUE(contains(r.err, "/cache/cloud.lock: не узнать, идёт ли другая сверка; сверка не начата\n"))
      << r.err;
  EXPECT_EQ(svc.get("/games/clovent/storage/levels/file?path=lvl1/level.json", user.token).status, 404);
  EXPECT_EQ(svc.get("/games/clovent/storage/save/file?path=LevelProgress", user.token).status, 404);
  ::rmdir(p.path("data/cache/cloud.lock").c_str());
  r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(svc.get("/games/clovent/storage/levels/file?path=lvl1/level.json", user.token).status, 200);
}

// A swap by renames killed halfway left the save moved aside and the account's staged beside an
// absent Documents. Signed out, with no sync and no service, every start puts the save back
// before anything makes an empty Documents: a console task's and the game's.
TEST(ProgramStartUp, ASaveMovedAsideByAKilledSwapIsBackWithoutASync) {
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"--cloud-sync"}, 1}, {{"--sign-out"}, 0}, {{"--no-launcher"}, 1}};
  for (const auto& c : cases) {
    Program p;
    const std::string documents = p.path("data/Documents");
    gamecopy::writeFile(documents + ".previous/LevelProgress", "the save");
    gamecopy::writeFile(documents + ".incoming/LevelProgress", "the account's");
    struct stat aside{}, staged{};
    ASSERT_EQ(::stat((documents + ".previous").c_str(), &aside), 0);
    ASSERT_EQ(::stat((documents + ".incoming").c_str(), &staged), 0);
    port::online::cloud::SwapRecord record{documents,     documents + ".incoming", documents + ".previous",
                                           aside.st_dev, staged.st_ino,           aside.st_ino};
    gamecopy::writeFile(p.path("data/cache/cloud-swap"), port::online::cloud::swapRecordText(record));
    const Outcome r =
        p.run(c.args, {{"OSTREL_GAME", p.copy()}, {"SDL_VIDEODRIVER", "no-such-driver"}});
    EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.err;
    EXPECT_EQ(gamecopy::readFile(documents + "/LevelProgress"), "the save") << c.args[0] << "\n" << r.err;
    for (const char* left : {"data/Documents.previous", "data/Documents.incoming", "data/cache/cloud-swap"})
      EXPECT_NE(::access(p.path(left).c_str(), F_OK), 0) << c.args[0] << ": " << left;
  }
}

// With standard error thrown away the log takes its file, and the tasks' answers still reach
// standard output.
TEST(ProgramConsoleTasks, AnswersReachStandardOutputWhenTheLogGoesToItsFile) {
  testsupport::ServiceProcess svc;
  const testsupport::TestUser user = svc.createUser("quiet");
  Program p;
  p.discardErr(true);
  gamecopy::writeFile(p.path("data/settings.json"), "{\"online_server\": \"" + svc.baseUrl() +
                                                      "\", \"online_token_server\": \"" + svc.baseUrl() + "\", \"online_token\": \"" + user.token +
                                                      "\", \"online_user\": \"" + user.name + "\"}\n");
  gamecopy::writeFile(p.path("data/Documents/LevelProgress"), "progress");
  Outcome r = p.run({"--cloud-sync"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Сохранение отправлено в аккаунт.\n");
  EXPECT_TRUE(contains(gamecopy::readFile(p.path("data/ostrel.log")), "ostrel: облако — Сохранение отправлено в аккаунт."));

  // A code that expires at once: the code and the address are shown, the expiry goes to the log.
  ASSERT_EQ(svc.control("POST", "/test/faults",
                        R"({"method":"POST","path":"/account/device","status":200,)"
                        R"("body":"{\"deviceCode\":\"d\",\"userCode\":\"QUIET-1\",\"verificationUrl\":\"http://x/device\",\"expiresIn\":0}"})")
                .status,
            200);
  r = p.run({"--sign-in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Вход в Quillmere. Откройте http://x/device и введите код:\n\n    QUIET-1\n\n")) << r.out;
  EXPECT_TRUE(contains(gamecopy::readFile(p.path("data/ostrel.log")), "ostrel: вход: код истёк\n"));
}

// A service that answers with escape sequences: none of them reaches either stream.
TEST(ProgramConsoleTasks, ServerTextCannotSteerTheTerminal) {
  testsupport::ServiceProcess svc;
  Program p;
  gamecopy::writeFile(p.path("data/settings.json"), "{\"online_server\": \"" + svc.baseUrl() + "\"}\n");
  ASSERT_EQ(svc.control("POST", "/test/faults",
                        R"({"method":"POST","path":"/account/device","status":200,)"
                        R"("body":"{\"deviceCode\":\"d\",\"userCode\":\"Q\\u001b]0;owned\\u0007-2\\u001b[2J\",)"
                        R"(\"verificationUrl\":\"http://x/\\u202edevice\",\"expiresIn\":0}"})")
                .status,
            200);
  const Outcome r = p.run({"--sign-in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Откройте http://x/device и введите код:\n\n    Q-2\n\n")) << r.out;
  for (const std::string& text : {r.out, r.err})
    for (const char* hostile : {"\x1b]", "\x1b[2J", "\a", "\xe2\x80\xae"}) EXPECT_FALSE(contains(text, hostile)) << text;
}

TEST(ProgramConsoleTasks, ImageCheckNamesTheSizeOfEachPicture) {
  Program p;
  const unsigned char rgba[3 * 2 * 4] = {};
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(3, 2, rgba, &png));
  gamecopy::writeFile(p.path("a.png"), png);
  gamecopy::writeFile(p.path("b.png"), png.substr(0, png.size() / 2));
  const Outcome r = p.run({"--image-check", p.path("a.png"), p.path("b.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, p.path("a.png") + ": 3x2\n" + p.path("b.png") + ": отказ\n");
}

TEST(ProgramStartChoice, RefusalsEndWithStatusZeroAndSayWhy) {
  Program p;
  struct Case {
    std::vector<std::string> args;
    Env env;
    const char* err;
  } cases[] = {
      // No copy anywhere and no screen: the prefix, the reason, then how to give one.
      {{"--no-launcher"},
       {{"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}, {"SDL_VIDEODRIVER", "dummy"}},
       "ostrel: no display for the launcher; no game copy given\n"
       "ostrel: give the .ipa: ostrel <path> or OSTREL_GAME=<path>\n"},
      {{"--no-launcher"},
       {{"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}, {"SDL_VIDEODRIVER", "dummy"}, {"LANG", "ru_RU.UTF-8"}},
       "ostrel: нет экрана для лаунчера; копия игры не указана\n"
       "ostrel: укажите .ipa: ostrel <путь> или OSTREL_GAME=<путь>\n"},
      // An unknown option is ignored; a screen and no direct start: the launcher, which cannot
      // open without a video driver.
      {{"--bogus"}, {{"DISPLAY", ":99"}, {"SDL_VIDEODRIVER", "no-such-driver"}}, "ostrel: лаунчер: SDL_Init: "},
      // --game without its value is ignored; --game= clears the path.
      {{"--game"}, {{"DISPLAY", ":99"}, {"SDL_VIDEODRIVER", "no-such-driver"}}, "ostrel: лаунчер: SDL_Init: "},
      {{"--launcher", "--no-launcher"}, {{"DISPLAY", "-"}, {"SDL_VIDEODRIVER", "no-such-driver"}},
       "ostrel: лаунчер: SDL_Init: "},
      // A copy that does not open: its reason.
      {{"--no-launcher", "--game=/nonexistent/Skyrend.ipa"},
       {{"DISPLAY", "-"}, {"SDL_VIDEODRIVER", "dummy"}},
       "ostrel: no display for the launcher; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = p.run(c.args, c.env);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.err, c.err)) << r.err;
    EXPECT_FALSE(contains(r.err, "step: window"));
  }
}

TEST(ProgramStartUp, AVideoDriverThatDoesNotExistEndsWithOneAfterTheShutdownTail) {
  Program p;
  const Outcome r = p.run(
      {"--no-launcher"},
      {{"OSTREL_GAME", p.copy()}, {"SDL_VIDEODRIVER", "no-such-driver"}, {"OSTREL_ACHIEVEMENT", "12abc"}});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> expected{"window",     "captureFinish", "netClose",
                                          "syncOnExit", "release",       "exit"};
  EXPECT_EQ(trace(r.err), expected) << r.err;
  // A bad automation value is reported, not taken for something else.
  EXPECT_TRUE(contains(r.err, "ostrel: OSTREL_ACHIEVEMENT — не число: «12abc»")) << r.err;
}

TEST(ProgramStartUp, ATestRunSkipsTheFinalSync) {
  Program p;
  const Outcome r =
      p.run({"--no-launcher", "--test"}, {{"OSTREL_GAME", p.copy()}, {"SDL_VIDEODRIVER", "no-such-driver"}});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> expected{"window", "captureFinish", "netClose", "release", "exit"};
  EXPECT_EQ(trace(r.err), expected) << r.err;
}

TEST(ProgramStartUp, WithoutAScreenSoundIsTurnedOffUnlessAVideoIsToBeWritten) {
  Program p;
  const Env headless{
      {"DISPLAY", "-"}, {"WAYLAND_DISPLAY", "-"}, {"XDG_RUNTIME_DIR", "-"}, {"SDL_VIDEODRIVER", "dummy"}};
  const char* line = "ostrel: экрана нет — звук выключен (D9)\n";
  struct Case {
    const char* name;
    Env extra;
    bool said;
  } cases[] = {
      {"headless", {{"ALSOFT_DRIVERS", "-"}}, true},
      {"headless with OSTREL_VIDEO", {{"ALSOFT_DRIVERS", "-"}, {"OSTREL_VIDEO", "/tmp/run.mkv"}}, false},
      {"headless with a sound driver chosen", {{"ALSOFT_DRIVERS", "pulse"}}, false},
      {"a screen", {{"ALSOFT_DRIVERS", "-"}, {"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":99"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Env env = headless;
    env.insert(env.end(), c.extra.begin(), c.extra.end());
    // A console task ends the run right after the sound step.
    const Outcome r = p.run({"--sign-in"}, env);
    EXPECT_EQ(contains(r.err, line), c.said) << r.err;
  }
}

const std::vector<std::string> kFullRun{"window",     "launch",        "startApp",      "mainLoop",
                                        "watchdog",   "resign",        "pauseApp",      "terminate",
                                        "destroyApp", "destroyWindow", "captureFinish", "netClose",
                                        "syncOnExit", "release",       "exit"};

TEST(ProgramWindow, StartsTheGameTakesTheStartUpShotAndQuitsThroughTheHook) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const std::string shot = p.path("startup.png");
  const Outcome r = p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()},
                                              {"OSTREL_SHOT", shot},
                                              {"OSTREL_SHOT_AT", "0.5"},
                                              {"OSTREL_WINDOW_SIZE", "1024x768"},
                                              {"CORVANTA_FAKE_GAME", "thread quit"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trace(r.err), kFullRun) << r.err;
  EXPECT_TRUE(contains(r.err, "fake: frame")) << "the game thread drew";
  const std::string png = gamecopy::readFile(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  if (const char* keep = std::getenv("CORVANTA_KEEP_SHOT")) gamecopy::writeFile(keep, png);
}

// The editor's scripted demos come with the program: its shot variable alone takes the picture
// after a few frames and ends the editor with 0.
TEST(ProgramWindow, TheEditorTakesItsScriptedShotAndEnds) {
  Program p;
  const std::string shot = p.path("editor.bmp");
  const Outcome r = p.run({"--editor"}, {{"OSTREL_GAME", p.copy()},
                                         {"SDL_VIDEODRIVER", "offscreen"},
                                         {"SDL_RENDER_DRIVER", "software"},
                                         {"OSTREL_EDITOR_SHOT", shot}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(gamecopy::readFile(shot).substr(0, 2), "BM") << r.err;
}

// What the game reads from the shell once it starts: the language the player fixed in the settings
// (read again after the start choice) and the editor's test run.
TEST(ProgramWindow, TheGameLearnsTheFixedLanguageAndTheTestRunFromTheShell) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  struct Case {
    const char* language;  // the setting, or null for none
    std::vector<std::string> args;
    const char* expected;
  } const cases[] = {
      {nullptr, {"--no-launcher"}, "fakehooks: locale en testRun 0 captureActive 0\n"},
      {"ru", {"--no-launcher"}, "fakehooks: locale ru testRun 0 captureActive 0\n"},
      {"auto", {"--no-launcher", "--test"}, "fakehooks: locale en testRun 1 captureActive 0\n"},
      {"de", {"--no-launcher"}, "fakehooks: locale en testRun 0 captureActive 0\n"},  // not in the copy
  };
  for (auto const& c : cases) {
    Program p;
    gamecopy::makeDirs(p.copy() + "/en.lproj");
    gamecopy::makeDirs(p.copy() + "/ru.lproj");
    std::string settings = "{\"pause_on_focus_loss\": \"off\"";
    if (c.language) settings += std::string(", \"language\": \"") + c.language + "\"";
    gamecopy::writeFile(p.path("data/settings.json"), settings + "}\n");
    const Outcome r = p.run(c.args, {{"OSTREL_GAME", p.copy()},
                                     {"OSTREL_WINDOW_SIZE", "1024x768"},
                                     {"CORVANTA_FAKE_GAME", "thread quit hooks"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, c.expected)) << (c.language ? c.language : "none") << "\n" << r.err;
  }
}

// Sends the window titled title of process pid WM_DELETE_WINDOW, as a window manager does on
// close (other tests' windows share the X server).
bool closeWindow(const char* title, pid_t pid);

TEST(ProgramWindow, ClosingTheWindowShutsDownInOrder) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const std::string err = p.path("err.txt");
  bool closed = false;
  const Outcome r =
      p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()}, {"CORVANTA_FAKE_GAME", "thread"}}, [&](pid_t pid) {
        testsupport::waitUntil([&] { return contains(gamecopy::readFile(err), "fake: frame"); });
        closed = closeWindow("Corvanta", pid);
      });
  EXPECT_TRUE(closed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trace(r.err), kFullRun) << r.err;
}

TEST(ProgramWindow, HangupAndTerminateShutDownInOrder) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  for (int signal : {SIGHUP, SIGTERM}) {
    Program p;
    const std::string err = p.path("err.txt");
    const Outcome r =
        p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()}, {"CORVANTA_FAKE_GAME", "thread"}}, [&](pid_t pid) {
          testsupport::waitUntil([&] { return contains(gamecopy::readFile(err), "fake: frame"); });
          ::kill(pid, signal);
        });
    EXPECT_EQ(r.status, 0) << signal << r.err;
    EXPECT_EQ(trace(r.err), kFullRun) << signal << r.err;
  }
}

TEST(ProgramWindow, BackToTheLauncherExecutesTheProgramAgainAfterShutdown) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  // Going back after a quit was already asked pushes no second quit but still goes back.
  for (const char* mode : {"thread back", "thread quit back"}) {
    SCOPED_TRACE(mode);
    Program p;
    // The launcher the program comes back to is closed with Escape by its own automation.
    const Outcome r = p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()},
                                                {"CORVANTA_FAKE_GAME", mode},
                                                {"OSTREL_LAUNCHER_KEYS", "Escape"}});
    std::vector<std::string> expected = kFullRun;
    expected.back() = "launcher";
    const std::vector<std::string> got = trace(r.err);
    // The program run again as the launcher, which quits: it ends with 0.
    ASSERT_GE(got.size(), expected.size()) << r.err;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + expected.size()), expected) << r.err;
    EXPECT_TRUE(contains(r.err, "ostrel: возврат в лаунчер\n")) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(ProgramWatchdog, AHungShutdownEndsAfterFiveSecondsAsAFailure) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const auto begun = std::chrono::steady_clock::now();
  const Outcome r =
      p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()}, {"CORVANTA_FAKE_GAME", "thread quit hang"}});
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_NE(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "ostrel: игра не завершилась за 5 с — выхожу\n")) << r.err;
  const std::vector<std::string> expected{"window", "launch",   "startApp",  "mainLoop",  "watchdog",
                                          "resign", "pauseApp", "terminate", "destroyApp"};
  EXPECT_EQ(trace(r.err), expected) << r.err;
  EXPECT_GE(took, std::chrono::seconds(5));
}

// The exit sync comes after the shutdown watchdog is done with: a sync longer than its 5 s is
// waited for to its end, with the waiting window shown meanwhile.
TEST(ProgramWatchdog, ASlowExitSyncIsNotCutOff) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  testsupport::ServiceProcess svc;
  const testsupport::TestUser user = svc.createUser("exitsync");
  Program p;
  gamecopy::writeFile(p.path("data/settings.json"),
                      "{\"pause_on_focus_loss\": \"off\", \"online_server\": \"" + svc.baseUrl() +
                          "\", \"online_token\": \"" + user.token + "\", \"online_token_server\": \"" +
                          svc.baseUrl() + "\", \"online_user\": \"" + user.name + "\"}\n");
  gamecopy::writeFile(p.path("data/Documents/LevelProgress"), "progress");
  ASSERT_EQ(svc.control("POST", "/test/faults",
                        R"({"method":"PUT","path":"/games/clovent/storage/save/file","times":1,"delayMs":6000})")
                .status,
            200);
  const auto begun = std::chrono::steady_clock::now();
  const Outcome r = p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()}, {"CORVANTA_FAKE_GAME", "thread quit"}});
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(trace(r.err), kFullRun) << r.err;
  EXPECT_TRUE(contains(r.err, "ostrel: облако после игры — готово\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "ostrel: игра не завершилась за 5 с")) << r.err;
  EXPECT_GE(took, std::chrono::seconds(6));
  EXPECT_EQ(svc.get("/games/clovent/storage/save/file?path=LevelProgress", user.token).body, "progress");
}

TEST(ProgramWatchdog, AHungShutdownStillOpensTheLauncherWhenAskedFor) {
  if (!hasX()) GTEST_SKIP() << "needs the X server of test.sh";
  Program p;
  const Outcome r =
      p.run({"--no-launcher"}, {{"OSTREL_GAME", p.copy()},
                                {"CORVANTA_FAKE_GAME", "thread back hang"},
                                {"OSTREL_LAUNCHER_KEYS", "Escape"}});
  EXPECT_TRUE(contains(r.err, "ostrel: игра не завершилась за 5 с — выхожу\nostrel: возврат в лаунчер\n"))
      << r.err;
  // The status is the launcher's own: Escape quits it.
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("CORVANTA_TEST_PROGRAM")) {
    fakegame::install();
    port::platform::setStepObserver(&printStep);
    return port::platform::runProgram(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Xlib last: its macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

long windowPid(Display* d, Window w) {
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data && items == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

bool closeWindow(const char* title, pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  bool sent = false;
  std::function<void(Window)> walk = [&](Window w) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      if (std::string(name) == title && windowPid(d, w) == pid) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(d, w, False, NoEventMask, &e) != 0 || sent;
      }
      XFree(name);
    }
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i) walk(children[i]);
      if (children) XFree(children);
    }
  };
  walk(DefaultRootWindow(d));
  XSync(d, False);
  XCloseDisplay(d);
  return sent;
}

}  // namespace
