#include "platform/screenshot/Screenshot.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/window/GLTable.h"

namespace port::platform {

namespace {

std::mutex s_shotMutex;
std::string s_shotPath;
uint32_t s_shotAt = 0;
bool s_shotFrame = false;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t len) {
    put32(out, static_cast<uint32_t>(len));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (len) out.insert(out.end(), data, data + len);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start, static_cast<uInt>(4 + len));
    put32(out, static_cast<uint32_t>(crc));
}

bool fileExists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

void requestScreenshot(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_shotMutex);
    s_shotPath = path;
    s_shotAt = 0;
    s_shotFrame = false;
}

void requestFrameShot(const std::string& path) {
    std::lock_guard<std::mutex> lock(s_shotMutex);
    s_shotPath = path;
    s_shotAt = 0;
    s_shotFrame = true;
}

void requestScreenshotAt(const std::string& path, uint32_t dueMs) {
    std::lock_guard<std::mutex> lock(s_shotMutex);
    s_shotPath = path;
    s_shotAt = dueMs;
    s_shotFrame = false;
}

uint32_t startupShotDueMs(const char* shotAt) {
    if (!shotAt || !*shotAt) return 10000;
    char* end = nullptr;
    const double seconds = std::strtod(shotAt, &end);
    if (end == shotAt || !(seconds > 0)) return 0;
    const double ms = seconds * 1000.0;
    return ms >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void requestStartupShot() {
    const char* path = std::getenv("OSTREL_SHOT");
    if (!path || !*path) return;
    requestScreenshotAt(path, startupShotDueMs(std::getenv("OSTREL_SHOT_AT")));
}

bool shotPending() {
    std::lock_guard<std::mutex> lock(s_shotMutex);
    return !s_shotPath.empty();
}

std::vector<uint8_t> encodeShotPng(const uint8_t* rgba, int width, int height) {
    std::vector<uint8_t> out;
    if (width <= 0 || height <= 0 || !rgba) return out;
    const size_t rowBytes = static_cast<size_t>(width) * 3 + 1;
    std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        // GL rows come bottom-up; PNG wants the top row first.
        const uint8_t* src = rgba + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width) * 4;
        uint8_t* dst = raw.data() + static_cast<size_t>(row) * rowBytes;
        *dst++ = 0;
        for (int x = 0; x < width; ++x) {
            *dst++ = src[0];
            *dst++ = src[1];
            *dst++ = src[2];
            src += 4;
        }
    }
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return {};
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), sig, sig + 8);
    uint8_t ihdr[13];
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    ihdr[0] = static_cast<uint8_t>(w >> 24); ihdr[1] = static_cast<uint8_t>(w >> 16);
    ihdr[2] = static_cast<uint8_t>(w >> 8);  ihdr[3] = static_cast<uint8_t>(w);
    ihdr[4] = static_cast<uint8_t>(h >> 24); ihdr[5] = static_cast<uint8_t>(h >> 16);
    ihdr[6] = static_cast<uint8_t>(h >> 8);  ihdr[7] = static_cast<uint8_t>(h);
    ihdr[8] = 8;   // bit depth
    ihdr[9] = 2;   // RGB
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering (every row uses filter 0)
    ihdr[12] = 0;  // no interlace
    chunk(out, "IHDR", ihdr, sizeof ihdr);
    chunk(out, "IDAT", z.data(), zlen);
    chunk(out, "IEND", nullptr, 0);
    return out;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (path.empty()) return false;
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());  // created exclusively
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    return ok;
}

std::string timestampedShotPath(const std::string& folder, const char* prefix) {
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = folder + "/" + prefix + stamp;
    std::string path = base + ".png";
    for (int n = 2; fileExists(path); ++n) path = base + "-" + std::to_string(n) + ".png";
    return path;
}

bool writeShot(const std::string& path, int x, int y, int width, int height) {
    bool ok = false;
    if (width > 0 && height > 0) {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        const std::vector<uint8_t> png = encodeShotPng(pixels.data(), width, height);
        ok = !png.empty() && writeFileAtomically(path, png);
    }
    if (ok)
        std::fprintf(stderr, "ostrel: снимок кадра: %s\n", path.c_str());
    else
        std::fprintf(stderr, "ostrel: снимок не записан: %s\n", path.c_str());
    return ok;
}

void takeDueShot(ShotRect whole, ShotRect frame, bool wholeOnly) {
    std::lock_guard<std::mutex> lock(s_shotMutex);
    if (s_shotPath.empty() || SDL_GetTicks() < s_shotAt) return;
    const ShotRect r = (s_shotFrame && !wholeOnly) ? frame : whole;
    writeShot(s_shotPath, r.x, r.y, r.w, r.h);
    s_shotPath.clear();
}

}  // namespace port::platform
