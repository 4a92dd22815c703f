#include "runtime/file/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "apple/cf/CFString.h"
#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "runtime/lang/String.h"
#include "platform/log/Print.h"

namespace midp {

namespace {

// Whole UTF-8 text of a runtime string; empty for null.
std::string utf8(String* s) {
  if (!s || !s->getCFString()) return {};
  CFStringRef cf = s->getCFString();
  CFIndex units = CFStringGetLength(cf);
  std::vector<char> buf(static_cast<size_t>(units) * 3 + 1);
  if (!CFStringGetCString(cf, buf.data(), static_cast<CFIndex>(buf.size()), kCFStringEncodingUTF8)) return {};
  return std::string(buf.data());
}

// A new String (count 0) of UTF-8 text.
String* makeString(std::string const& text) { return new String(text.c_str()); }

// Hands an object to the caller at count 0 while its other holders let go.
template <class T>
T* handOver(ReferenceCountedPointer<T>& p) {
  T* raw = p;
  INCREF(raw);
  p = static_cast<T*>(nullptr);
  DECREF_NO_DELETE(raw);
  return raw;
}

int lastSeparator(String* s) {
  if (!s) return -1;
  return s->lastIndexOf(File::pathSeparatorChar);
}

// a + "/" + b + "/" + c, leaving out the parts that are null.
String* joinRelative(String* a, String* b, String* c) {
  std::string out;
  if (a) out += utf8(a) + "/";
  if (b) out += utf8(b) + "/";
  if (c) out += utf8(c);
  return makeString(out);
}

// File-system path of a bundle resource, or null when the bundle lacks it.
String* bundleLookup(String* base, String* dir) {
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), base ? base->getCFString() : nullptr,
                                         nullptr, dir ? dir->getCFString() : nullptr);
  if (!url) return nullptr;
  // Game-copy paths under a deep player folder may be long: use a buffer that fits any path.
  std::vector<char> buf(PATH_MAX);
  bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buf.data()),
                                             static_cast<CFIndex>(buf.size()));
  CFRelease(url);
  if (!ok) return nullptr;
  return makeString(buf.data());
}

}  // namespace

namespace file {

std::string systemPath(String* path) {
  char buf[512];
  if (!path || !path->getCFString()) return {};
  if (!CFStringGetCString(path->getCFString(), buf, sizeof buf, kCFStringEncodingUTF8)) return {};
  return std::string(buf);
}

}  // namespace file

// ---- File ----

File::File(String* path) : path_(path) {}

File::File(String* dir, String* name) {
  ReferenceCountedHardReference holdDir(dir);
  ReferenceCountedHardReference holdName(name);
  std::string d = utf8(dir);
  if (d.empty() || d.back() != '/') d += '/';
  path_ = makeString(d + utf8(name));
}

File::~File() = default;

Class* File::getClass() const { return new FileClass(); }

String* File::getName() const {
  int i = lastSeparator(path_);
  if (i < 0) return path_;
  return path_->substring(i + 1, path_->length());
}

String* File::getParent() const {
  int i = lastSeparator(path_);
  if (i < 0) return nullptr;
  if (i == 0) return new String("/");
  return path_->substring(0, i);
}

bool File::exists() const {
  if (!path_ || path_->length() == 0) return false;
  return NSFileManager::defaultManager()->fileExistsAtPath_((NSString*)path_->getCFString());
}

String* File::getDocumentsFolder() {
  CFURLRef bundle = CFBundleCopyBundleURL(CFBundleGetMainBundle());
  CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, bundle);
  CFURLRef docs = CFURLCreateCopyAppendingPathComponent(nullptr, parent, CFSTR("Documents"), true);
  std::vector<char> buf(PATH_MAX);
  bool ok = CFURLGetFileSystemRepresentation(docs, true, reinterpret_cast<UInt8*>(buf.data()),
                                             static_cast<CFIndex>(buf.size()));
  CFRelease(docs);
  CFRelease(parent);
  CFRelease(bundle);
  return makeString(ok ? buf.data() : "");
}

String* File::getDocumentsFilename(String* name) {
  ReferenceCountedHardReference hold(name);
  ReferenceCountedPointer<File> f(new File(getDocumentsFolder(), name));
  ReferenceCountedPointer<String> path(f->getPath());
  f = static_cast<File*>(nullptr);
  return handOver(path);
}

