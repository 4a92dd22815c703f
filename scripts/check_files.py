#!/usr/bin/env python3
"""The file and child check: every file the program writes goes through the one writer
(port::files::writeAtomically / writeNewFile: a unique temporary name, no link followed below the
player folder, synced), every read of a whole outside file through the one bounded reader
(port::files::readRegularDisk), every removal of a file through port::files::removeFile (no link
followed below the player folder) and every child process through the one starter
(port::platform::process::spawn / spawnPiped, tied to its parent's life). It fails on a raw file
write, a whole-file read or a process start anywhere else under src/, but for the reasoned
exceptions of ALLOWED below.

Usage: check_files.py [--src DIR]   (default: the src folder beside this script's folder)
"""
import argparse
import os
import re
import sys

# The three mechanisms themselves.
MECHANISM = {
    "apple/files/Files.h",  # their declarations
    "apple/files/AtomicWrite.cpp",  # the one writer
    "apple/files/Files.cpp",  # the bounded reader, the remover and the game copy's own reads
    "platform/process/Process.cpp",  # the one starter
}
# Folders that are not the program's: the online service is a program of its own with its own
# storage, linking none of the program's libraries.
OTHER_PROGRAMS = ("service/",)

# (file under src/, text the flagged line holds, why it may)
ALLOWED = [
    # Streams written as they go, never whole: logs, recordings, traces.
    ("platform/log/Log.cpp", "rename(log.c_str(), prev.c_str())", "the log's previous run kept aside"),
    ("platform/log/Log.cpp", "O_WRONLY | O_CREAT | O_TRUNC", "the program's log, a stream"),
    ("net/Transport.cpp", "std::rename(", "the network log turned over"),
    ("net/Transport.cpp", "std::fopen(path.c_str(), \"w\")", "the network log, a stream"),
    ("platform/perf/FrameProbe.cpp", "std::fopen(", "the frame timing log, a stream"),
    ("platform/diagnostics/Diagnostics.cpp", "std::fopen(", "the diagnostics log, a stream"),
    ("platform/capture/RunRecording.cpp", "std::fopen(", "a run's recording and trace, streams"),
    ("platform/capture/CaptureMedia.cpp", "std::fopen(", "the capture's sound track, a stream"),
    ("audio/OpenAL.cpp", "std::fopen(", "the sound output's dump, a stream at the user's path"),
    ("platform/skins/AutoRigFit.cpp", "std::fopen(", "the rigging's debug dump at the user's path"),
    # The user's own files at the user's own path.
    ("platform/screenshot/Screenshot.cpp", "O_WRONLY | O_CREAT | O_TRUNC",
     "a user's shot path written through what it names (a FIFO, a link), as asked"),
    ("platform/skins/GltfWriter.cpp", "std::ofstream", "a model exported to the path the user chose"),
    ("apple/uikittext/SavedPictures.cpp", "::link(", "a picture saved into the user's pictures folder"),
    ("online/Http.cpp", "O_NOFOLLOW", "a download streamed into the file the caller names, never through a link"),
    # Lock files: opened to be locked, nothing written into them.
    ("online/cloud/SaveSync.cpp", "cloud-game.lock", "the cloud save's lock file"),
    ("online/cloud/Sync.cpp", "cloud.lock", "the cloud sync's lock file"),
    ("platform/update/Update.cpp", "O_EXCL", "a probe of whether the program's folder is writable, removed at once"),
    # The game's own file streams (its saves in Documents): a unique temporary renamed over the
    # target when the game closes the stream, as the tablet's file API promises.
    ("runtime/file/File.cpp", "O_WRONLY | O_CREAT | O_EXCL", "the game's output stream's own temporary"),
    ("apple/uikittext/SavedPictures.cpp", "renameat2(", "a picture saved into the user's pictures folder"),
    ("apple/uikittext/SavedPictures.cpp", "mkostemp(", "a picture saved into the user's pictures folder"),
    # Whole folders moved in one step (no file written).
    ("platform/levels/LevelList.cpp", "::rename(folder.c_str(), trash.c_str())", "a level folder to the bin"),
    ("platform/launcher/HeroineSkins.cpp", "std::rename(staging.c_str(), folder.c_str())",
     "a staged skin folder moved in"),
    ("online/cloud/SkinSync.cpp", "::rename(", "skin folders renamed by the sync"),
    ("online/cloud/SaveSync.cpp", "rename", "the save folder swapped with its staged copy"),
    ("online/cloud/Plan.cpp", "rename", "a bucket's file moved aside, put in without replacing what took its name meanwhile, and put back after a cut: the transfer's own moves, no bytes written"),
    ("online/cloud/Plan.cpp", "::link(incoming.c_str(), path.c_str())",
     "the same no-replace put-in on a file system without renameat2's flag"),
    ("editor/EditorPalette.cpp", "std::rename((jobDir + \"/job\")", "a refused job's marker renamed"),
    ("platform/launcher/GameTab.cpp", "std::filesystem::rename(downloadPart(), target",
     "a finished download of the game copy moved to the user's chosen place"),
    # The level pair's save: written by the one writer's steps inside the folder it holds locked.
    ("platform/levels/LevelFile.cpp", "renameat(", "the pair save inside the locked folder"),
    ("platform/levels/LevelFile.cpp", "openat(", "the pair save's parts inside the locked folder"),
    ("platform/levels/LevelFile.cpp", "linkat(", "the pair save keeps the old map reachable, and unlinkat removes its parts in the folder it holds"),
    # The update's install: the program's own folder, under its own journal and lock.
    ("platform/update/Install.cpp", "", "the install and its journal in the program's folder"),
    # Replacing the running program (not a child).
    ("platform/startup/Startup.cpp", "::execve(self.c_str(), args, env.data())", "the program restarts itself"),
    # Reads of files that are the program's or the game copy's own, through handles read in parts.
    ("platform/strings/StringTable.cpp", "std::fopen(path.c_str(), \"rb\")", "a strings file read in parts"),
    ("platform/skins/SkinStore.cpp", "std::fopen(path.c_str(), \"rb\")", "a skin file read in parts"),
    ("platform/capture/RecordingFile.cpp", "std::fopen(path, \"rb\")", "a recording read in parts"),
    ("platform/update/Signature.cpp", "std::fopen(path.c_str(), \"rb\")", "a release hashed in parts"),
    ("apple/uikittext/SavedPictures.cpp", "std::fopen(dirs.c_str(), \"r\")", "the user-dirs file, line by line"),
    ("platform/settings/Settings.cpp", "O_RDWR | O_CREAT | O_CLOEXEC, 0600", "the settings' lock file"),
]

