// The high-resolution texture job: install, dump, upscale each texture, store.
#include "platform/textures/HdTextures.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "apple/files/Files.h"
#include "online/Digest.h"
#include "online/Http.h"
#include "platform/process/Process.h"
#include "platform/textures/HdSteps.h"
#include "platform/textures/TextureDump.h"
#include "platform/textures/TexturePack.h"
#include "runtime/thread/Worker.h"
#include "runtime/core/Clock.h"

extern char** environ;

namespace port::platform::hd {

namespace {

const char kToolName[] = "realesrgan-ncnn-vulkan";
const char* const kModelFiles[] = {"models/realesrgan-x4plus.param", "models/realesrgan-x4plus.bin"};
// Release v0.2.5.0 of the upscaler, realesrgan-ncnn-vulkan-20220424-ubuntu.zip (about 47 MB).
const char kArchiveUrl[] =
    "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/realesrgan-ncnn-vulkan-20220424-ubuntu.zip";
// The archive's SHA-256 has not been confirmed against the release yet; while it is empty every
// download fails the check and nothing is unpacked.
const char kArchiveSha256[] = "";
// The archive is held in memory: a larger answer is refused.
constexpr std::size_t kMaxArchiveBytes = std::size_t(128) << 20;
constexpr int kMaxResultSide = 4096;

std::mutex s_mu;
Status s_status;
std::string s_url = kArchiveUrl;
std::string s_digest = kArchiveSha256;
std::atomic<bool> s_russian{false};
std::atomic<bool> s_stop{false};
std::atomic<pid_t> s_child{0};
// Kill and reap of the child are serialised, so SIGTERM never reaches a reaped (and reused) id.
std::mutex s_childMu;
std::mutex s_threadMu;
port::threads::Worker s_thread;

const char* T(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

void report(const std::string& text) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_status.message = text;
}

// Sets the error and ends the job (running cleared, the message kept).
void failJob(const std::string& text) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_status.error = text;
  s_status.running = false;
}

void endJob() {
  std::lock_guard<std::mutex> lock(s_mu);
  s_status.running = false;
}

bool exists(const std::string& path) { return files::stat(path).exists; }

bool isPngName(const std::string& name) {
  return name.size() >= 5 && name.compare(name.size() - 4, 4, ".png") == 0;
}

// Variables that steer a run of the program towards scripts, shots, previews or launcher screens:
// a child started here must do only what its command line asks.
bool automationVariable(const std::string& name) {
  static const char* const kPrefixes[] = {"OSTREL_LAUNCHER_", "OSTREL_HEROINE_", "OSTREL_SKIN_"};
  static const char* const kNames[] = {"OSTREL_SCRIPT",      "OSTREL_SHOT",        "OSTREL_SHOT_AT",
                                       "OSTREL_SHOT_DIR",    "OSTREL_PIECE_PREVIEWS", "OSTREL_MAP_PREVIEW",
                                       "OSTREL_REPLAY",      "OSTREL_RECORD",      "OSTREL_PREVIEW_COVER",
                                       "OSTREL_ACHIEVEMENT", "OSTREL_ONLINE_CHECK"};
  for (const char* p : kPrefixes)
    if (name.rfind(p, 0) == 0) return true;
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

std::string nameOf(const char* entry) {
  const char* eq = std::strchr(entry, '=');
  return eq ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
}

// One run of the tool over a padded picture. The colour pass fills the result; the alpha pass
// writes only the result's alpha (from its red), so no second full-size picture is kept.
enum class Into { colour, alpha };
bool upscaleOnce(const gfx::Image& image, const std::string& work, gfx::Image* result, Into into) {
  const std::string in = work + "/in.png", outPath = work + "/out.png";
  files::removeFile(outPath);
  if (!gfx::writePNG(in, image.width, image.height, image.pixels.data())) return false;
  const std::string tool = toolDir();
  if (!run({tool + "/" + kToolName, "-i", in, "-o", outPath, "-n", "realesrgan-x4plus", "-s", "4", "-f", "png", "-m",
            tool + "/models"},
           {}))
    return false;
  gfx::Image big;
  {
    std::vector<uint8_t> bytes;
    if (!files::read(outPath, bytes) || !gfx::decodePNG(bytes.data(), bytes.size(), big, false)) return false;
  }
  if (big.width != image.width * 4 || big.height != image.height * 4) return false;
  const int w = big.width - 128, h = big.height - 128;
  if (into == Into::colour) {
    result->width = w;
    result->height = h;
    result->pixels.resize(static_cast<size_t>(w) * h * 4);
  } else if (result->width != w || result->height != h) {
    return false;
  }
  for (int y = 0; y < h; ++y) {
    const unsigned char* from = &big.pixels[(static_cast<size_t>(y + 64) * big.width + 64) * 4];
    unsigned char* to = &result->pixels[static_cast<size_t>(y) * w * 4];
    if (into == Into::colour) {
      std::memcpy(to, from, static_cast<size_t>(w) * 4);
    } else {
      for (int x = 0; x < w; ++x) to[x * 4 + 3] = from[x * 4];
    }
  }
  return true;
}

bool installTool() {
  report(T("Скачиваю Real-ESRGAN (47 МБ)…", "Downloading Real-ESRGAN (47 MB)…"));
  std::string url, digest;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    url = s_url;
    digest = s_digest;
  }
  online::RequestOptions options;
  options.maxBody = kMaxArchiveBytes;
  // Closing the launcher or the terminal run must not wait for the whole download.
  options.cancelled = [] { return s_stop.load(); };
  online::Response r = online::request("GET", url, "", {}, 600000, options);
  if (s_stop.load()) {
    endJob();
    return false;
  }
  if (r.status != 200) {
    failJob(std::string(T("не скачать Real-ESRGAN: ", "cannot download Real-ESRGAN: ")) +
            (r.error.empty() ? std::to_string(r.status) : r.error));
    return false;
  }
  if (digest.empty() || online::sha256Hex(r.body) != digest) {
    failJob(T("скачанный Real-ESRGAN не сходится по SHA-256 — не запускаю",
              "downloaded Real-ESRGAN fails the SHA-256 check — not running it"));
    return false;
  }
  const std::string tool = toolDir();
  if (!makeDirs(tool + "/models")) {
    failJob(std::string(T("не создать ", "cannot create ")) + tool);
    return false;
  }
  std::vector<std::pair<std::string, unsigned>> entries;
  for (const char* m : kModelFiles) entries.emplace_back(m, 0644);
  entries.emplace_back(kToolName, 0755);
  for (const auto& [entry, mode] : entries) {
    std::string bytes;
    if (!unzipFile(r.body, entry, &bytes) || !writeFile(tool + "/" + entry, bytes, mode)) {
      failJob(std::string(T("не распаковать ", "cannot unpack ")) + entry);
      return false;
    }
  }
  return true;
}

bool dumpIfNeeded(const std::string& game) {
  // Only a dump that ran to its end counts; one that was cut short is run again and fills the gaps.
  if (exists(gfx::dumpCompleteMarker())) return true;
  report(T("Выгружаю текстуры игры…", "Dumping the game textures…"));
  const std::string self = process::selfPath();
  if (self.empty()) {
    failJob(T("не найти свой исполняемый файл", "cannot find own executable"));
    return false;
  }
  const std::vector<std::string> argv = {self, "--dump-textures", game};
  if (run(argv, {"SDL_VIDEODRIVER=offscreen"}) || run(argv, {})) return true;
  if (s_stop.load()) {
    endJob();
    return false;
  }
  failJob(T("выгрузка текстур не удалась (ostrel --dump-textures)", "texture dump failed (ostrel --dump-textures)"));
  return false;
}

void job(std::string game) {
  const auto started = port::clock::now();
  const std::string tool = toolDir();
  if (!(exists(tool + "/" + kToolName) && exists(tool + "/models/realesrgan-x4plus.bin")) && !installTool()) return;
  if (s_stop.load()) return endJob();
  if (!dumpIfNeeded(game)) return;
  if (s_stop.load()) return endJob();

  const std::string textures = gfx::texturesDir(), dump = gfx::dumpDir(), work = textures + "/.work";
  if (!makeDirs(work)) return failJob(std::string(T("не создать ", "cannot create ")) + work);
  std::vector<std::string> inputs, todo;
  for (const std::string& name : files::list(dump))
    if (isPngName(name)) inputs.push_back(name);
  for (const std::string& name : inputs)
    if (!exists(textures + "/" + name)) todo.push_back(name);
  std::sort(todo.begin(), todo.end());
  const int total = static_cast<int>(inputs.size());
  int done = total - static_cast<int>(todo.size());
  int succeeded = 0, failed = 0;

  for (const std::string& name : todo) {
    if (s_stop.load()) break;
    std::string suffix;
    if (succeeded > 0) {
      const double seconds = std::chrono::duration<double>(port::clock::now() - started).count();
      const long long n = static_cast<long long>((static_cast<double>(todo.size()) - succeeded) *
                                                     (seconds / succeeded) / 60.0 +
                                                 1.0);
      suffix = s_russian.load() ? ", осталось ~" + std::to_string(n) + " мин" : ", ~" + std::to_string(n) + " min left";
    }
    {
      std::lock_guard<std::mutex> lock(s_mu);
      s_status.message = std::string(T("Увеличиваю ", "Upscaling ")) + name + suffix;
      s_status.done = done;
      s_status.total = total;
    }
    std::string error;
    std::vector<uint8_t> bytes;
    gfx::Image picture, result;
    if (!files::read(dump + "/" + name, bytes) || !gfx::decodePNG(bytes.data(), bytes.size(), picture, false)) {
      error = name + T(": не прочитать", ": cannot read");
    } else {
      error = upscaleTexture(picture, work, &result, s_russian.load());
      if (!error.empty()) {
        error = name + error;
      } else {
        const std::string target = textures + "/" + name, temporary = target + ".tmp.png";
        if (!gfx::writePNG(temporary, result.width, result.height, result.pixels.data()) ||
            !files::replaceFile(temporary, target)) {
          files::removeFile(temporary);
          error = name + T(": не записать", ": cannot write");
        }
      }
    }
    std::lock_guard<std::mutex> lock(s_mu);
    if (!error.empty()) s_status.error = error;
    if (s_stop.load()) break;
    s_status.message.clear();
    ++done;
    s_status.done = done;
    s_status.total = total;
    if (error.empty())
      ++succeeded;
    else
      ++failed;
  }

  files::removeFile(work + "/in.png");
  files::removeFile(work + "/out.png");
  ::rmdir(work.c_str());
  std::lock_guard<std::mutex> lock(s_mu);
  s_status.running = false;
  if (s_stop.load()) {
    s_status.error.clear();
    s_status.message = T("Остановлено — продолжится со следующей текстуры", "Stopped — will continue from the next texture");
  } else if (failed == 0) {
    s_status.message = T("Готово: включите «Свои текстуры»", "Done: turn on “Custom textures”");
  } else {
    s_status.message = T("Готово, с ошибками", "Done, with errors");
  }
}

}  // namespace

