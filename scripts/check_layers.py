#!/usr/bin/env python3
"""Checks the program's libraries against the layer graph that CMake declares.

From the sources it derives which library includes which (an #include that resolves to a file
under src/, however it is spelt, names the library that owns that file's folder), from the built
archives which library calls which (an undefined symbol of one archive defined by another, or a
weak definition of one archive that another defines strongly, via nm), and from the system
includes which packages a library uses. It fails when a library uses another library or a package that its
declaration does not name, names one that none of its sources use, or when the libraries form a
cycle. The declared graph is the file CMake writes at configure time (corvanta-layers.txt):

    <library> <archive> dirs=<a,b> deps=<x,y> packages=<p,q>

A folder belongs to the library naming the longest folder that holds it, as in CMake.
"""
import argparse
import os
import re
import subprocess
import sys

# System headers (by prefix) and the package each belongs to.
HEADER_PACKAGES = [
    ("SDL", "SDL2"), ("AL/", "OpenAL"), ("zlib.h", "ZLIB"), ("pthread.h", "Threads"),
    ("dlfcn.h", "DL"), ("libav", "FFmpeg"), ("libsw", "FFmpeg"), ("cairo", "Cairo"),
    ("ft2build.h", "FreeType"), ("freetype", "FreeType"), ("fontconfig/", "Fontconfig"),
    ("sodium", "Sodium"), ("stb_", "stb"), ("png.h", "PNG"), ("jpeglib.h", "JPEG"), ("jerror.h", "JPEG"), ("imgui", "imgui"),
    ("boost/", "Boost"), ("openssl/", "OpenSSL"), ("sqlite3.h", "SQLite"), ("webp/", "WebP"),
]
# The textual reading, used for the files no build has compiled and where no build is at hand; with
# a build, what the compiler read (its dependency lists) settles every translation unit.
INCLUDE = re.compile(r'^\s*(?:#|%:)\s*(?:include|include_next|import)\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".cpp", ".cc", ".cxx", ".c", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".inl", ".tcc")


class Library:
    """A library, or a program (archive "program") owning the named files straight under src/."""

    def __init__(self, line):
        fields = line.split()
        self.name, self.archive = fields[0], fields[1]
        self.program = self.archive == "program"
        values = dict(f.split("=", 1) for f in fields[2:])
        split = lambda k: [v for v in values.get(k, "").split(",") if v]
        self.dirs, self.files = split("dirs"), split("files")
        self.deps, self.packages = split("deps"), split("packages")


def read_graph(path):
    with open(path) as f:
        return [Library(l) for l in f if l.strip() and not l.startswith("#")]


def under(folder, d):
    return folder == d or folder.startswith(d + "/")


def owner(libs, rel):
    """The library whose folders hold src/<rel> (the longest matching folder), or None."""
    best, best_len = None, -1
    folder = os.path.dirname(rel)
    for lib in libs:
        if rel in lib.files:
            return lib
        for d in lib.dirs:
            if under(folder, d) and len(d) > best_len:
                best, best_len = lib, len(d)
    return best


def resolve(src, rel, kind, inc):
    """The file under src/ that src/<rel>'s #include of inc names, relative to src/, or None: a
    quoted include is looked for beside the including file first, then, as every include, under
    src/ (the one include folder of the program's own). Normalised, so that "../platform/x.h",
    <platform/x.h> and "game/../platform/x.h" all name platform/x.h."""
    root = os.path.realpath(src)
    bases = ([os.path.dirname(os.path.join(root, rel))] if kind == '"' else []) + [root]
    for base in bases:
        path = os.path.join(base, inc)
        if os.path.isfile(path):
            found = os.path.relpath(os.path.realpath(path), root)
            return None if found.startswith(os.pardir + os.sep) else found.replace(os.sep, "/")
    return None


def file_includes(src, rel, path):
    """[(line number, spelt include, resolved file under src/ or None, package or None)]."""
    found = []
    with open(path, encoding="utf-8-sig", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                kind, inc = m.groups()
                target = resolve(src, rel, kind, inc)
                package = None
                if target is None:
                    package = next((pkg for prefix, pkg in HEADER_PACKAGES if inc.startswith(prefix)), None)
                found.append((n, inc, target, package))
    return found


def source_files(src):
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                path = os.path.join(root, f)
                yield os.path.relpath(path, src), path


# Where the compiler finds the system packages' headers; a header's path below one of these is
# matched against HEADER_PACKAGES, its own name too (al.h under AL/, stb_image.h under stb/).
SYSTEM_ROOTS = ("/usr/include/x86_64-linux-gnu/", "/usr/include/", "/usr/local/include/")
# The C library's own headers read pthread.h and dlfcn.h for every translation unit: only an include
# spelt in the sources says a library uses these.
SPELT_ONLY = ("Threads", "DL")


def path_package(path):
    """The package a header the compiler read belongs to, from its path, or None."""
    if any(part.startswith("imgui") for part in path.split("/")[:-1]):
        return "imgui"
    rel = next((path[len(r):] for r in SYSTEM_ROOTS if path.startswith(r)), None)
    if rel is None:
        return None
    name = os.path.basename(rel)
    matches = lambda text, prefix: text == prefix if prefix.endswith(".h") else text.startswith(prefix)
    for text in (rel, name):
        pkg = next((pkg for prefix, pkg in HEADER_PACKAGES if pkg not in SPELT_ONLY and matches(text, prefix)), None)
        if pkg:
            return pkg
    return None


def dependency_lists(build):
    """[(source, [files read])], absolute paths, from what the build's compiler wrote: Ninja's deps
    log, or else the -MD .d files of another generator."""
    lists = []
    if os.path.exists(os.path.join(build, ".ninja_deps")):
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                             text=True).stdout
        current = None
        for line in out.splitlines():
            if not line.strip():
                current = None
            elif not line[0].isspace():
                current = []
                lists.append(current)
            elif current is not None:
                current.append(line.strip())
    else:
        for root, _, files in os.walk(build):
            for f in files:
                if f.endswith(".d"):
                    with open(os.path.join(root, f), errors="replace") as d:
                        text = d.read().replace("\\\n", " ")
                    if ":" in text:
                        lists.append(text.split(":", 1)[1].split())
    found = []
    for entry in lists:
        paths = [os.path.realpath(os.path.join(build, p)) for p in entry]
        if paths and os.path.isfile(paths[0]):
            found.append((paths[0], [p for p in paths[1:] if os.path.isfile(p)]))
    return found


def textual_closure(libs, src, rel, cache):
    """(files under src/ that src/<rel> reaches by the includes the textual reading finds, packages
    those includes name)."""
    files, packages, todo = set(), set(), [rel]
    while todo:
        f = todo.pop()
        if f in files:
            continue
        files.add(f)
        if f not in cache:
            cache[f] = file_includes(src, f, os.path.join(src, f))
        for _, _, target, package in cache[f]:
            if target:
                todo.append(target)
            if package:
                packages.add(package)
    return files, packages


def compiled_edges(libs, src, build, edges, packages, problems):
    """Adds the uses the compiler's own reading shows: a file under src/ or a package header that a
    translation unit read and that no include of the textual reading explains is used by the unit's
    library, whatever spelling, macro or include folder reached it."""
    lists = dependency_lists(build)
    if not lists:
        problems.append(f"{build} holds no dependency lists: build it first, or check with --no-symbols")
        return
    root = os.path.realpath(src)
    cache = {}
    for source, read in lists:
        rel = os.path.relpath(source, root)
        if rel.startswith(os.pardir + os.sep):
            continue
        rel = rel.replace(os.sep, "/")
        lib = owner(libs, rel)
        if lib is None:
            problems.append(f"src/{rel} is compiled but belongs to no library or program")
            continue
        spelt_files, spelt_packages = textual_closure(libs, src, rel, cache)
        for path in read:
            inner = os.path.relpath(path, root)
            if not inner.startswith(os.pardir + os.sep):
                inner = inner.replace(os.sep, "/")
                if inner in spelt_files:
                    continue
                target = owner(libs, inner)
                why = f"src/{rel} reads src/{inner} (the compiler's dependency list)"
                if target is None:
                    problems.append(f"{why}, which belongs to no library")
                elif target is not lib:
                    edges.setdefault((lib.name, target.name), why)
                continue
            package = path_package(path)
            if package and package not in spelt_packages:
                packages.setdefault(lib.name, {}).setdefault(package, f"src/{rel} reads {path}")


def header_reach(libs, src):
    """{(from, to)}: a source of one library includes, through the program's headers of others, a
    header of another (an inline function there may call it; only the archives can tell)."""
    includes = {}
    for rel, path in source_files(src):
        includes[rel] = [target for _, _, target, _ in file_includes(src, rel, path) if target]
    reach = set()
    for rel in includes:
        lib = owner(libs, rel)
        if lib is None:
            continue
        seen, todo = set(), [inc for inc in includes[rel] if owner(libs, inc) is not lib]
        while todo:
            inc = todo.pop()
            if inc in seen:
                continue
            seen.add(inc)
            target = owner(libs, inc)
            if target is not None and target is not lib:
                reach.add((lib.name, target.name))
            todo.extend(includes.get(inc, []))
    return reach


def include_edges(libs, src, problems):
    """{(from, to): 'file:line'} for includes between libraries; {library: {package: 'file:line'}}."""
    edges, packages = {}, {}
    for rel, path in source_files(src):
        lib = owner(libs, rel)
        if lib is None:
            if "/" in rel:
                problems.append(f"src/{rel} belongs to no library")
            continue
        for n, inc, target_file, package in file_includes(src, rel, path):
            where = f"src/{rel}:{n}"
            if package:
                packages.setdefault(lib.name, {}).setdefault(package, where)
            if target_file is None:
                continue
            target = owner(libs, target_file)
            shown = inc if inc == target_file else f"{inc} (src/{target_file})"
            if target is None:
                problems.append(f"{where} includes src/{target_file}, which belongs to no library")
            elif target is not lib:
                edges.setdefault((lib.name, target.name), f"{where} includes {shown}")
    return edges, packages


def archive_symbols(archive):
    """(strong, weak, undefined) external symbol names of a static library."""
    out = subprocess.run(["nm", "-g", "-P", archive], check=True, capture_output=True, text=True).stdout
    strong, weak, undefined = set(), set(), set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(":"):
            continue
        name, kind = parts[0], parts[1]
        if kind == "U":
            undefined.add(name)
        elif kind in ("W", "V"):
            weak.add(name)
        elif kind not in ("w", "v"):
            strong.add(name)
    return strong, weak, undefined - strong - weak


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


# Instances of the standard library's templates may be emitted weakly by any library that uses
# them; one library needing another's copy is no dependency between the two.
STANDARD = ("std::", "__gnu_cxx::", "typeinfo for std::", "typeinfo name for std::", "vtable for std::",
            "guard variable for std::")


def symbol_edges(libs, problems):
    """{(from, to): 'calls symbol'} for undefined symbols of one library defined by another, and
    {(from, to): 'defines weakly symbol'} for a weak definition that another library defines strongly."""
    symbols = {}
    for lib in libs:
        if lib.program:
            continue
        if not os.path.exists(lib.archive):
            problems.append(f"{lib.name}: {lib.archive} is not built")
            continue
        symbols[lib.name] = archive_symbols(lib.archive)
    definers = {}
    for name, (strong, weak, _) in symbols.items():
        for s in strong:
            definers.setdefault(s, []).append((name, False))
        for s in weak:
            definers.setdefault(s, []).append((name, True))
    candidates = []
    for name, (_, weak, undefined) in symbols.items():
        for s in sorted(undefined):
            for other, weak_only in definers.get(s, []):
                candidates.append((name, other, s, weak_only, "calls"))
        # A weak definition that another library defines strongly is a call up in disguise: the
        # program takes the other library's copy.
        for s in sorted(weak):
            for other, weak_only in definers.get(s, []):
                if other != name and not weak_only:
                    candidates.append((name, other, s, False, "defines weakly"))
    pretty = demangle(sorted({c[2] for c in candidates}))
    edges = {}
    for a, b, s, weak_only, how in candidates:
        shown = pretty.get(s, s)
        if weak_only and shown.startswith(STANDARD):
            continue
        edges.setdefault((a, b), f"{how} {shown}")
    return edges


def find_cycle(nodes, edges):
    """One cycle as a list of nodes, or None."""
    succ = {n: sorted({b for a, b in edges if a == n}) for n in nodes}
    state, stack = {}, []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in succ.get(n, []):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(nodes):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def reachable(libs, lib):
    """The libraries lib links, directly or through them, and their packages."""
    by_name = {l.name: l for l in libs}
    seen, todo = set(), list(lib.deps)
    while todo:
        d = todo.pop()
        if d not in seen and d in by_name:
            seen.add(d)
            todo.extend(by_name[d].deps)
    return seen, {p for d in seen for p in by_name[d].packages}


def check(libs, src, with_symbols=True, build=None):
    problems = []
    names = {l.name for l in libs}
    declared = {(l.name, d) for l in libs for d in l.deps}
    for a, b in sorted(declared):
        if b not in names:
            problems.append(f"{a} declares {b}, which is not one of the program's libraries")
    used, packages = include_edges(libs, src, problems)
    if build:
        compiled_edges(libs, src, build, used, packages, problems)
    # A program may use all that it links, through the libraries too; none of that is its own
    # dependency to be called unused.
    for prog in (l for l in libs if l.program):
        linked, linked_packages = reachable(libs, prog)
        for (a, b), why in sorted(used.items()):
            if a == prog.name and b not in linked:
                problems.append(f"{a} uses {b}, which it does not link: {why}")
        for pkg, where in sorted(packages.pop(prog.name, {}).items()):
            if pkg not in linked_packages:
                problems.append(f"{prog.name} uses the package {pkg}, which it does not link: {where}")
        used = {e: w for e, w in used.items() if e[0] != prog.name}
        declared = {e for e in declared if e[0] != prog.name}
    libs = [l for l in libs if not l.program]
    names = {l.name for l in libs}
    if with_symbols:
        for edge, why in symbol_edges(libs, problems).items():
            used.setdefault(edge, why)
    for (a, b), why in sorted(used.items()):
        if (a, b) not in declared:
            problems.append(f"{a} uses {b}, which its DEPS do not name: {why}")
    # Without the archives a library reached only through another's header may still be called
    # by an inline function there: not said to be unused.
    unused = declared - set(used)
    if not with_symbols:
        unused -= header_reach(libs, src)
    for a, b in sorted(unused):
        problems.append(f"{a} names {b} in DEPS, but none of its sources uses it")
    for lib in libs:
        have = packages.get(lib.name, {})
        for pkg, where in sorted(have.items()):
            if pkg not in lib.packages:
                problems.append(f"{lib.name} uses the package {pkg}, which its PACKAGES do not name: {where}")
        for pkg in lib.packages:
            if pkg not in have:
                problems.append(f"{lib.name} names the package {pkg}, but none of its sources includes it")
    cycle = find_cycle(names, declared | set(used))
    if cycle:
        problems.append("the libraries form a cycle: " + " -> ".join(cycle))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--graph", required=True, help="the declared graph CMake wrote (corvanta-layers.txt)")
    ap.add_argument("--src", required=True, help="the source root (src/)")
    ap.add_argument("--build", help="the build folder: what its compiler read (its dependency lists)"
                    " settles which file includes which")
    ap.add_argument("--no-symbols", action="store_true",
                    help="no archives: check the includes only (without --build, as the sources spell them)")
    args = ap.parse_args()
    libs = read_graph(args.graph)
    problems = check(libs, args.src, with_symbols=not args.no_symbols, build=args.build)
    for p in problems:
        print("check_layers: " + p, file=sys.stderr)
    if problems:
        return 1
    seen = "what the compiler read" if args.build else "the includes as spelt"
    print(f"check_layers: {len(libs)} libraries and programs, no cycle, every use declared ({seen})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
