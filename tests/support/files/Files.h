#pragma once
// Temporary folders and whole-file reads and writes for tests.
#include <string>
#include <string_view>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;
  std::string const& path() const { return path_; }
  std::string file(std::string const& name) const { return path_ + "/" + name; }
  std::string operator/(std::string const& name) const { return file(name); }

 private:
  std::string path_;
};

bool writeFile(std::string const& path, std::string_view bytes);  // creates parent folders
std::string readFile(std::string const& path);                    // empty when unreadable
bool makeDirs(std::string const& path);

// Where a test puts a screenshot named name (a file name): OSTREL_SHOT_DIR when set, to look at;
// otherwise a folder of this test process's own, removed when it ends.
std::string shotPath(std::string const& name);

}  // namespace testsupport
