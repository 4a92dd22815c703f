#include "platform/launch/Launch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apple/files/Files.h"
#include "platform/textures/TextureDump.h"
#include "platform/launch/Screen.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/settings/Settings.h"
#include "platform/update/Update.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

const char* const kVersion = "1.6.2";

struct HelpLine {
  const char* option[2];
  const char* text[2];
};

const HelpLine kHelp[] = {
    {{"--game <path>", "--game <путь>"}, {"the same", "то же"}},
    {{"--no-launcher", "--no-launcher"},
     {"start the game right away (copy from the argument, OSTREL_GAME or last run)",
      "сразу в игру (копия — из аргумента, OSTREL_GAME или прошлого запуска)"}},
    {{"--launcher", "--launcher"},
     {"show the launcher even with a OSTREL_SCRIPT scenario",
      "показать лаунчер и при сценарии OSTREL_SCRIPT"}},
    {{"--sign-in, --sign-out", "--sign-in, --sign-out"},
     {"sign in to Quillmere (code and QR in the terminal) or sign out",
      "войти в аккаунт Quillmere (код и QR в терминале) или выйти"}},
    {{"--dump-textures", "--dump-textures"},
     {"dump the chapter textures to <player folder>/textures/dump",
      "выгрузить текстуры глав в <папка игрока>/textures/dump"}},
    {{"--hd-textures", "--hd-textures"},
     {"make HD textures (Real-ESRGAN ×4) in <player folder>/textures",
      "сделать HD-текстуры (Real-ESRGAN ×4) в <папка игрока>/textures"}},
    {{"--level <id>", "--level <id>"},
     {"player level <player folder>/levels/<id> (time trial)",
      "уровень игрока <папка игрока>/levels/<id> (на время)"}},
    {{"--test", "--test"},
     {"with --level: editor test run, no splashes or sync",
      "с --level: проверка из редактора, без заставок и сверки"}},
    {{"--editor [id]", "--editor [id]"}, {"player level editor", "редактор уровней игроков"}},
    {{"--no-update", "--no-update"}, {"don't check for updates", "не проверять обновления"}},
};

// Characters, not bytes: the Russian option texts hold Cyrillic letters.
size_t utf8Length(const char* s) {
  size_t n = 0;
  for (; *s; ++s) n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
  return n;
}

std::string programName(const char* argv0) {
  if (argv0 == nullptr || *argv0 == 0) return "ostrel";
  const char* name = argv0;
  for (const char* p = argv0; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

bool envSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace

std::string helpHeader(const char* argv0, bool russian) {
  std::string out =
      russian ? "Corvanta — PC-порт для Skyrend (iPad)\n  " : "Corvanta — PC port for Skyrend (iPad)\n  ";
  return out + programName(argv0) + " ";
}

std::string helpBody(bool russian) {
  const int r = russian ? 1 : 0;
  std::string out = russian ? "[путь к .ipa или .app]   — лаунчер с этой копией игры\n"
                            : "[path to .ipa or .app]  — launcher with this game copy\n";
  for (const HelpLine& line : kHelp) {
    out += "  ";
    out += line.option[r];
    for (size_t n = utf8Length(line.option[r]); n < 33; ++n) out += ' ';
    out += "— ";
    out += line.text[r];
    out += '\n';
  }
  return out;
}

bool chooseGame(int argc, char** argv) {
  s_russian.store(russianSystem());
  const bool ru = s_russian.load();
  update::setup(argc, argv, kVersion);

  std::string path;
  bool launcherForced = false, directStart = false, dump = false, hd = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool hasNext = i + 1 < argc;
    if (std::strcmp(a, "--level") == 0) {
      if (hasNext) {
        directStart = true;
        ++i;
      }
    } else if (std::strcmp(a, "--launcher") == 0) {
      launcherForced = true;
    } else if (std::strcmp(a, "--no-launcher") == 0) {
      directStart = true;
    } else if (std::strcmp(a, "--hd-textures") == 0) {
      hd = directStart = true;
    } else if (std::strcmp(a, "--dump-textures") == 0) {
      dump = directStart = true;
    } else if (std::strcmp(a, "--editor") == 0) {
      directStart = true;
      if (hasNext && argv[i + 1][0] != '-') ++i;
    } else if (std::strcmp(a, "--editor-check") == 0) {
      directStart = true;
    } else if (std::strcmp(a, "--game") == 0) {
      if (hasNext) path = argv[++i];
    } else if (std::strncmp(a, "--game=", 7) == 0) {
      path = a + 7;
    } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::printf("%s", helpHeader(argc > 0 ? argv[0] : nullptr, ru).c_str());
      std::printf("%s", helpBody(ru).c_str());
      std::fflush(stdout);
      return false;
    } else if (a[0] == 0 || a[0] == '-') {
      // Options of other parts of the program, and unknown ones, are not ours to judge.
    } else {
      path = a;
    }
  }

  const std::string lastGame = settings::get("game", "");
  if (path.empty()) {
    const char* game = std::getenv("OSTREL_GAME");
    const char* bundle = std::getenv("OSTREL_BUNDLE");
    if (game && *game)
      path = game;
    else if (bundle && *bundle)
      path = bundle;
    else
      path = lastGame;
  }

  const bool scripted = envSet("OSTREL_SCRIPT") || envSet("OSTREL_SHOT") || envSet("OSTREL_SKIN_PREVIEWS");
  const bool launcher = launcherForced || (launcherScreen() && !directStart && !scripted);

  if (launcher) {
    if (path.empty()) path = files::gameSource();
    if (!runWindow(path)) return false;
    settings::set("game", path);
    if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
    return files::openGame(path, nullptr);
  }

  std::string reason = ru ? "копия игры не указана" : "no game copy given";
  const bool usable = path.empty() ? !files::gameSource().empty() : files::openGame(path, &reason);
  if (usable && dump) std::exit(gfx::dumpTextures());
  if (usable && hd) std::exit(hdTexturesInTerminal(path.empty() ? files::gameSource() : path));
  if (usable) return true;
  const char* prefix =
      screenAvailable() ? "" : (ru ? "нет экрана для лаунчера; " : "no display for the launcher; ");
  port::log::print("ostrel: %s%s\n", prefix, reason.c_str());
  std::fputs(ru ? "ostrel: укажите .ipa: ostrel <путь> или OSTREL_GAME=<путь>\n"
                : "ostrel: give the .ipa: ostrel <path> or OSTREL_GAME=<path>\n",
             stderr);
  return false;
}

}  // namespace port::platform
