#include "support/gamecopy/GameCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace gamecopy {

GameCopy::GameCopy(std::string appName) : appName_(std::move(appName)) {
  info_.set("CFBundleIdentifier", PlistValue::string("com.example.skyrend"));
  info_.set("CFBundleExecutable", PlistValue::string("Skyrend"));
  info_.set("CFBundleVersion", PlistValue::string("1.1.48"));
  info_.set("CFBundleShortVersionString", PlistValue::string("1.1.48"));
  info_.set("CFBundleLocalizations", PlistValue::array({PlistValue::string("en"), PlistValue::string("ru")}));
}

void GameCopy::addFile(std::string const& path, std::string bytes) {
  for (auto& f : files_)
    if (f.first == path) {
      f.second = std::move(bytes);
      return;
    }
  files_.emplace_back(path, std::move(bytes));
}

void GameCopy::addFolder(std::string const& path) { folders_.push_back(path); }

void GameCopy::addLocalized(std::string const& lang, std::string const& path, std::string bytes) {
  addFile(lang + ".lproj/" + path, std::move(bytes));
}

std::map<std::string, std::string> GameCopy::files() const {
  std::map<std::string, std::string> out;
  out["Info.plist"] = hasInfoBytes_ ? infoBytes_ : writeBinaryPlist(info_);
  for (auto const& f : files_) out[f.first] = f.second;
  return out;
}

std::string GameCopy::writeApp(std::string const& dir) const {
  std::string root = dir + "/" + appName_;
  makeDirs(root);
  for (auto const& f : folders_) makeDirs(root + "/" + f);
  for (auto const& [path, bytes] : files()) writeFile(root + "/" + path, bytes);
  return root;
}

ZipWriter GameCopy::ipaWriter(IpaOptions const& options) const {
  ZipWriter zip;
  ZipEntryOptions eo;
  eo.deflate = options.deflate;
  eo.dataDescriptor = options.dataDescriptors;
  eo.zip64Extra = options.zip64;
  for (auto const& [name, bytes] : options.outside) zip.add(name, bytes, eo);

  std::string prefix = "Payload/" + appName_ + "/";
  std::set<std::string> made;
  auto folder = [&](std::string const& name) {
    if (!options.folderEntries || !made.insert(name).second) return;
    zip.addFolder(name);
  };
  auto parents = [&](std::string const& rel) {
    folder("Payload/");
    folder(prefix);
    for (size_t p = rel.find('/'); p != std::string::npos; p = rel.find('/', p + 1))
      folder(prefix + rel.substr(0, p + 1));
  };
  std::string infoBytes = hasInfoBytes_ ? infoBytes_ : writeBinaryPlist(info_);
  parents("Info.plist");
  zip.add(prefix + "Info.plist", infoBytes, eo);
  for (auto const& f : folders_) {
    parents(f + "/");
  }
  for (auto const& [path, bytes] : files_) {
    if (path == "Info.plist") continue;
    parents(path);
    ZipEntryOptions fo = eo;
    fo.deflate = eo.deflate && !bytes.empty();
    zip.add(prefix + path, bytes, fo);
  }
  zip.setComment(options.comment);
  zip.setZip64(options.zip64);
  return zip;
}

std::string GameCopy::writeIpa(std::string const& path, IpaOptions const& options) const {
  auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) makeDirs(path.substr(0, slash));
  ipaWriter(options).writeTo(path);
  return path;
}

}  // namespace gamecopy
