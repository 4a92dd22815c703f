#include "platform/hints/InputHints.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "platform/input/Bindings.h"
#include "platform/settings/Settings.h"
#include "platform/strings/StringOverrides.h"
#include "platform/log/Print.h"

namespace port {
namespace hints {

std::atomic<int> g_input{keyboard};

namespace {

namespace bindings = port::platform::bindings;

// One expansion handed out; the record holds its string for the rest of the process.
struct Shown {
  std::int32_t id;
  std::string language;
  std::string text;
  midp::ReferenceCountedPointer<midp::String> string;
};

// Used by the game thread alone.
std::vector<Shown> g_shown;
bool g_watch = false;
int logged = -1;
// Reused from call to call, so a repeated fetch allocates nothing.
std::string s_language, s_source, s_expanded;

// Stick moves below this are noise, not a device switch.
constexpr int kAxisSwitch = 8001;

void appendKey(std::string& out, bindings::Action a) { bindings::appendKeyName(out, bindings::key(a)); }

void appendDir(std::string& out, bindings::Action a, bool pad, char const* arrow, char const* defaultKey) {
  if (pad) {
    out += bindings::button(a) >= 0 ? bindings::buttonLabel(a) : arrow;
    return;
  }
  const size_t start = out.size();
  bindings::appendKeyName(out, bindings::key(a));
  // The arrow keys bound as shipped show the arrow alone.
  if (out.compare(start, std::string::npos, defaultKey) == 0) {
    out.resize(start);
    out += arrow;
    return;
  }
  out += '/';
  out += arrow;
}

void appendButton(std::string& out, bindings::Action a, char const* unbound) {
  out += bindings::button(a) >= 0 ? bindings::buttonLabel(a) : unbound;
}

void appendToken(std::string& out, std::string_view name, bool pad, std::string const& language) {
  if (name == "up") return appendDir(out, bindings::up, pad, "↑", "Up");
  if (name == "down") return appendDir(out, bindings::down, pad, "↓", "Down");
  if (name == "left") return appendDir(out, bindings::left, pad, "←", "Left");
  if (name == "right") return appendDir(out, bindings::right, pad, "→", "Right");
  if (name == "tap") return pad ? appendButton(out, bindings::tap, "A") : appendKey(out, bindings::tap);
  if (name == "pause")
    return pad ? appendButton(out, bindings::pause, "Start") : appendKey(out, bindings::pause);
  if (name == "tilt") {
    if (!pad) {
      appendKey(out, bindings::tiltLeft);
      out += '/';
      appendKey(out, bindings::tiltRight);
    } else if (bindings::button(bindings::tiltLeft) < 0 && bindings::button(bindings::tiltRight) < 0) {
      out += tiltPhrase(language);
    } else {
      appendButton(out, bindings::tiltLeft, "—");
      out += '/';
      appendButton(out, bindings::tiltRight, "—");
    }
    return;
  }
  out += '{';
  out += name;
  out += '}';
}

struct Swap {
  std::string_view from, to;
};
constexpr Swap kSwaps[] = {
    {"Нажмите {tap}, чтобы остановиться", "Отпустите направление, чтобы остановиться"},
    {"Press {tap} to stop", "Release the direction to stop"},
    {"Appuie sur {tap} pour t'arrêter", "Relâche la direction pour t'arrêter"},
    {"Premi {tap} per fermarti", "Rilascia la direzione per fermarti"},
    {"Drück {tap}, um anzuhalten", "Lass die Richtung los, um anzuhalten"},
    {"Pulsa {tap} para parar", "Suelta la dirección para parar"},
};

void installWatch() {
  g_watch = true;
  char const* forced = std::getenv("OSTREL_HINT_PAD");
  if (forced && forced[0] == '1') g_input.store(pad);
  SDL_AddEventWatch(&onInputEvent, nullptr);
}

}  // namespace

char const* tiltPhrase(std::string const& language) {
  static constexpr struct {
    char const* language;
    char const* phrase;
  } kPhrases[] = {
      {"es_ES", "stick derecho ←→"}, {"de", "rechter Stick ←→"}, {"fr", "stick droit ←→"},
      {"it", "stick destro ←→"},     {"ja", "右スティック←→"},   {"ko", "오른쪽 스틱 ←→"},
      {"zh_CN", "右摇杆←→"},         {"ru", "правый стик ←→"},
  };
  for (auto const& p : kPhrases)
    if (language == p.language) return p.phrase;
  return "right stick ←→";
}

std::string token(std::string const& name, bool pad, std::string const& language) {
  std::string out;
  appendToken(out, name, pad, language);
  return out;
}

void platformerSwaps(std::string& text) {
  for (Swap const& s : kSwaps) {
    for (std::size_t at = text.find(s.from); at != std::string::npos;
         at = text.find(s.from, at + s.to.size()))
      text.replace(at, s.from.size(), s.to);
  }
}

int onInputEvent(void*, SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
      if (!e->key.repeat && e->key.keysym.sym != 0) g_input.store(keyboard, std::memory_order_relaxed);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (e->caxis.value >= kAxisSwitch || e->caxis.value <= -kAxisSwitch)
        g_input.store(pad, std::memory_order_relaxed);
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      g_input.store(pad, std::memory_order_relaxed);
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      g_input.store(touch, std::memory_order_relaxed);
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace hints

midp::String* withInputHints(int id, midp::String* text, midp::String* language) {
  using namespace hints;
  // Nearly every fetch ends here: one bounds check and one byte.
  if (id < 0 || id >= overrides::kHintIds || !text || !overrides::g_hintId[id]) return text;
  midp::String* lang = language ? language : LocaleManager::getInstance()->getLocale();
  if (!lang) return text;
  s_language = port::cf::utf8(lang->getCFString());
  overrides::Hint const* hint = nullptr;
  for (overrides::Hint const& h : overrides::g_hints)
    if (h.id == id && h.language == s_language) {
      hint = &h;
      break;
    }
  if (!hint) return text;
  if (!g_watch) installWatch();
  bool const onPad = g_input.load(std::memory_order_relaxed) == pad;

  s_source = hint->text;
  if (port::platform::platformerModeSetting()) platformerSwaps(s_source);
  s_expanded.clear();
  for (std::size_t i = 0; i < s_source.size(); ++i) {
    std::size_t const close = s_source[i] == '{' ? s_source.find('}', i + 1) : std::string::npos;
    if (close == std::string::npos) {
      s_expanded += s_source[i];
      continue;
    }
    appendToken(s_expanded, std::string_view(s_source).substr(i + 1, close - i - 1), onPad, hint->language);
    i = close;
  }

  if (int(onPad) != logged) {
    logged = onPad;
    port::log::print("ostrel: подсказки ввода: %s, вверх %s, наклон %s\n", onPad ? "геймпад" : "клавиатура",
                     token("up", onPad, hint->language).c_str(),
                     token("tilt", onPad, hint->language).c_str());
  }

  for (Shown const& s : g_shown)
    if (s.id == id && s.language == hint->language && s.text == s_expanded) return s.string;
  g_shown.push_back(Shown{id, hint->language, s_expanded,
                          midp::ReferenceCountedPointer<midp::String>(newGameString(s_expanded))});
  return g_shown.back().string;
}

void registerStringHooks() {
  StringHooks hooks;
  hooks.applyStringOverrides = &applyStringOverrides;
  hooks.tableLocales = &tableLocales;
  hooks.withInputHints = &withInputHints;
  registerGameHooks(hooks);
}

}  // namespace port
