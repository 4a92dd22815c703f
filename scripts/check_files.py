#!/usr/bin/env python3
"""The file and child check: every file the program writes goes through the one writer
(port::files::writeAtomically / writeNewFile: a unique temporary name, no link followed below the
player folder, synced; a log through port::files::openLog), every read of a whole outside file
through the one bounded reader (port::files::readRegularDisk), every removal of a file through port::files::removeFile (no link
followed below the player folder), every folder made through port::files::makeFolders /
makeNewFolder (made and entered without following a link below the player folder) and every child process through the one starter
(port::platform::process::spawn / spawnPiped, tied to its parent's life). It fails on a raw file
write, a raw folder creation, a whole-file read or a process start anywhere else under src/, but for the reasoned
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
    ("platform/capture/RunRecording.cpp", "std::fopen(", "a run's recording and trace, streams"),
    ("platform/capture/CaptureMedia.cpp", "std::fopen(", "the capture's sound track, a stream"),
    ("platform/skins/AutoRigFit.cpp", "std::fopen(", "the rigging's debug dump at the user's path"),
    # The user's own files at the user's own path.
    ("platform/screenshot/Screenshot.cpp", "O_WRONLY | O_CREAT | O_TRUNC",
     "a user's shot path written through what it names (a FIFO, a link), as asked"),
    ("platform/skins/GltfWriter.cpp", "std::ofstream", "a model exported to the path the user chose"),
    ("apple/uikittext/SavedPictures.cpp", "::link(", "a picture saved into the user's pictures folder"),
    ("online/Http.cpp", "O_NOFOLLOW", "a download streamed into the file the caller names, never through a link"),
    ("platform/launcher/LauncherWindow.cpp", "SDL_RWFromFile(path, \"wb\")", "the launcher's shot at the path a tester's OSTREL_LAUNCHER_SHOT names"),
    ("platform/launcher/ExitSync.cpp", "SDL_SaveBMP(surface, path)", "the cloud panel's shot at the path a tester's OSTREL_CLOUD_SHOT names"),
    ("editor/demo/Demos.cpp", "SDL_SaveBMP(surface, path)", "the editor demo's shot at the path a tester's OSTREL_EDITOR_SHOT names"),
    ("audio/OwnMusic.cpp", "avformat_open_input(&format, path.c_str()", "the player's own music, read as it plays from the folder they chose"),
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
    ("platform/levels/LevelList.cpp", "::renameat(from, name.c_str(), bin, trash.c_str())", "a level folder to the bin, both folders opened without links"),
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
    ("platform/update/Install.cpp", "::execve(target.c_str(), argv.data(), env.data())", "the installed program started in this one's place"),
    # Reads of files that are the program's or the game copy's own, through handles read in parts.
    ("platform/strings/StringTable.cpp", "std::fopen(path.c_str(), \"rb\")", "a strings file read in parts"),
    ("platform/capture/RecordingFile.cpp", "std::fopen(path, \"rb\")", "a recording read in parts"),
    ("platform/update/Signature.cpp", "std::fopen(path.c_str(), \"rb\")", "a release hashed in parts"),
    ("apple/uikittext/SavedPictures.cpp", "std::fopen(dirs.c_str(), \"r\")", "the user-dirs file, line by line"),
    ("platform/skins/GltfReader.cpp", "O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK",
     "a model's files inside its folder, regular only, up to their bound"),
    ("online/cloud/Manifest.cpp", "O_RDONLY | O_CLOEXEC | O_NONBLOCK", "a bucket's file hashed in pieces, regular only, up to its bound"),
    ("platform/settings/Settings.cpp", "O_RDONLY | O_NOFOLLOW | O_NONBLOCK", "the settings file opened to be locked, never read through it"),
    ("platform/settings/Settings.cpp", "O_RDWR | O_CREAT | O_NOFOLLOW", "the settings' lock file, never through a link"),
]

WRITE = "raw file write"
REMOVE = "raw file removal"
READ = "whole-file read"
FOLDER = "raw folder creation"
START = "process start"


class Lacks:
    """Holds when the call's text holds needs but not pattern: a mode or flags the check cannot
    read (a variable) may be a write."""

    def __init__(self, pattern, needs=r","):
        self.pattern = re.compile(pattern)
        self.needs = re.compile(needs)

    def search(self, call):
        return self.needs.search(call) is not None and self.pattern.search(call) is None


def arguments(call):
    """The call's arguments at its top level (the text from its name on), or None when cut."""
    start = call.find("(")
    args, depth, at = [], 0, start + 1
    for i in range(start, len(call)):
        c = call[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(call[at:i])
                return args
        elif c == "," and depth == 1:
            args.append(call[at:i])
            at = i + 1
    return None


class FlagsNotPlain:
    """Holds when an open's flags (open's second argument, openat's third) hold anything but O_
    constants: a variable or an expression may add O_CREAT or O_TRUNC the check cannot see."""

    def search(self, call):
        args = arguments(call)
        index = 2 if re.match(r"(?:::)?openat", call) else 1
        if args is None or len(args) <= index:
            return False
        names = re.findall(r"[A-Za-z_]\w*", args[index])
        return any(not n.startswith("O_") for n in names)


class ReadsAFile:
    """Holds when an open for reading only opens a file, not a folder or a mere path: what it reads
    (a FIFO that waits in open(), a device that never ends) is then its own affair."""

    def search(self, call):
        return (re.search(r"\bO_RDONLY\b", call) is not None and
                re.search(r"\bO_(?:DIRECTORY|PATH|CREAT|WRONLY|RDWR)\b", call) is None)


# link( with no "::" is the system's unless the file or a header it includes declares one of its own
# (a shader program's link).
BARE_LINK = re.compile(r"(?<![\w.>:])link\s*\(")
OWN_LINK = re.compile(r"\b(?!(?:return|co_return|else|case|throw|new|delete)\b)[A-Za-z_][\w:]*[\s*&]+link\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

OPEN = r"(?<![\w.])(?:::)?open(?:at)?(?:64)?\s*\("
# The file system library under any namespace name or alias (fs::, std::filesystem::, sfs::).
FS = r"(?<![\w.>])(?:\w+::)*"

# (kind, pattern at a call's start, pattern the call's text up to ";" must hold or None, words one of
# which every match holds: a file with none of them is not searched, as most have none)
RULES = [
    (WRITE, re.compile(r"\bf(?:re)?open(?:64)?\s*\("), re.compile(r'"[^"]*[wa+][^"]*"'), ('open',)),
    (WRITE, re.compile(r"\bf(?:re)?open(?:64)?\s*\("), Lacks(r'"[^"]*"'), ('open',)),
    (WRITE, re.compile(r"\b(?:std::)?(?:basic_|w)?o?fstream\b"), None, ('fstream',)),
    (WRITE, re.compile(r"\b(?:std::)?(?:basic_)?w?filebuf\b"), None, ('filebuf',)),
    (WRITE, re.compile(OPEN), re.compile(r"O_(?:CREAT|WRONLY|RDWR|TRUNC|APPEND)"), ('open',)),
    (WRITE, re.compile(r"(?<![\w.:>])(?:::)?open(?:at)?(?:64)?\s*\((?!\s*(?:const\b|std::|char\b|int\b|\)))"),
     Lacks(r"\bO_[A-Z]"), ('open',)),
    (WRITE, re.compile(r"(?<![\w.:>])(?:::)?open(?:at)?(?:64)?\s*\((?!\s*(?:const\b|std::|char\b|int\b|\)))"),
     FlagsNotPlain(), ('open',)),
    (READ, re.compile(OPEN), ReadsAFile(), ('open',)),
    (WRITE, re.compile(r"(?<![\w.])(?:::|std::)?rename(?:at2?)?\s*\("), None, ('rename',)),
    (WRITE, re.compile(FS + r"(?:copy_file|copy_symlink|create_(?:directory_)?symlink|create_hard_link|resize_file)\s*\("), None, ('copy_file', 'copy_symlink', 'create_', 'resize_file')),
    (WRITE, re.compile(r"\b(?:filesystem|\w*fs)::(?:rename|copy)\s*\("), None, ('::rename', '::copy')),
    (WRITE, re.compile(r"\busing\s+(?:namespace\s+)?(?:std::)?filesystem\s*(?:;|::)"), None, ('filesystem',)),
    (WRITE, re.compile(r"\bmk(?:o)?s?temps?(?:64)?\s*\("), None, ('temp',)),
    (WRITE, re.compile(r"(?<![\w.>:])(?:::)?(?:creat(?:64)?|truncate(?:64)?)\s*\("), None, ('creat', 'truncate')),
    (WRITE, re.compile(r"(?<![\w.])::link\s*\("), None, ('link',)),
    (WRITE, BARE_LINK, None, ('link',)),
    (WRITE, re.compile(r"(?<![\w.:>])(?:::)?(?:linkat|symlink|symlinkat)\s*\("), None, ('link',)),
    (WRITE, re.compile(r"\b(?:SYS|__NR)_(?:open(?:at2?)?|creat|rename(?:at2?)?|link(?:at)?|symlink(?:at)?|truncate|mmap)\b"), None, ('SYS_', '__NR_')),
    # Folders: a planted link at a folder's name would have the rest made wherever it names.
    (FOLDER, re.compile(r"(?<![\w.>:])(?:::)?mkdir(?:at)?\s*\("), None, ('mkdir',)),
    (FOLDER, re.compile(FS + r"create_director(?:y|ies)\s*\("), None, ('create_director',)),
    # The same taken as a value (a function pointer called later under another name).
    (FOLDER, re.compile(r"(?<![\w.>:])(?:::)?mkdir(?:at)?\b(?!\s*\()"), None, ('mkdir',)),
    (FOLDER, re.compile(FS + r"create_director(?:y|ies)\b(?!\s*\()"), None, ('create_director',)),
    (FOLDER, re.compile(r"\b(?:g_mkdir(?:_with_parents)?|mkdtemp|SDL_CreateDirectory)\s*\("), None,
     ('g_mkdir', 'mkdtemp', 'SDL_CreateDirectory')),
    (FOLDER, re.compile(r"\b(?:SYS|__NR)_mkdir(?:at)?\b"), None, ('SYS_', '__NR_')),
    # Libraries that open a file by its path.
    (WRITE, re.compile(r"\bSDL_RWFromFile\s*\("), re.compile(r'"[^"]*[wa+][^"]*"|,\s*[A-Za-z_]'), ('SDL_RWFromFile',)),
    (WRITE, re.compile(r"\bSDL_SaveBMP\s*\("), None, ('SDL_SaveBMP',)),
    (WRITE, re.compile(r"\b(?:avio_open2?|png_image_write_to_file|stbi_write_\w+)\s*\("), None, ('avio_open', 'png_image', 'stbi_write')),
    (READ, re.compile(r"\bSDL_RWFromFile\s*\("), re.compile(r'"r[b]*"'), ('SDL_RWFromFile',)),
    (READ, re.compile(r"\b(?:SDL_LoadBMP|SDL_LoadFile|FT_New_Face|stbi_load\w*|png_image_begin_read_from_file)\s*\("), None, ('SDL_Load', 'FT_New_Face', 'stbi_load', 'png_image')),
    (READ, re.compile(r"\bavformat_open_input\s*\("), Lacks(r"^[^,]*,\s*(?:nullptr|NULL|0)\s*,"), ('avformat_open_input',)),
    # remove( of a path (an algorithm's remove takes iterators; a member's is called on something).
    (REMOVE, re.compile(r"(?<![\w.>:])(?:::|std::)?remove\s*\("), re.compile(r"c_str\(\)"), ('remove',)),
    (REMOVE, re.compile(r"(?<![\w.>:])(?:::)?unlink(?:at)?\s*\("), None, ('unlink',)),
    (REMOVE, re.compile(r"\b(?:filesystem|\w*fs)::remove(?:_all)?\s*\("), None, ('remove',)),
    (REMOVE, re.compile(r"(?<![\w.>:])remove_all\s*\("), None, ('remove_all',)),
    (REMOVE, re.compile(r"\b(?:SYS|__NR)_(?:unlink(?:at)?|rmdir)\b"), None, ('SYS_', '__NR_')),
    (READ, re.compile(r"\b(?:std::)?(?:basic_|w)?ifstream\b"), None, ('ifstream',)),
    (READ, re.compile(r"\bistreambuf_iterator\b"), None, ('istreambuf_iterator',)),
    (READ, re.compile(r"\bfopen(?:64)?\s*\("), re.compile(r'"r[be]*"'), ('fopen',)),
    (READ, re.compile(r"(?<![\w.])(?:port::files::|files::)?readDisk\s*\("), None, ('readDisk',)),
    # A file mapped is read without the bound; an anonymous mapping reads no file.
    (READ, re.compile(r"(?<![\w.>:])(?:::)?mmap(?:64)?\s*\("), Lacks(r"\bMAP_ANON(?:YMOUS)?\b"), ('mmap',)),
    (START, re.compile(r"(?<![\w.])(?:::)?v?fork\s*\("), None, ('fork',)),
    # Named at all, not only called: a pointer to one starts a process as well.
    (START, re.compile(r"(?<![\w.])(?:::)?(?:exec(?:l|lp|le|v|vp|vpe|ve|veat)|fexecve)\b"), None, ('exec',)),
    (START, re.compile(r"\b(?:SYS|__NR)_(?:clone3?|v?fork|execve(?:at)?)\b"), None, ('SYS_', '__NR_')),
    (START, re.compile(r"\bposix_spawnp?\s*\("), None, ('posix_spawn',)),
    (START, re.compile(r"(?<![\w.])(?:::|std::)?(?:system|popen)\s*\("), None, ('system', 'popen')),
    (START, re.compile(r"(?<![\w.])(?:::)?clone3?\s*\("), None, ('clone',)),
    # A shell's command substitution, and GLib's starters.
    (START, re.compile(r"(?<![\w.])(?:::)?wordexp\s*\("), None, ('wordexp',)),
    (START, re.compile(r"\bg_spawn_\w+\s*\("), None, ('g_spawn_',)),
    # SDL's link opener forks xdg-open itself, with the environment as the program set it.
    (START, re.compile(r"\bSDL_OpenURL\s*\("), None, ('SDL_OpenURL',)),
]

# Removals outside port::files::removeFile: of the writer's own temporaries, in folders opened
# without links, or of paths that are not the player folder's.
ALLOWED += [
    ("runtime/file/File.cpp", "unlink(temp_.c_str())", "the game stream's own temporary, made by it"),
    ("apple/uikittext/SavedPictures.cpp", "::unlink(temp.c_str())", "the saved picture's own temporary in the user's pictures folder"),
    ("platform/settings/Settings.cpp", "unlink(path.c_str())", "the settings writer's own leftover temporaries"),
    ("net/Transport.cpp", "std::remove((path + \".1\").c_str())", "the network log turned over at the user's path"),
    ("net/LookFiles.cpp", "fs::remove(e.path, removed)", "the look cache trimmed: entries listed from its folder, a link removed itself"),
    ("platform/skins/SkinStore.cpp", "unlinkat(", "a skin folder emptied through folders opened without links"),
    ("platform/update/Update.cpp", "::unlink(probe.c_str())", "the writability probe in the program's folder, removed at once"),
    ("online/cloud/Plan.cpp", "remove_all(copies, ec)", "the transfer's own staging copy"),
    ("online/cloud/SaveSync.cpp", "remove_all(", "the save's own staged copy and backup: remove_all removes a link itself"),
    # The save's staged copy, made entry by entry in the staging folder's own descriptors.
    ("online/cloud/SaveSync.cpp", "::mkdirat(folder, name.c_str(), 0700)", "a folder of the save's staged copy, made in its folder's descriptor"),
    ("online/cloud/SaveSync.cpp", "::symlinkat(target.c_str(), folder", "a link of the save copied as a link, never gone through"),
    ("online/cloud/SaveSync.cpp", "::linkat(AT_FDCWD, from.c_str(), folder", "a save file hard-linked into the staged copy by descriptor"),
    ("online/cloud/SaveSync.cpp", "O_RDONLY | O_NOFOLLOW | O_NONBLOCK", "a save file streamed into its staged copy where no hard link can be made"),
    ("online/cloud/SaveSync.cpp", "O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW", "a save file's staged copy, made new in its folder's descriptor"),
    ("online/cloud/SaveSync.cpp", "::unlinkat(folder, name.c_str(), 0)", "a staged copy cut short, removed in its folder's descriptor"),
]

# The bounded reader's unbounded sibling may still serve the game copy and the program's own small
# files; these callers read files no one outside plants.
ALLOWED += [
    ("platform/startup/Startup.cpp", "readDisk(path, bytes)", "the start-up's own request file, named by the caller"),
    ("platform/branding/Branding.cpp", "readDisk(", "the program's branding pictures beside it"),
    ("apple/coregraphics/Fonts.cpp", "readDisk(", "system fonts found by Fontconfig"),
]


TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def strip_comments(text):
    """Comments become blanks (lines kept); string literals stay, as a mode is one."""
    def blank(m):
        t = m.group(0)
        return t if t[0] in "\"'" else "\n" * t.count("\n")
    return TOKENS.sub(blank, text)


USED = set()
PREPROCESSOR = re.compile(r"\s*#\s*(?!define\b)")


# An exception names file work (a write, a removal, a read) unless it is one of these: a line it
# names never hides a process start beside it, nor a starter's line a file's work.
STARTS_ALLOWED = {("platform/startup/Startup.cpp", "::execve(self.c_str(), args, env.data())"),
                  ("platform/update/Install.cpp", "::execve(target.c_str(), argv.data(), env.data())")}


def allowed(rel, line, kind):
    for index, (path, holds, _why) in enumerate(ALLOWED):
        if path == rel and holds in line and ((path, holds) in STARTS_ALLOWED) == (kind == START):
            USED.add(index)
            return True
    return False


HEADERS = {}


def declares_link(src, code, raw):
    """Whether the file's code or a header it includes (from src/) declares a link( of its own."""
    if "link" not in code:
        return False
    if OWN_LINK.search(code):
        return True
    for header in INCLUDE.findall(raw):
        path = os.path.join(src, header)
        if path not in HEADERS:
            HEADERS[path] = False
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    HEADERS[path] = OWN_LINK.search(strip_comments(f.read())) is not None
        if HEADERS[path]:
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
                raw = f.read()
            text = strip_comments(raw)
            lines = text.split("\n")
            own_link = declares_link(src, text, raw)
            for kind, start, holds, words in RULES:
                if start is BARE_LINK and own_link:
                    continue
                if not any(w in text for w in words):
                    continue
                for m in start.finditer(text):
                    end = text.find(";", m.start())
                    call = text[m.start():end if end >= 0 else len(text)]
                    if holds is not None and not holds.search(call):
                        continue
                    number = text.count("\n", 0, m.start()) + 1
                    line = lines[number - 1]
                    # A macro's body is code; an include or a condition names no call.
                    if PREPROCESSOR.match(line) or allowed(rel, line, kind):
                        continue
                    one = {WRITE: "writer", REMOVE: "remover", READ: "bounded reader", FOLDER: "folder maker"}.get(kind, "starter")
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
        print(f"{len(problems)} file write(s), folder(s), read(s) or child start(s) outside their one way; "
              "use port::files::writeAtomically, removeFile, makeFolders, readRegularDisk or port::platform::process::spawn, "
              "or give a reason in ALLOWED")
        return 1
    print("files check: every write, removal, folder, whole read and child start goes its one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