WRITE = "raw file write"
REMOVE = "raw file removal"
READ = "whole-file read"
START = "process start"


class Lacks:
    """Holds when the call's text holds needs but not pattern: a mode or flags the check cannot
    read (a variable) may be a write."""

    def __init__(self, pattern, needs=r","):
        self.pattern = re.compile(pattern)
        self.needs = re.compile(needs)

    def search(self, call):
        return self.needs.search(call) is not None and self.pattern.search(call) is None


# (kind, pattern at a call's start, pattern the call's text up to ";" must hold, or None)
RULES = [
    (WRITE, re.compile(r"\bf(?:re)?open\s*\("), re.compile(r'"[^"]*[wa+][^"]*"')),
    (WRITE, re.compile(r"\bfopen\s*\("), Lacks(r'"[^"]*"')),
    (WRITE, re.compile(r"\b(?:std::)?o?fstream\b"), None),
    (WRITE, re.compile(r"(?<![\w.])(?:::)?open(?:at)?\s*\("), re.compile(r"O_(?:CREAT|WRONLY|RDWR|TRUNC|APPEND)")),
    (WRITE, re.compile(r"(?<![\w.:>])(?:::)?open(?:at)?\s*\((?!\s*(?:const\b|std::|char\b|int\b|\)))"),
     Lacks(r"\bO_[A-Z]")),
    (WRITE, re.compile(r"(?<![\w.])(?:::|std::)?rename(?:at2?)?\s*\("), None),
    (WRITE, re.compile(r"filesystem::(?:rename|copy(?:_file)?)\s*\("), None),
    (WRITE, re.compile(r"\bmk(?:o)?s?temps?\s*\("), None),
    (WRITE, re.compile(r"(?<![\w.])::(?:creat|link)\s*\("), None),
    (WRITE, re.compile(r"(?<![\w.:>])(?:::)?(?:linkat|symlink|symlinkat)\s*\("), None),
    # remove( of a path (an algorithm's remove takes iterators; a member's is called on something).
    (REMOVE, re.compile(r"(?<![\w.>:])(?:::|std::)?remove\s*\("), re.compile(r"c_str\(\)")),
    (REMOVE, re.compile(r"(?<![\w.>:])(?:::)?unlink(?:at)?\s*\("), None),
    (REMOVE, re.compile(r"\b(?:std::)?(?:filesystem|fs)::remove(?:_all)?\s*\("), None),
    (READ, re.compile(r"\b(?:std::)?ifstream\b"), None),
    (READ, re.compile(r"\bistreambuf_iterator\b"), None),
    (READ, re.compile(r"\bfopen\s*\("), re.compile(r'"r[be]*"')),
    (READ, re.compile(r"(?<![\w.])(?:port::files::|files::)?readDisk\s*\("), None),
    (START, re.compile(r"(?<![\w.])(?:::)?v?fork\s*\("), None),
    # Named at all, not only called: a pointer to one starts a process as well.
    (START, re.compile(r"(?<![\w.])(?:::)?(?:exec(?:l|lp|le|v|vp|vpe|ve|veat)|fexecve)\b"), None),
    (START, re.compile(r"\bSYS_(?:clone3?|v?fork|execve(?:at)?)\b"), None),
    (START, re.compile(r"\bposix_spawnp?\s*\("), None),
    (START, re.compile(r"(?<![\w.])(?:::|std::)?(?:system|popen)\s*\("), None),
    (START, re.compile(r"(?<![\w.])(?:::)?clone3?\s*\("), None),
]

