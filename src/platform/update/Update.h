#pragma once
// Self-update: whether a newer release is out and whether this installation can replace itself
// (an AppImage file, or a program folder named by OSTREL_UPDATE_TARGET), the signed install and
// the restart into the new program. The check and the install run on detached workers; the
// launcher reads the shared status every frame and waits for an install before it closes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apple/files/ZipReader.h"

namespace port::platform::update {

struct Status {
  // 0 idle, 1 checking, 2 up to date, 3 available, 4 downloading, 5 installing, 6 restarting
  // (installed), 7 failed (message set).
  int32_t state = 0;
  std::string version;  // the newer version, without a leading "v"
  std::string notes;    // release notes as plain text
  std::string page;     // the release page, for installations that cannot update themselves
  bool canInstall = false;
  int64_t done = 0;   // bytes downloaded
  int64_t total = 0;  // expected bytes; 0 or less while unknown
  std::string message;
};

// Stores the command line (for the restart and --no-update) and the program's version, and
// finishes an install that an ended process left half done.
void setup(int argc, char** argv, const char* version);
// "dev" until setup gives a version.
std::string currentVersion();
// Updates may be looked for: no --no-update, a valid current version, no FLATPAK_ID and the
// setting check_updates not "off".
bool enabled();
// Starts the one check of this process when updates are enabled; returns at once.
void check(bool russian);
// A copy of the shared status.
Status status();
// -1, 0 or 1; 0 whenever either text is not a valid version.
int compareVersions(const std::string& a, const std::string& b);
// Nothing to clean up in this edition; the launcher calls it before check.
void cleanup();

// Starts the install of the offered release when the status allows it; returns at once.
void install(bool russian);
// Replaces this process with the installed AppImage; false when there is nothing to restart or
// the start failed.
bool restart();
// The update key: 64 hexadecimal digits of an Ed25519 public key (OSTREL_UPDATE_KEY instead,
// when set together with OSTREL_UPDATE_URL).
std::string keyHex();

// --- the pieces, for the tests and the fuzz harness ---

struct Version {
  uint32_t major = 0, minor = 0, patch = 0;
};
// "v1.6.2", "1.7", "1.2.3." are versions; "1", "1.7.", "1.x", "1.2.3-rc" are not.
bool parseVersion(const std::string& text, Version* out);
// Markdown release notes to the banner's plain text: "**" dropped, links to their text, "- " at a
// line's start to "• ", carriage returns dropped, trailing blanks and line feeds cut.
std::string notesToText(const std::string& markdown);
// The release asset for this kind of target (a folder takes the zip, anything else the AppImage).
std::string assetName(const std::string& version, bool folder);

// One release read from the feed's JSON: false when the body is not a JSON object.
struct Release {
  std::string version;  // tag_name without a leading "v"/"V"
  std::string notes;    // body, as written
  std::string page;     // html_url, empty when missing
  std::string asset;    // assetName(version, folder)
  std::string assetUrl, signatureUrl;  // of that asset and its ".sig", empty when absent
};
bool readRelease(const std::string& body, bool folder, Release* out);
// The change log's newest release: the first "## " heading's version and the lines under it.
bool readChangeLog(const std::string& text, std::string* version, std::string* notes);

// One file of a program folder's zip archive.
struct Entry {
  std::string name;  // inside the folder, with forward slashes, without the archive's top folder
  std::string data;
  uint32_t mode = 0;  // 0755 or 0644 as the archive's executable bits say, 0 when it names no mode
};
// A file the install takes from the archive: its name and mode as in Entry, and where its bytes lie.
struct ZipFile {
  std::string name;
  uint32_t mode = 0;
  files::zip::Entry entry;
};
// Why planZip refused an archive, and the entry (as the archive names it) where that applies.
enum class ZipFault {
  Unreadable,
  UnsafePath,
  OutsideTop,
  OwnName,
  NotAFile,
  Method,
  Sizes,
  TooLarge,
  Duplicate,
  FileAndFolder,
  Damaged,
  Overlap,
  NoFiles
};
struct ZipRefusal {
  ZipFault fault = ZipFault::Unreadable;
  std::string entry;
};
// Every file of the archive, all inside one top folder, each name safe to join to the target, no
// two names for one file (letter case aside), no name the install makes itself, no link or device,
// no entries sharing bytes, stored or deflated, and the sizes within the limits of a real release;
// false when anything is refused (then files is empty and why, when given, says what). Nothing
// is inflated.
bool planZip(const files::zip::Source& archive, std::vector<ZipFile>* files, ZipRefusal* why = nullptr);
// What was wrong with the archive, one phrase naming the entry, in Russian or English.
std::string zipRefusalText(const ZipRefusal& refusal, bool russian);
// planZip with every file's bytes; false when anything is refused (then entries is left partly filled).
bool readZip(const std::string& archive, std::vector<Entry>* entries, ZipRefusal* why = nullptr);
// A name inside the program folder that is safe to join to it and is none the install makes itself.
bool safeName(const std::string& name);

// What the install keeps in the program folder while it swaps files: the list of files and how
// far it came, so that a process that starts after an interrupted install finishes it.
constexpr const char* kJournalName = "corvanta-update.journal";
// The file the check writes to see whether the folder takes new files.
constexpr const char* kProbeName = ".corvanta-update-probe";
// The journal's contents: the phase ("write" while new files are written, "swap" once they all
// are, "done" once all are in place and the old ones beside them are being removed), the folders
// the install creates (parents first), and each file with whether an old one
// stood in its place.
struct Journal {
  std::string phase;
  std::vector<std::string> folders;
  struct File {
    std::string name;
    bool hadOld = false;
  };
  std::vector<File> files;
};
// The journal's first line.
constexpr const char* kJournalHead = "corvanta-update 1";
// false unless every line is well formed and every name passes safeName.
bool readJournal(const std::string& text, Journal* out);
// The journal as written. The start reads back one of at most kMaxJournalBytes, so an install
// whose journal would be longer is refused before anything is written.
constexpr size_t kMaxJournalBytes = 64 << 20;
std::string journalText(const Journal& j);

// The folder install from a verified zip: every file written beside its old one, then swapped in,
// then the old ones removed;
// "" on success, else the name to report ("zip" for an unusable archive). The folder is left
// entirely old or entirely new, also when the process ends in the middle (see recoverFolder).
std::string installFolder(const std::string& target, const std::string& zipPath);
// Finishes an install into target that a process left unfinished, or puts everything back when it
// cannot be finished; removes a download an ended process left. Called by setup.
void recover(const std::string& target, bool folder);
// True from install() until its worker has finished (or rolled back) and published its result.
bool installing();
// Stops a download in progress (the worker then ends soon); an install past its download goes on.
void stopDownload();
// Stops a download in progress and waits until the install's worker has ended: the folder or
// file is then entirely old or entirely new. Closing the launcher calls it.
void finishInstall();
// Test seam: called before each rename of the swaps, and each rename or removal of their undoing
// after a failed one, with its count (0 for the first).
void setSwapHook(std::function<void(size_t)> hook);
// Test seam: called with the downloaded file once its signature matched, before it is installed.
void setCheckedHook(std::function<void(const std::string&)> hook);

// The built-in addresses of the releases: the feed, the releases page, the bases of downloads
// ("…/releases/download/") and release pages ("…/releases/tag/") and the change log.
struct Addresses {
  std::string feed, releases, downloadBase, pageBase, changeLog;
};
Addresses builtInAddresses();
// Test seams: other built-in addresses, and back to the state of a process that was neither set up
// nor checked anything (the addresses stay).
void setBuiltInAddresses(const Addresses& addresses);
void resetForTest();

}  // namespace port::platform::update