String* File::getBundleFilename(String* name) {
  ReferenceCountedHardReference hold(name);
  ReferenceCountedPointer<File> f(new File(name));
  ReferenceCountedPointer<String> base(f->getName());
  ReferenceCountedPointer<String> dir(f->getParent());
  return bundleLookup(base, dir);
}

String* File::getResFilename(String* name) {
  ReferenceCountedHardReference hold(name);
  ReferenceCountedPointer<String> joined(makeString("res/" + utf8(name)));
  return getBundleFilename(joined);
}

String* File::getLocalizedFilename(String* name, String* lang) {
  ReferenceCountedHardReference holdName(name);
  ReferenceCountedHardReference holdLang(lang);
  ReferenceCountedPointer<File> named(new File(name));
  ReferenceCountedPointer<String> dir(named->getParent());
  ReferenceCountedPointer<String> base(named->getName());
  ReferenceCountedPointer<String> docs(getDocumentsFolder());
  ReferenceCountedPointer<String> lproj;
  if (lang) lproj = makeString(utf8(lang) + ".lproj");

  if (lang) {
    std::string p = utf8(docs) + "/";
    if (dir) p += utf8(dir) + "/";
    p += utf8(lproj) + "/" + utf8(base);
    ReferenceCountedPointer<File> f(new File(makeString(p)));
    if (f->exists()) {
      ReferenceCountedPointer<String> path(new String(f->getPath()));
      return handOver(path);
    }
  }
  {
    ReferenceCountedPointer<File> f(new File(docs, name));
    if (f->exists()) {
      ReferenceCountedPointer<String> path(new String(f->getPath()));
      return handOver(path);
    }
  }
  if (lang) {
    ReferenceCountedPointer<String> rel(joinRelative(dir, lproj, base));
    if (String* found = getResFilename(rel)) return found;
  }
  ReferenceCountedPointer<String> rel(joinRelative(dir, nullptr, base));
  if (String* found = getResFilename(rel)) return found;
  ReferenceCountedPointer<String> keep(rel);
  return getBundleFilename(rel);
}

// ---- resource openers ----

InputStream* Class::getResourceAsStream(String* name) {
  ReferenceCountedHardReference hold(name);
  ReferenceCountedPointer<String> docs(File::getDocumentsFolder());
  ReferenceCountedPointer<File> f(new File(docs, name));
  ReferenceCountedPointer<String> path;
  if (f->exists())
    path = f->getPath();
  else
    path = File::getResFilename(name);
  if (!path) path = name;
  auto* in = new FileInputStreamIPhone(path);
  if (!in->loadSuccessful()) {
    delete in;
    return nullptr;
  }
  return in;
}

OutputStream* OutputStream::getResourceAsStream(String* name) {
  ReferenceCountedHardReference hold(name);
  ReferenceCountedPointer<String> path(File::getDocumentsFilename(name));
  auto* out = new FileOutputStreamIPhone(path);
  if (!out->loadSuccessful()) {
    delete out;
    return nullptr;
  }
  return out;
}

// ---- FileInputStreamIPhone ----

FileInputStreamIPhone::FileInputStreamIPhone(String* path) {
  ReferenceCountedHardReference hold(path);
  std::string p = file::systemPath(path);
  file_ = p.empty() ? nullptr : port::files::open(p);
  if (!file_) {
    eof_ = true;
    return;
  }
  mark_ = 0;
  flockfile(file_);
  struct stat st;
  size_ = fstat(fileno(file_), &st) == 0 ? static_cast<int>(st.st_size) : 0;
}

FileInputStreamIPhone::~FileInputStreamIPhone() { close(); }

void FileInputStreamIPhone::close() {
  if (!file_) return;
  funlockfile(file_);
  std::fclose(file_);
  file_ = nullptr;
  eof_ = true;  // a closed stream reads as ended
}

int FileInputStreamIPhone::available() { return file_ ? size_ - static_cast<int>(getPosition()) : 0; }

long FileInputStreamIPhone::getPosition() { return file_ ? std::ftell(file_) : -1; }

void FileInputStreamIPhone::mark(int) {
  if (file_) mark_ = static_cast<int>(std::ftell(file_));
}

void FileInputStreamIPhone::reset() {
  if (!file_) return;
  std::fseek(file_, mark_, SEEK_SET);
  eof_ = std::feof(file_) != 0;
}

