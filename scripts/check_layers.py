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
    ("boost/", "Boost"), ("openssl/", "OpenSSL"), ("sqlite3.h", "SQLite"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".cpp", ".c", ".h", ".hpp", ".inc")


class Library:
    def __init__(self, line):
        fields = line.split()
        self.name, self.archive = fields[0], fields[1]
        values = dict(f.split("=", 1) for f in fields[2:])
        split = lambda k: [v for v in values.get(k, "").split(",") if v]
        self.dirs = split("dirs")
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
    with open(path, errors="replace") as f:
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


def check(libs, src, with_symbols=True):
    problems = []
    names = {l.name for l in libs}
    declared = {(l.name, d) for l in libs for d in l.deps}
    for a, b in sorted(declared):
        if b not in names:
            problems.append(f"{a} declares {b}, which is not one of the program's libraries")
    used, packages = include_edges(libs, src, problems)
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
    ap.add_argument("--no-symbols", action="store_true", help="check the includes only (no build needed)")
    args = ap.parse_args()
    libs = read_graph(args.graph)
    problems = check(libs, args.src, with_symbols=not args.no_symbols)
    for p in problems:
        print("check_layers: " + p, file=sys.stderr)
    if problems:
        return 1
    print(f"check_layers: {len(libs)} libraries, no cycle, every use declared")
    return 0


if __name__ == "__main__":
    sys.exit(main())
