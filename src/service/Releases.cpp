// The program's releases, in the path forms its update check asks for:
//
//   GET /repos/<owner>/<repo>/releases/latest         the newest release as JSON
//                                                     {tag_name, body, html_url, assets:[{name, browser_download_url}]}
//   GET /<owner>/<repo>/releases                      a page listing the releases
//   GET /<owner>/<repo>/releases/tag/v<version>       a release's page
//   GET /<owner>/<repo>/releases/download/v<version>/<file>
//   GET /<owner>/<repo>/raw/main/CHANGELOG.md
//
// The operator fills the releases folder (--releases, default <data>/releases): one folder
// v<version> per release holding its files (each asset beside its .sig) and optionally NOTES.md,
// the release notes; CHANGELOG.md at the top. The newest release is the highest version. Names
// from the request are only compared with the folder's listing, never joined to a path.
#include "service/Service.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace service {

namespace fs = std::filesystem;

namespace {

struct ReleaseVersion {
  uint64_t part[3] = {0, 0, 0};
  bool operator<(ReleaseVersion const& o) const {
    return std::lexicographical_compare(part, part + 3, o.part, o.part + 3);
  }
};

// "v1.6.2" or "v1.7": two or three groups of digits.
bool releaseVersion(std::string const& tag, ReleaseVersion& out) {
  if (tag.size() < 4 || tag[0] != 'v') return false;
  int groups = 0;
  size_t i = 1;
  while (groups < 3) {
    size_t start = i;
    uint64_t v = 0;
    while (i < tag.size() && std::isdigit(static_cast<unsigned char>(tag[i])) && i - start < 9) v = v * 10 + (tag[i++] - '0');
    if (i == start) return false;
    out.part[groups++] = v;
    if (i == tag.size()) break;
    if (tag[i] != '.') return false;
    ++i;
  }
  return groups >= 2 && i == tag.size();
}

std::optional<std::string> readWhole(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The release folders by version, newest last.
std::vector<std::pair<ReleaseVersion, std::string>> releaseFolders(std::string const& dir) {
  std::vector<std::pair<ReleaseVersion, std::string>> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    ReleaseVersion v;
    if (it->is_directory(ec) && releaseVersion(name, v)) out.emplace_back(v, name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The files of one release folder, the notes left out.
std::vector<std::string> releaseFiles(fs::path const& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name != "NOTES.md") out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Reply releasePage(std::string const& title, std::string const& body) {
  return rawReply(200,
                  "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                      "</title></head><body><h1>" + htmlEscape(title) + "</h1>" + body + "</body></html>",
                  "text/html; charset=utf-8");
}

}  // namespace

bool Service::isReleasePath(Call const& call) const {
  auto const& p = call.parts;
  std::string const& owner = config_.releaseOwner;
  std::string const& repo = config_.releaseRepo;
  if (p.size() >= 3 && p[0] == "repos" && p[1] == owner && p[2] == repo) return true;
  return p.size() >= 3 && p[0] == owner && p[1] == repo;
}

Reply Service::releases(Call& call) {
  if (call.method != "GET" && call.method != "HEAD") return errorReply(405, "Method not allowed");
  std::string const dir = config_.releasesDir.empty() ? config_.dataDir + "/releases" : config_.releasesDir;
  std::string const repoPath = "/" + config_.releaseOwner + "/" + config_.releaseRepo;
  auto const& p = call.parts;
  auto folders = releaseFolders(dir);
  auto assetsOf = [&](std::string const& tag) {
    json::array assets;
    for (auto const& name : releaseFiles(fs::path(dir) / tag))
      assets.push_back(json::object{{"name", name},
                                    {"browser_download_url", publicUrl_ + repoPath + "/releases/download/" + tag + "/" + name}});
    return assets;
  };
  auto find = [&](std::string const& tag) {
    return std::find_if(folders.begin(), folders.end(), [&](auto const& f) { return f.second == tag; });
  };

  if (p[0] == "repos") {
    if (p.size() == 5 && p[3] == "releases" && p[4] == "latest") {
      if (folders.empty()) return errorReply(404, "Not Found");
      std::string const& tag = folders.back().second;
      std::string notes = readWhole(fs::path(dir) / tag / "NOTES.md").value_or("");
      return jsonReply(200, json::object{{"tag_name", tag},
                                         {"name", tag},
                                         {"body", notes},
                                         {"html_url", publicUrl_ + repoPath + "/releases/tag/" + tag},
                                         {"assets", assetsOf(tag)}});
    }
    return errorReply(404, "Not Found");
  }
  if (p.size() == 3 && p[2] == "releases") {
    std::string body = "<ul>";
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      body += "<li><a href=\"" + htmlEscape(repoPath + "/releases/tag/" + it->second) + "\">" + htmlEscape(it->second) +
              "</a></li>";
    return releasePage("Releases", body + "</ul>");
  }
  if (p.size() == 5 && p[2] == "releases" && p[3] == "tag") {
    if (find(p[4]) == folders.end()) return errorReply(404, "Not Found");
    std::string notes = readWhole(fs::path(dir) / p[4] / "NOTES.md").value_or("");
    std::string body = "<pre>" + htmlEscape(notes) + "</pre><ul>";
    for (auto const& name : releaseFiles(fs::path(dir) / p[4]))
      body += "<li><a href=\"" + htmlEscape(repoPath + "/releases/download/" + p[4] + "/" + name) + "\">" +
              htmlEscape(name) + "</a></li>";
    return releasePage(p[4], body + "</ul>");
  }
  if (p.size() == 6 && p[2] == "releases" && p[3] == "download") {
    if (find(p[4]) == folders.end()) return errorReply(404, "Not Found");
    auto files = releaseFiles(fs::path(dir) / p[4]);
    if (std::find(files.begin(), files.end(), p[5]) == files.end()) return errorReply(404, "Not Found");
    auto file = fileReply((fs::path(dir) / p[4] / p[5]).string(), "application/octet-stream");
    if (!file) return errorReply(404, "Not Found");
    return std::move(*file);
  }
  if (p.size() == 5 && p[2] == "raw" && p[3] == "main" && p[4] == "CHANGELOG.md") {
    auto text = readWhole(fs::path(dir) / "CHANGELOG.md");
    if (!text) return errorReply(404, "Not Found");
    return rawReply(200, std::move(*text), "text/markdown; charset=utf-8");
  }
  return errorReply(404, "Not Found");
}

}  // namespace service
