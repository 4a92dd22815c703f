// Synthetic copies of the tablet game for tests: one description written either as an unpacked
// ".app" folder or as an ".ipa" archive with the same content.
//
//   gamecopy::TempDir tmp;
//   gamecopy::GameCopy copy;                      // "Skyrend.app" with a binary Info.plist
//   copy.addFile("data/level1.bin", bytes);
//   copy.addLocalized("ru", "Localizable.strings", text);   // ru.lproj/Localizable.strings
//   std::string app = copy.writeApp(tmp.path());  // tmp/Skyrend.app
//   std::string ipa = copy.writeIpa(tmp.path() + "/copy.ipa");
//
// Later fixtures (models, textures, sounds, maps) are added the same way through addFile.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/files/Files.h"
#include "support/gamecopy/Bplist.h"
#include "support/gamecopy/Zip.h"

namespace gamecopy {

// The shared file helpers, under the names the game-copy tests have always used.
using testsupport::makeDirs;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

struct IpaOptions {
  bool deflate = true;        // deflate files (folders and empty files are always stored)
  bool folderEntries = true;  // write an entry for every folder
  bool dataDescriptors = false;
  bool zip64 = false;  // zip64 extra blocks on every entry and zip64 end records
  std::string comment;
  // Further entries outside the application (e.g. "iTunesMetadata.plist"), written first.
  std::map<std::string, std::string> outside;
};

class GameCopy {
 public:
  explicit GameCopy(std::string appName = "Skyrend.app");

  std::string const& appName() const { return appName_; }
  // The Info.plist dictionary; starts with CFBundleIdentifier, CFBundleVersion,
  // CFBundleShortVersionString and CFBundleLocalizations (en, ru).
  PlistValue& info() { return info_; }
  // Info.plist bytes to use instead of the dictionary (for broken or foreign plists).
  void setInfoPlistBytes(std::string bytes) {
    infoBytes_ = std::move(bytes);
    hasInfoBytes_ = true;
  }

  // path is relative to the .app folder, components joined by "/".
  void addFile(std::string const& path, std::string bytes);
  void addFolder(std::string const& path);  // an empty folder
  void addLocalized(std::string const& lang, std::string const& path, std::string bytes);

  // Every file of the .app (Info.plist included), by relative path, and the empty folders.
  std::map<std::string, std::string> files() const;
  std::vector<std::string> const& folders() const { return folders_; }

  // Writes <dir>/<appName> and returns that path.
  std::string writeApp(std::string const& dir) const;
  // Writes the archive (Payload/<appName>/...) and returns the path.
  std::string writeIpa(std::string const& path, IpaOptions const& options = {}) const;
  // The archive's bytes and the writer before finishing, for tests that change it.
  ZipWriter ipaWriter(IpaOptions const& options = {}) const;

 private:
  std::string appName_;
  PlistValue info_;
  std::string infoBytes_;
  bool hasInfoBytes_ = false;
  std::vector<std::pair<std::string, std::string>> files_;  // insertion order
  std::vector<std::string> folders_;
};

}  // namespace gamecopy