std::string toolDir() { return files::dataDir() + "/tools/realesrgan"; }

bool makeDirs(const std::string& path) { return path.empty() || files::makeFolders(path, 0755); }

bool writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
  return files::writeAtomically(path, bytes.data(), bytes.size(), mode);
}

void bleed(gfx::Image& image) {
  const int w = image.width, h = image.height;
  std::vector<unsigned char> known(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < known.size(); ++i) known[i] = image.pixels[i * 4 + 3] > 8;
  std::vector<unsigned char> next;
  for (int pass = 0; pass < 32; ++pass) {
    next = known;
    bool changed = false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (known[i]) continue;
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const int xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            const size_t j = static_cast<size_t>(yy) * w + xx;
            if (!known[j]) continue;
            for (int c = 0; c < 3; ++c) sum[c] += image.pixels[j * 4 + c];
            ++n;
          }
        if (n == 0) continue;
        for (int c = 0; c < 3; ++c) image.pixels[i * 4 + c] = static_cast<unsigned char>(sum[c] / n);
        next[i] = 1;
        changed = true;
      }
    known.swap(next);
    if (!changed) break;
  }
}

gfx::Image padded(const gfx::Image& image, Channel channel) {
  gfx::Image out;
  out.width = image.width + 32;
  out.height = image.height + 32;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    const int sy = ((y - 16) % image.height + image.height) % image.height;
    for (int x = 0; x < out.width; ++x) {
      const int sx = ((x - 16) % image.width + image.width) % image.width;
      const unsigned char* s = &image.pixels[(static_cast<size_t>(sy) * image.width + sx) * 4];
      unsigned char* d = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
      if (channel == Channel::colour)
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      else
        d[0] = d[1] = d[2] = s[3];
      d[3] = 255;
    }
  }
  return out;
}

