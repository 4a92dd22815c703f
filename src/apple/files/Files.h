// The player folder and the game copy.
//
// The user's copy of the tablet game (an ".ipa" archive or an unpacked ".app" folder) is read in
// place and shown as the application bundle at bundle(), a path inside the player folder. Paths at
// or below it are answered from the copy's in-memory tree (letter case is forgiven for ASCII);
// every other path goes to the real file system. All calls may be made from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace port::files {

struct Stat {
  bool exists = false;
  bool isDir = false;
  int64_t size = 0;
};

// The per-user folder; created (0700) on first call.
std::string const& dataDir();

// Opens an .ipa or a folder as the current game copy. On failure the current copy stays and
// *error (when given) says why.
bool openGame(std::string const& path, std::string* error);

// Frees the copies that later openGame calls replaced (each keeps its archive open). Only for a
// caller that holds no path, string or handle it got from them, such as a tool that opens many.
void dropReplacedGames();

// The opened archive, or the copy's .app folder; empty when no copy was found.
std::string const& gameSource();
// <player folder>/<Name>.app
std::string const& bundle();

Stat stat(std::string const& path);
std::vector<std::string> list(std::string const& path);
// A file of the game copy, or off it a regular file on disk of at most kDiskReadLimit bytes (a FIFO
// or device is refused at once, with a line naming it).
constexpr int64_t kDiskReadLimit = int64_t(512) << 20;
bool read(std::string const& path, std::vector<uint8_t>& out);
// The whole file at path on disk as it is, never the game copy's file of that name (a system
// font, a program file, the player's own); false when it cannot be opened or read.
bool readDisk(std::string const& path, std::vector<uint8_t>& out);
bool readDisk(std::string const& path, std::string& out);
// The whole regular file at path on disk (links followed) of at most limit bytes: a FIFO or a
// device is refused at once, never waited on nor read, and no more than limit bytes are read even
// from a file that grows meanwhile. out is empty unless the file was read.
enum class BoundedRead { Read, CannotOpen, NotRegular, TooLarge, Failed };
BoundedRead readRegularDisk(std::string const& path, int64_t limit, std::string& out);
BoundedRead readRegularDisk(std::string const& path, int64_t limit, std::vector<uint8_t>& out);
// A handle (mode "rb") at the start of the file (off the copy a regular file only, never waited
// on); the caller closes it.
FILE* open(std::string const& path);
// The same for a file on disk, the game copy not looked at.
FILE* openRegularDisk(std::string const& path);
// A readable handle over a copy of the bytes.
FILE* memoryFile(std::vector<uint8_t> const& bytes);
// Renames from over to in one step.
bool replaceFile(std::string const& from, std::string const& to);
// Writes the bytes to a new file of its own beside target (created exclusively, with mode), syncs
// it to disk and renames it over target. On any failure the temporary file is removed and target
// is untouched; a missing folder is not created.
bool writeAtomically(std::string const& target, void const* data, size_t size, unsigned mode);
// Removes the file at target (a link there itself, never what it names), opening its folders as
// writeAtomically does: a linked folder below the player folder is not gone through. True when
// nothing is left at the name.
bool removeFile(std::string const& target);
// Makes the folder at path and those above it that are missing (with mode), going through no link
// below the player folder, as writeAtomically opens them. True when path is a folder then; else a
// line naming the folder is logged.
bool makeFolders(std::string const& path, unsigned mode);
// The same, but the folder at path itself must be made by this call: false with errno EEXIST when
// something is at its name already (no line logged then).
bool makeNewFolder(std::string const& path, unsigned mode);
// makeFolders, the folder then left open: its descriptor (the caller closes it), -1 on failure. Work
// done in it by descriptor (renameat, openat) stays there whatever is renamed over its path later.
int openFolders(std::string const& path, unsigned mode);
// The folder holding target opened as writeAtomically opens it (no link below the player folder):
// its descriptor (the caller closes it) with *name the target's name in it, or -1 (nothing logged).
int openFolderHolding(std::string const& target, std::string* name);
// Removes name in the folder open at folderFd and, if a folder, all below it, each entry named in
// its own folder's descriptor: a link is removed itself, never gone through. True when all went.
bool removeFolderAt(int folderFd, std::string const& name);
// A new, empty log file at target, written as a stream (mode "w", close-on-exec), opening its
// folders as writeAtomically does; what was at the name is removed first, never written through.
// Null when it cannot be made (the caller goes on without it).
FILE* openLog(std::string const& target);
// Whether name (in target's folder) is a temporary that writeAtomically or writeNewFile makes for a
// file named fileName: one left by a write cut short (a kill, a full disk) is known by it.
bool isTemporaryOf(std::string const& name, std::string const& fileName);
// The same, but never replaces a file: the finished file is linked in under target, or, when that
// name is taken, under target with "-2", "-3" ... before its extension. *written gets the name
// used. False when no name could be taken or the bytes did not reach the disk.
bool writeNewFile(std::string const& target, void const* data, size_t size, unsigned mode,
                  std::string* written);

// Drops empty and "." components and resolves ".." textually; "" becomes ".".
std::string normalize(std::string const& path);

}  // namespace port::files
