#include "apple/uikittext/SavedPictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Images.h"
#include "apple/files/Files.h"
#include "platform/log/Print.h"

port::objc::Class const kUIImage{
    {"UIImage", &port::objc::destroyAs<UIImage>, nullptr}, &port::objc::NSObjectClass, {}};

UIImage::UIImage(CGImageRef image) : port::objc::Object(&kUIImage), image_(image) {
  if (image_) CFRetain(image_);
}

UIImage::~UIImage() {
  if (image_) CFRelease(image_);
}

UIImage* UIImage::imageWithCGImage(CGImageRef image) { return new UIImage(image); }
UIImage* UIImage::alloc() { return new UIImage(nullptr); }

UIImage* UIImage::initWithData(NSData* data) {
  if (data) port::log::print("ostrel: UIImage из NSData пока не читается\n");
  CFRelease(this);
  return nullptr;
}

namespace port::uikit {
namespace {

std::atomic<PictureToast const*> s_toast{nullptr};

bool isFolder(std::string const& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(std::string const& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string candidate(std::string const& folder, std::string const& name, int n) {
  std::string path = folder + "/" + name;
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "literal" + a temporary string.
  if (n >= 2) {
    path += '-';
    path += std::to_string(n);
  }
  return path + ".png";
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(std::vector<unsigned char>& out, char const* type, unsigned char const* data, std::size_t size) {
  put32(out, static_cast<std::uint32_t>(size));
  std::size_t const at = out.size();
  out.insert(out.end(), type, type + 4);
  if (size) out.insert(out.end(), data, data + size);
  uLong crc = crc32(0L, out.data() + at, static_cast<uInt>(size + 4));
  put32(out, static_cast<std::uint32_t>(crc));
}

// Every byte to fd; false on any short or failed write.
bool writeAll(int fd, std::vector<unsigned char> const& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the finished temporary file its name only when no file has that name: the name is taken
// exclusively, so a picture never replaces another, even one saved at the same moment.
int placeExclusively(std::string const& temp, std::string const& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without exclusive rename: a hard link fails on an existing name as well.
  if (::link(temp.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temp.c_str());
  return 0;
}

// Writes the PNG through a temporary file beside its target and names it with the first free
// candidate; path is the name it got (or, on failure, the first free candidate).
bool save(std::vector<unsigned char> const& png, std::string const& folder, std::string const& name,
          std::string& path) {
  std::string temp = folder + "/." + name + "-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = writeAll(fd, png) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ::fchmodat(AT_FDCWD, temp.c_str(), 0644, 0);
  if (ok) {
    ok = false;
    for (int n = 1; n < 100000; ++n) {
      std::string const want = candidate(folder, name, n);
      int const err = placeExclusively(temp, want);
      if (err == 0) {
        path = want;
        ok = true;
        break;
      }
      if (err != EEXIST) break;
    }
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

struct Completion {
  void* target;
  std::string selector;
  UIImage* image;
  bool saved;
  void* context;
};

}  // namespace

void setPictureToast(PictureToast const* toast) { s_toast.store(toast); }

CFStringRef notSavedError() {
  static CFStringRef const error = port::cf::makeString(std::string("не сохранено"));
  return error;
}

namespace {

// The XDG pictures folder: XDG_PICTURES_DIR, else its line in user-dirs.dirs of the config folder
// ("$HOME/..." or an absolute path); empty when neither names one.
std::string xdgPictures(std::string const& home) {
  if (char const* dir = std::getenv("XDG_PICTURES_DIR"); dir && *dir) return dir;
  char const* config = std::getenv("XDG_CONFIG_HOME");
  const std::string dirs = (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  FILE* f = std::fopen(dirs.c_str(), "r");
  if (!f) return {};
  std::string found;
  char line[1024];
  while (std::fgets(line, sizeof line, f)) {
    std::string l = line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (l.compare(0, key.size(), key) != 0) continue;
    const size_t end = l.find('"', key.size());
    if (end == std::string::npos) continue;
    std::string value = l.substr(key.size(), end - key.size());
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (!value.empty() && value[0] == '/') found = value;
  }
  std::fclose(f);
  return found;
}

}  // namespace

std::string picturesFolder() {
  char const* home = std::getenv("HOME");
  std::string base = home ? home : ".";
  const std::string xdg = home ? xdgPictures(base) : std::string();
  if (!xdg.empty() && isFolder(xdg))
    base = xdg;
  else if (isFolder(base + "/Pictures"))
    base += "/Pictures";
  return base + "/Corvanta";
}

std::vector<unsigned char> encodePng(unsigned char const* pixels, int width, int height) {
  std::size_t const rowBytes = std::size_t(width) * 4;
  std::vector<unsigned char> raw((rowBytes + 1) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    unsigned char* out = raw.data() + (rowBytes + 1) * std::size_t(y);
    unsigned char const* in = pixels + rowBytes * std::size_t(y);
    *out++ = 0;  // no filter
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      unsigned const a = in[3];
      for (int k = 0; k < 3; ++k) out[k] = a ? static_cast<unsigned char>((in[k] * 255u + a / 2) / a) : 0;
      out[3] = in[3];
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
  std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk(png, "IHDR", header.data(), header.size());
  chunk(png, "IDAT", packed.data(), packedSize);
  chunk(png, "IEND", nullptr, 0);
  return png;
}

}  // namespace port::uikit

extern "C" void UIImageWriteToSavedPhotosAlbum(UIImage* image, void* target, char const* selector,
                                               void* context) {
  using namespace port::uikit;
  std::string const folder = picturesFolder();
  port::files::makeFolders(folder, 0755);  // an error shows when the file is written

  char stamp[64];
  std::time_t const now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (std::strftime(stamp, sizeof stamp, "photo-%Y%m%d-%H%M%S", &local) == 0) stamp[0] = '\0';
  std::string const name = stamp;
  std::string path = candidate(folder, name, 1);
  for (int n = 2; exists(path) && n < 100000; ++n) path = candidate(folder, name, n);

  CGImageRef const cg = image ? image->CGImage() : nullptr;
  int const w = port::gfx::imageWidth(cg), h = port::gfx::imageHeight(cg);
  bool saved = false;
  if (cg && w > 0 && h > 0) {
    std::vector<unsigned char> const png = encodePng(port::gfx::imagePixels(cg), w, h);
    if (!png.empty()) saved = save(png, folder, name, path);
  }

  port::log::print(saved ? "ostrel: фото сохранено: %s\n" : "ostrel: фото не сохранено: %s\n", path.c_str());
  if (PictureToast const* toast = s_toast.load(); toast && toast->notify) {
    bool const ru = toast->russian && toast->russian();
    char const* title = saved ? (ru ? "Обои сохранены" : "Wallpaper saved")
                              : (ru ? "Обои не сохранены" : "Wallpaper not saved");
    toast->notify(title, path, std::string(), 5.0f);
  }

  if (!target || !selector) return;
  if (image) CFRetain(image);
  port::objc::onMainThread(
      [done = Completion{target, selector, image, saved, context}] {
        port::objc::send(done.target, done.selector.c_str(), done.image,
                         done.saved ? nullptr : static_cast<void const*>(notSavedError()), done.context);
        if (done.image) CFRelease(done.image);
      },
      false);
}