gfx::Image halved(const gfx::Image& image) {
  gfx::Image out;
  out.width = image.width / 2;
  out.height = image.height / 2;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int xx, int yy) { return image.pixels[(static_cast<size_t>(yy) * image.width + xx) * 4 + c]; };
        const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
        out.pixels[(static_cast<size_t>(y) * out.width + x) * 4 + c] = static_cast<unsigned char>(sum / 4);
      }
  return out;
}

bool run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment) {
  if (argv.empty() || argv[0].empty()) return false;
  // The automation variables are left out (a bare name leaves its entry out).
  std::vector<std::string> environment = extraEnvironment;
  for (char** e = environ; e && *e; ++e) {
    const std::string name = nameOf(*e);
    if (automationVariable(name)) environment.push_back(name);
  }
  const pid_t pid = process::spawn(argv, environment);
  if (pid == 0) return false;
  {
    std::lock_guard<std::mutex> lock(s_childMu);
    s_child.exchange(pid);
    // A stop that came before the id was known.
    if (s_stop.load()) ::kill(pid, SIGTERM);
  }
  // Wait without reaping: the id stays ours until s_child is cleared under the lock.
  siginfo_t info{};
  int waited;
  do waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  while (waited != 0 && errno == EINTR);
  int status = 0;
  pid_t reaped;
  {
    std::lock_guard<std::mutex> lock(s_childMu);
    s_child.exchange(0);
    do reaped = ::waitpid(pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
  }
  return waited == 0 && reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string upscaleTexture(const gfx::Image& source, const std::string& workFolder, gfx::Image* result,
                           bool russian) {
  auto text = [russian](const char* ru, const char* en) { return std::string(russian ? ru : en); };
  gfx::Image picture = source;
  bool alpha = false;
  for (size_t i = 3; i < picture.pixels.size(); i += 4)
    if (picture.pixels[i] != 255) {
      alpha = true;
      break;
    }
  if (alpha) bleed(picture);
  if (!upscaleOnce(padded(picture, Channel::colour), workFolder, result, Into::colour))
    return text(": Real-ESRGAN не справился (нужна видеокарта с Vulkan)", ": Real-ESRGAN failed (a Vulkan GPU is needed)");
  if (alpha && !upscaleOnce(padded(picture, Channel::alpha), workFolder, result, Into::alpha))
    return text(": альфа не увеличилась", ": alpha upscale failed");
  while (result->width > kMaxResultSide || result->height > kMaxResultSide) *result = halved(*result);
  return {};
}

void setArchiveSource(const std::string& url, const std::string& digest) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_url = url;
  s_digest = digest;
}

namespace {

std::mutex s_standInMu;
std::shared_ptr<const Job> s_standIn;

std::shared_ptr<const Job> standIn() {
  std::lock_guard<std::mutex> lock(s_standInMu);
  return s_standIn;
}

}  // namespace

void registerJob(Job job) {
  std::shared_ptr<const Job> next;
  if (job.start && job.status && job.stop) next = std::make_shared<const Job>(std::move(job));
  std::lock_guard<std::mutex> lock(s_standInMu);
  s_standIn = std::move(next);
}

bool registered() { return standIn() != nullptr; }

void start(const std::string& game, bool russian) {
  if (auto job = standIn()) return job->start(game, russian);
  {
    std::lock_guard<std::mutex> lock(s_mu);
    if (s_status.running) return;
    s_status = Status{};
    s_status.running = true;
  }
  s_russian.store(russian);
  std::lock_guard<std::mutex> lock(s_threadMu);
  if (s_thread.joinable()) s_thread.join();
  s_stop.store(false);
  s_thread = port::threads::startWorker("текстуры HD", [game] { job(game); }, [](const std::string& why) {
    std::lock_guard<std::mutex> lock(s_mu);
    s_status.running = false;
    s_status.error = why;
  });
}

void stop(bool wait) {
  if (auto job = standIn()) return job->stop(wait);
  s_stop.exchange(true);
  {
    std::lock_guard<std::mutex> lock(s_childMu);
    const pid_t child = s_child.load();
    if (child != 0) ::kill(child, SIGTERM);
  }
  if (!wait) return;
  std::lock_guard<std::mutex> lock(s_threadMu);
  if (s_thread.joinable()) s_thread.join();
}

Status status() {
  if (auto job = standIn()) return job->status();
  std::lock_guard<std::mutex> lock(s_mu);
  return s_status;
}

}  // namespace port::platform::hd