int FileInputStreamIPhone::read() {
  if (eof_) return -1;
  int c = getc_unlocked(file_);
  if (c == EOF) {
    eof_ = true;
    return -1;
  }
  return c & 0xFF;
}

int FileInputStreamIPhone::read(signed char* buf, int len) {
  if (eof_) return -1;
  if (len <= 0 || !buf) return -1;
  size_t n = fread_unlocked(buf, 1, static_cast<size_t>(len), file_);
  if (n < static_cast<size_t>(len)) eof_ = true;
  return n == 0 ? -1 : static_cast<int>(n);
}

bool FileInputStreamIPhone::seek(long offset, int whence) {
  if (!file_ || whence < 0 || whence > 2) return false;
  const SeekTarget t = seekTarget(offset, whence, whence == 1 ? getPosition() : 0, size_);
  if (t.position < size_) eof_ = false;
  bool ok = std::fseek(file_, t.position, SEEK_SET) == 0;
  return ok && t.inside;
}

// ---- FileOutputStreamIPhone ----

FileOutputStreamIPhone::FileOutputStreamIPhone(String* path) {
  ReferenceCountedHardReference hold(path);
  target_ = file::systemPath(path);
  if (target_.empty()) {
    if (path && path->length() > 0)
      port::log::print("ostrel: не записать %s: %s\n", utf8(path).c_str(), std::strerror(ENAMETOOLONG));
    return;
  }
  struct stat st;
  if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    port::log::print("ostrel: не записать %s: %s\n", target_.c_str(), std::strerror(EISDIR));
    return;
  }
  // The temporary name must fit the file system's limit on one name wherever the target's does:
  // a long save name is shortened for it.
  size_t nameStart = target_.rfind('/') + 1;  // 0 without a folder
  size_t nameLength = target_.size() - nameStart;
  static std::atomic<unsigned> counter{0};
  int fd = -1;
  // Process ids repeat (in a container every run has the same one): a name left over by a run
  // that died in the middle of a save is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix = ".";
    suffix.append(std::to_string(getpid()))
        .append(".")
        .append(std::to_string(counter.fetch_add(1)))
        .append(".part");
    size_t keep = nameLength + suffix.size() > NAME_MAX ? NAME_MAX - suffix.size() : nameLength;
    temp_ = target_.substr(0, nameStart + keep) + suffix;
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    port::log::print("ostrel: не записать %s: %s\n", target_.c_str(), std::strerror(errno));
    temp_.clear();
    return;
  }
  file_ = fdopen(fd, "wb");
  if (!file_) {
    port::log::print("ostrel: не записать %s: %s\n", target_.c_str(), std::strerror(errno));
    ::close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
}

FileOutputStreamIPhone::~FileOutputStreamIPhone() { close(); }

void FileOutputStreamIPhone::write(unsigned char b) {
  if (!file_) return;
  if (std::fwrite(&b, 1, 1, file_) != 1) fail(errno);
}

void FileOutputStreamIPhone::write(void const* data, int len) {
  if (!file_ || len <= 0) return;
  // Bytes that do not exist cannot be saved: the save as a whole has failed.
  if (!data) {
    fail(EINVAL);
    return;
  }
  if (std::fwrite(data, static_cast<size_t>(len), 1, file_) != 1) fail(errno);
}

void FileOutputStreamIPhone::fail(int error) {
  if (!failed_) error_ = error != 0 ? error : EIO;
  failed_ = true;
}

long FileOutputStreamIPhone::getPosition() { return file_ ? std::ftell(file_) : -1; }

bool FileOutputStreamIPhone::seek(long offset, int whence) {
  if (whence != 0 && whence != 1 && whence != 2) return false;
  if (!file_) return false;
  return std::fseek(file_, offset, whence) == 0;
}

bool FileOutputStreamIPhone::close() {
  if (!file_) return committed_;
  FILE* f = file_;
  file_ = nullptr;
  // The first failure is the one reported: later steps may set errno to something else.
  if (std::fflush(f) != 0 || std::ferror(f)) fail(errno);
  if (!failed_ && fsync(fileno(f)) != 0) fail(errno);
  if (std::fclose(f) != 0) fail(errno);
  if (!failed_ && !port::files::replaceFile(temp_, target_)) fail(errno);
  if (failed_) {
    port::log::print("ostrel: не записать %s: %s\n", target_.c_str(), std::strerror(error_));
    unlink(temp_.c_str());
  }
  committed_ = !failed_;
  return committed_;
}

}  // namespace midp
