#!/usr/bin/env python3
"""The file and child check against scratch copies of the real src/: the copy passes as it is, and
fails, naming the file and line, once a raw write, a whole-file read or a process start of any
kind, a removal outside the one remover or a folder made outside the one folder maker, is added to it; the same text in a comment passes, and an exception that nothing needs any
more fails."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_files.py")
SRC = os.path.join(os.path.dirname(HERE), "src")
TARGET = "platform/levels/LevelList.cpp"

# name, text appended to TARGET, what the report must say (None: the check passes)
ADDED = [
    ("as it is", "", None),
    ("fopen for writing", 'void a(const char* p) { std::FILE* f = std::fopen(p, "wb"); (void)f; }\n', "raw file write"),
    ("fopen to append", 'void a(const char* p) { std::fopen(p, "a"); }\n', "raw file write"),
    ("an output stream", "void a(const char* p) { std::ofstream out(p); }\n", "raw file write"),
    ("open creating, the flags on the next line",
     "int a(const char* p) {\n  return ::open(p,\n                O_WRONLY | O_CREAT, 0644);\n}\n", "raw file write"),
    ("openat truncating", "int a(int d, const char* p) { return ::openat(d, p, O_RDWR | O_TRUNC); }\n",
     "raw file write"),
    ("a rename into place", 'void a() { std::rename("x.part", "x"); }\n', "raw file write"),
    ("a temporary of its own", "void a(char* t) { ::mkstemp(t); }\n", "raw file write"),
    ("a whole read by stream", "void a(const char* p) { std::ifstream in(p); }\n", "whole-file read"),
    ("the unbounded reader", "void a(std::string& t) { port::files::readDisk(\"x\", t); }\n", "whole-file read"),
    ("fopen for reading", 'void a(const char* p) { std::fopen(p, "rb"); }\n', "whole-file read"),
    ("fork", "void a() { ::fork(); }\n", "process start"),
    ("exec", "void a(char** v) { ::execvp(v[0], v); }\n", "process start"),
    ("posix_spawn", "void a(pid_t* p, char** v) { posix_spawn(p, v[0], nullptr, nullptr, v, nullptr); }\n",
     "process start"),
    ("system", 'void a() { std::system("ls"); }\n', "process start"),
    ("popen", 'void a() { ::popen("ls", "r"); }\n', "process start"),
    ("open with its flags in a variable", "int a(const char* p, int f) { return ::open(p, f, 0644); }\n",
     "raw file write"),
    ("openat with its flags in a variable", "int a(int d, const char* p, int f) { return openat(d, p, f); }\n",
     "raw file write"),
    ("fopen with its mode in a variable", "void a(const char* p, const char* m) { std::fopen(p, m); }\n",
     "raw file write"),
    ("freopen for writing", 'void a(const char* p) { std::freopen(p, "w", stdout); }\n', "raw file write"),
    ("a link made without ::", "void a(const char* p) { symlinkat(p, 3, \"x\"); link(p, \"y\"); }\n",
     "raw file write"),
    ("exec through a pointer", "using Exec = int (*)(const char*, char* const*);\nExec run = &::execvp;\n",
     "process start"),
    ("exec of a descriptor", "void a(int fd, char** v) { ::fexecve(fd, v, v); }\n", "process start"),
    ("a raw clone", "void a() { ::syscall(SYS_clone, 0, 0); }\n", "process start"),
    ("a removal by remove", 'void a(const std::string& p) { std::remove(p.c_str()); }\n', "raw file removal"),
    ("a removal by unlink", "void a(const char* p) { ::unlink(p); unlinkat(3, p, 0); }\n", "raw file removal"),
    ("a removal by the file system library",
     "void a(const std::string& p) { std::error_code e; std::filesystem::remove_all(p, e); }\n", "raw file removal"),
    ("remove as an algorithm or a member", "void a(std::vector<int>& v, W* w) {\n"
     "  v.erase(std::remove(v.begin(), v.end(), 1), v.end());\n  w->remove(1);\n}\n", None),
    ("only in comments", '// std::fopen(p, "w"); ::fork();\n/* std::ofstream out(p);\n   ::execv(a, b); */\n', None),
    ("an open of a folder, which reads no file", "int a(const char* p) { return ::open(p, O_RDONLY | O_DIRECTORY); }\n", None),
    ("an open for reading, which may wait on a FIFO or read a device",
     "int a(const char* p) { return ::open(p, O_RDONLY | O_CLOEXEC); }\n", "whole-file read"),
    ("the file system library under an alias", "namespace sfs = std::filesystem;\n"
     "void a() { sfs::copy_file(\"a\", \"b\"); }\n", "raw file write"),
    ("a removal under an alias", "namespace sfs = std::filesystem;\nvoid a() { sfs::remove(\"a\"); }\n",
     "raw file removal"),
    ("the file system library brought in by using", "using std::filesystem::copy_file;\n"
     "void a() { copy_file(\"a\", \"b\"); }\n", "raw file write"),
    ("links, sizes and copies by the file system library", "void a() {\n"
     "  std::filesystem::create_symlink(\"a\", \"b\");\n  std::filesystem::resize_file(\"a\", 0);\n}\n",
     "raw file write"),
    ("wide and basic streams", "void a() { std::wofstream o(\"a\"); std::basic_ifstream<char> i(\"b\"); }\n",
     "raw file write"),
    ("a wide input stream", "void a() { std::wifstream i(\"b\"); }\n", "whole-file read"),
    ("a file buffer", "void a() { std::filebuf b; b.open(\"a\", std::ios::out); }\n", "raw file write"),
    ("a process start on a line an exception names for a file's work",
     "void a(const std::string& trash, std::error_code& error) { remove_all(trash, error); ::fork(); }\n", "process start"),
    ("a link( of the file's own, a shader program's", "unsigned link(const char* v, const char* f);\n"
     "unsigned a() { return link(\"v\", \"f\"); }\n", None),
    ("creat, truncate and link with no ::", "void a() { creat(\"a\", 0644); }\nint b() { return link(\"a\", \"b\"); }\n",
     "raw file write"),
    ("the 64-bit spellings", "void a() { fopen64(\"a\", \"w\"); open64(\"b\", O_WRONLY | O_CREAT, 0644); }\n",
     "raw file write"),
    ("open with a variable beside its constant flags",
     "int a(const char* p, int f) { return ::open(p, O_CLOEXEC | f, 0644); }\n", "raw file write"),
    ("a file mapped", "void* a(int fd, size_t n) { return mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0); }\n",
     "whole-file read"),
    ("an anonymous mapping", "void* a(size_t n) { return mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); }\n",
     None),
    ("a raw system call by its other name", "void a() { syscall(__NR_execve, 0, 0, 0); }\n", "process start"),
    ("a write by a raw system call", "void a() { syscall(SYS_renameat2, 3, \"a\", 3, \"b\", 0); }\n", "raw file write"),
    ("a write inside a macro", "#define OUT(p) std::ofstream out(p)\nvoid a() { OUT(\"a\"); }\n", "raw file write"),
    ("a start inside a macro", "#define START ::fork()\nvoid a() { START; }\n", "process start"),
    ("a shell's word expansion", "void a(wordexp_t* w) { wordexp(\"$(ls)\", w, 0); }\n", "process start"),
    ("GLib's starter", "void a() { g_spawn_command_line_async(\"ls\", nullptr); }\n", "process start"),
    ("a library writing by path", "void a(SDL_Surface* s) { SDL_RWFromFile(\"a\", \"wb\"); SDL_SaveBMP(s, \"b\"); }\n",
     "raw file write"),
    ("a library reading by path", "void a(AVFormatContext** f, const char* p) { avformat_open_input(f, p, nullptr, nullptr); }\n",
     "whole-file read"),
    ("a folder by mkdir", "void a(const char* p) { ::mkdir(p, 0755); }\n", "raw folder creation"),
    ("a folder by mkdirat with no ::", "void a(const char* p) { mkdirat(3, p, 0755); }\n", "raw folder creation"),
    ("folders by the file system library",
     'void a() { std::error_code e; std::filesystem::create_directories("a/b", e); }\n', "raw folder creation"),
    ("a folder under an alias", "namespace sfs = std::filesystem;\nvoid a() { sfs::create_directory(\"a\"); }\n",
     "raw folder creation"),
    ("a folder by GLib", 'void a() { g_mkdir_with_parents("a/b", 0755); }\n', "raw folder creation"),
    ("a temporary folder", "void a(char* t) { mkdtemp(t); }\n", "raw folder creation"),
    ("a folder by a raw system call", 'void a() { syscall(SYS_mkdirat, 3, "a", 0755); }\n', "raw folder creation"),
    ("mkdir taken as a function pointer",
     "static int (*const make)(const char*, mode_t) = mkdir;\nvoid a() { make(\"a\", 0755); }\n", "raw folder creation"),
    ("mkdirat taken by its address", "static auto const make = &::mkdirat;\n", "raw folder creation"),
    ("create_directories taken as a value",
     "static bool (*make)(const fs::path&) = fs::create_directories;\n", "raw folder creation"),
    ("a link opened by SDL", 'void a() { SDL_OpenURL("https://example.org/"); }\n', "process start"),
    ("a folder inside a macro", "#define MAKE(p) ::mkdir(p, 0755)\nvoid a() { MAKE(\"a\"); }\n", "raw folder creation"),
    ("the one folder maker, and a mkdir that is a member's",
     'void a(W* w, W& v) {\n  port::files::makeFolders("a", 0755);\n  port::files::makeNewFolder("b", 0700);\n'
     '  w->mkdir(1);\n  v.create_directories(2);\n}\n', None),
    ("a library reading through the caller's own reads", "void a(AVFormatContext** f) { avformat_open_input(f, nullptr, nullptr, nullptr); }\n",
     None),
]


def run(src):
    return subprocess.run([sys.executable, CHECKER, "--src", src], capture_output=True, text=True)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        src = os.path.join(scratch, "src")
        shutil.copytree(SRC, src, ignore=shutil.ignore_patterns("*.o", "*.a"))
        target = os.path.join(src, TARGET)
        with open(target) as f:
            original = f.read()
        for name, added, want in ADDED:
            with open(target, "w") as f:
                f.write(original + added)
            lines = original.count("\n") + 1
            r = run(src)
            if want is None:
                ok = r.returncode == 0
            else:
                ok = r.returncode == 1 and want in r.stdout and f"src/{TARGET}:" in r.stdout and any(
                    f"src/{TARGET}:{n}:" in r.stdout for n in range(lines, lines + added.count("\n") + 1))
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {r.returncode}\n{r.stdout}{r.stderr}")
            else:
                print(f"ok   {name}")
        with open(target, "w") as f:
            f.write(original)

        # An exception whose line has gone is reported, so the list never keeps dead entries.
        log = os.path.join(src, "platform/log/Log.cpp")
        with open(log) as f:
            text = f.read()
        with open(log, "w") as f:
            f.write(text.replace("rename(log.c_str(), prev.c_str())", "(void)prev"))
        r = run(src)
        if r.returncode == 1 and "allowed exception no longer used" in r.stdout:
            print("ok   a stale exception")
        else:
            failures += 1
            print(f"FAIL a stale exception: exit {r.returncode}\n{r.stdout}{r.stderr}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