# Removals outside port::files::removeFile: of the writer's own temporaries, in folders opened
# without links, or of paths that are not the player folder's.
ALLOWED += [
    ("runtime/file/File.cpp", "unlink(temp_.c_str())", "the game stream's own temporary, made by it"),
    ("apple/uikittext/SavedPictures.cpp", "::unlink(temp.c_str())", "the saved picture's own temporary in the user's pictures folder"),
    ("platform/settings/Settings.cpp", "unlink(path.c_str())", "the settings writer's own leftover temporaries"),
    ("net/Transport.cpp", "std::remove((path + \".1\").c_str())", "the network log turned over at the user's path"),
    ("net/LookFiles.cpp", "fs::remove(e.path, removed)", "the look cache trimmed: entries listed from its folder, a link removed itself"),
    ("platform/levels/LevelList.cpp", "remove_all(trash, error)", "the levels' bin emptied: remove_all removes a link itself, never what it names"),
    ("platform/skins/SkinStore.cpp", "unlinkat(", "a skin folder emptied through folders opened without links"),
    ("platform/update/Update.cpp", "::unlink(probe.c_str())", "the writability probe in the program's folder, removed at once"),
    ("online/cloud/Plan.cpp", "unlink(", "the cloud transfer's own aside and incoming files and bucket removals, under its lock"),
    ("online/cloud/Plan.cpp", "remove_all(copies, ec)", "the transfer's own staging copy"),
    ("online/cloud/SaveSync.cpp", "remove_all(", "the save's own staged copy and backup: remove_all removes a link itself"),
]

# The bounded reader's unbounded sibling may still serve the game copy and the program's own small
# files; these callers read files no one outside plants.
ALLOWED += [
    ("platform/startup/Startup.cpp", "readDisk(path, bytes)", "the start-up's own request file, named by the caller"),
    ("platform/branding/Branding.cpp", "readDisk(", "the program's branding pictures beside it"),
    ("apple/coregraphics/Fonts.cpp", "readDisk(", "system fonts found by Fontconfig"),
    ("online/Achievements.cpp", "readDisk(", "the achievements' own record"),
]


TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip_comments(text):
    """Comments become blanks (lines kept); string literals stay, as a mode is one."""
    def blank(m):
        t = m.group(0)
        return t if t[0] in "\"'" else "\n" * t.count("\n")
    return TOKENS.sub(blank, text)


USED = set()


def allowed(rel, line):
    for index, (path, holds, _why) in enumerate(ALLOWED):
        if path == rel and holds in line:
            USED.add(index)
            return True
    return False


def check(src):
    problems = []
    for root, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".c", ".h", ".hpp", ".cc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if rel in MECHANISM or rel.startswith(OTHER_PROGRAMS):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            lines = text.split("\n")
            for kind, start, holds in RULES:
                for m in start.finditer(text):
                    end = text.find(";", m.start())
                    call = text[m.start():end if end >= 0 else len(text)]
                    if holds is not None and not holds.search(call):
                        continue
                    number = text.count("\n", 0, m.start()) + 1
                    line = lines[number - 1]
                    if line.lstrip().startswith("#") or allowed(rel, line):
                        continue
                    one = {WRITE: "writer", REMOVE: "remover", READ: "bounded reader"}.get(kind, "starter")
                    problems.append(f"src/{rel}:{number}: {kind} outside the one {one}: "
                                    f"{line.strip()}")
    problems = sorted(set(problems))
    # An exception that nothing needs any more goes, so the list stays short.
    for index, (path, holds, why) in enumerate(ALLOWED):
        if index not in USED:
            problems.append(f"src/{path}: allowed exception no longer used: {holds!r} ({why})")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--src", default=os.path.join(os.path.dirname(here), "src"))
    args = parser.parse_args()
    problems = check(args.src)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} file write(s), read(s) or child start(s) outside their one way; "
              "use port::files::writeAtomically, removeFile, readRegularDisk or port::platform::process::spawn, "
              "or give a reason in ALLOWED")
        return 1
    print("files check: every write, removal, whole read and child start goes its one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
