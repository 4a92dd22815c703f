#pragma once
// The runtime's view of the file system: paths, the look-ups that turn a resource name into a
// real path (Documents folder first, then the game copy's res folder and language folders), and
// the file streams.

#include <cstdio>
#include <string>

#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/stream/Stream.h"

namespace midp {

class String;

class File : public Object {
 public:
  static constexpr unsigned short pathSeparatorChar = '/';

  explicit File(String* path);
  File(String* dir, String* name);
  ~File() override;

  virtual Class* getClass() const;
  bool equals(Object const*) const override { return false; }

  String* getPath() const { return path_; }
  String* getName() const;
  String* getParent() const;
  bool exists() const;
  String* toString() const { return nullptr; }

  static String* getDocumentsFolder();
  static String* getDocumentsFilename(String* name);
  static String* getBundleFilename(String* name);
  static String* getResFilename(String* name);
  static String* getLocalizedFilename(String* name, String* lang);

 private:
  ReferenceCountedPointer<String> path_;
};

using FileClass = NamedClass<"java.io.File">;

class FileInputStreamIPhone : public InputStream {
 public:
  explicit FileInputStreamIPhone(String* path);
  ~FileInputStreamIPhone() override;

  bool loadSuccessful() const { return file_ != nullptr; }
  int available() override;
  void close() override;
  void mark(int) override;
  bool markSupported() override { return file_ != nullptr; }
  int read() override;
  int read(signed char* buf, int len) override;
  void reset() override;
  long getPosition() override;
  bool seek(long offset, int whence) override;
  long size() override { return size_; }

 private:
  FILE* file_ = nullptr;
  int mark_ = 0;
  int size_ = 0;
  bool eof_ = false;
};

// Writes a save. The bytes go to a temporary file beside the target, which replaces the target
// only when every write and the flush to disk succeeded, so a failed save leaves the old one whole.
class FileOutputStreamIPhone : public OutputStream {
 public:
  explicit FileOutputStreamIPhone(String* path);
  ~FileOutputStreamIPhone() override;

  bool loadSuccessful() const { return file_ != nullptr; }
  void write(unsigned char b) override;
  void write(void const* data, int len) override;
  using OutputStream::write;
  // True when the whole file reached the disk under its name.
  bool close() override;
  virtual long getPosition();
  virtual bool seek(long offset, int whence);

 private:
  // Marks the save failed, keeping the first error for the log line.
  void fail(int error);

  FILE* file_ = nullptr;
  std::string target_;
  std::string temp_;
  bool failed_ = false;
  int error_ = 0;
  bool committed_ = false;
};

namespace file {
// UTF-8 form of a path in the buffer the operating system calls get: 511 bytes at most; longer
// paths convert to the empty text and so fail to open.
std::string systemPath(String* path);
}  // namespace file

}  // namespace midp
