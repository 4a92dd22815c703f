#!/usr/bin/env python3
"""The layer check against a small two-layer tree built here: it passes the clean tree and fails
each kind of fault, above all a back edge from the lower layer to the upper one, whether it shows
as an include (however it is spelt, or reached only by what the compiler read: a macro, a comment
or a line break inside the directive, a header of any ending, a package header through an include
folder, a program's own source) or only as a symbol (a function declared locally and defined above,
or a weak default that the upper layer defines strongly)."""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")

CLEAN = {
    "low/core/Core.h": "#pragma once\nint lowValue();\n",
    "low/core/Core.cpp": '#include "low/core/Core.h"\n#include <zlib.h>\nint lowValue() { return 1; }\n',
    "high/shell/Shell.h": "#pragma once\nint highValue();\n",
    "high/shell/Shell.cpp": '#include "high/shell/Shell.h"\n#include "low/core/Core.h"\n'
                            "int highValue() { return lowValue() + 1; }\n",
}
GRAPH = {"low": ("low", "", "ZLIB"), "high": ("high", "low", "")}  # dirs, deps, packages


# A program on top, compiled from a source straight under src/, linking the upper layer.
PROGRAM = ("main.cpp", "high")
# Compiler flags by library, as the build gives a library its packages' include folders.
FLAGS = {"high": ["-isystem", "/usr/include/AL"]}


def compile_one(src, rel, obj, flags):
    subprocess.run(["c++", "-std=c++20", "-w", "-c", "-I", src, *flags, os.path.join(src, rel), "-o", obj,
                    "-MD", "-MF", obj + ".d"], check=True)


def build(root, files, graph, flags=(), with_build=True):
    src = os.path.join(root, "src")
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write(text)
    lines = []
    for name, (dirs, deps, packages) in graph.items():
        objs = []
        for rel in files:
            if rel.startswith(dirs + "/") and rel.endswith(".cpp"):
                obj = os.path.join(root, rel.replace("/", "_") + ".o")
                compile_one(src, rel, obj, FLAGS.get(name, []))
                objs.append(obj)
        archive = os.path.join(root, f"lib{name}.a")
        subprocess.run(["ar", "rcs", archive] + objs, check=True)
        lines.append(f"{name} {archive} dirs={dirs} deps={deps} packages={packages}")
    program, links = PROGRAM
    if program in files:
        compile_one(src, program, os.path.join(root, "main.o"), [])
        lines.append(f"prog program files={program} deps={links} packages=")
    with open(os.path.join(root, "graph.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    build_flags = ["--build", root] if with_build else []
    return subprocess.run([sys.executable, CHECKER, "--graph", os.path.join(root, "graph.txt"), "--src", src,
                           *build_flags, *flags], capture_output=True, text=True)


def changed(files=None, graph=None):
    f, g = dict(CLEAN), dict(GRAPH)
    f.update(files or {})
    g.update(graph or {})
    return f, g


# name, files, graph, what the report must say (None: the check passes)
CASES = [
    ("clean tree", *changed(), None),
    ("back edge by include",
     *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + '#include "high/shell/Shell.h"\n'}),
     "low uses high, which its DEPS do not name: src/low/core/Core.cpp:4 includes high/shell/Shell.h"),
    *[(f"back edge by include spelt {spelt}",
       *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + f"#include {spelt}\n"}),
       f"low uses high, which its DEPS do not name: src/low/core/Core.cpp:4 includes {spelt[1:-1]}")
      for spelt in ("<high/shell/Shell.h>", '"../../high/shell/Shell.h"', '"low/../high/shell/Shell.h"')],
    # Spellings only the compiler's own reading settles: each compiles and reaches the header.
    *[(f"back edge by include {how}",
       *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + text}),
       "low uses high, which its DEPS do not name: src/low/core/Core.cpp")
      for how, text in (
          ("spelt with the digraph %:", '%:include "high/shell/Shell.h"\n'),
          ("through a macro", '#define UPPER "high/shell/Shell.h"\n#include UPPER\n'),
          ("with a comment before the name", '#include /* upper */ "high/shell/Shell.h"\n'),
          ("split by a line continuation", '#include \\\n"high/shell/Shell.h"\n'),
          ("spelt #import", '#import "high/shell/Shell.h"\n'))],
    ("back edge by include after a byte-order mark",
     *changed({"low/core/Core.cpp": "\ufeff" + '#include "high/shell/Shell.h"\n' + CLEAN["low/core/Core.cpp"]}),
     "low uses high, which its DEPS do not name: src/low/core/Core.cpp"),
    *[(f"back edge by include in a header ending {ext}",
       *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + f'#include "low/core/Detail{ext}"\n',
                 f"low/core/Detail{ext}": '#pragma once\n#include "high/shell/Shell.h"\n'}),
       "low uses high, which its DEPS do not name: src/low/core/")
      for ext in (".ipp", ".inl", ".tcc", ".hh", ".hxx")],
    ("a package header reached through an include folder",
     *changed({"high/shell/Shell.cpp": CLEAN["high/shell/Shell.cpp"] + "#include <al.h>\n"}),
     "high uses the package OpenAL, which its PACKAGES do not name: src/high/shell/Shell.cpp reads "),
    ("a program using what it links", *changed({"main.cpp": '#include "high/shell/Shell.h"\nint main() {}\n'}),
     None),
    ("a program using a library it does not link",
     *changed({"main.cpp": '#define TOP "top/app/App.h"\n#include TOP\nint main() {}\n',
               "top/app/App.h": "#pragma once\n"}, {"top": ("top", "", "")}),
     "prog uses top, which it does not link: src/main.cpp reads src/top/app/App.h"),
    ("a header beside the file, spelt short",
     *changed({"low/core/Core.cpp": '#include "Core.h"\n#include <zlib.h>\nint lowValue() { return 1; }\n'}),
     None),
    ("back edge by symbol only",
     *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"].replace(
         "return 1;", "return 1; }\nextern \"C\" void hook_defined_above();\nvoid callUp() { hook_defined_above();")
         , "high/shell/Hook.cpp": 'extern "C" void hook_defined_above() {}\n'}),
     "low uses high, which its DEPS do not name: calls hook_defined_above"),
    ("back edge by a weak default defined above",
     *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"].replace(
         "return 1;", "return weak_hook(); }\nextern \"C\" __attribute__((weak)) int weak_hook() { return 1;")
         .replace("int lowValue()", "extern \"C\" int weak_hook();\nint lowValue()", 1),
         "high/shell/Hook.cpp": 'extern "C" int weak_hook() { return 2; }\n'}),
     "low uses high, which its DEPS do not name: defines weakly weak_hook"),
    ("back edge declared",
     *changed({"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + '#include "high/shell/Shell.h"\n'},
              {"low": ("low", "high", "ZLIB")}),
     "the libraries form a cycle: "),
    ("use not declared", *changed(graph={"high": ("high", "", "")}),
     "high uses low, which its DEPS do not name"),
    ("declared but unused", *changed(graph={"low": ("low", "high", "ZLIB")}),
     "low names high in DEPS, but none of its sources uses it"),
    ("package not declared", *changed(graph={"low": ("low", "", "")}),
     "low uses the package ZLIB, which its PACKAGES do not name"),
    ("package declared but unused", *changed(graph={"high": ("high", "low", "SDL2")}),
     "high names the package SDL2, but none of its sources includes it"),
]


# A third library calling the lowest through an inline function of the middle one's header: the
# archives show the call, and the includes alone must not call that dependency unused.
THROUGH_HEADER = dict(CLEAN)
THROUGH_HEADER.update({
    "high/shell/Shell.h": '#pragma once\n#include "low/core/Core.h"\nint highValue();\n'
                          "inline int viaHigh() { return lowValue() * 2; }\n",
    "top/app/App.cpp": '#include "high/shell/Shell.h"\nint appValue() { return highValue() + viaHigh(); }\n',
})
THROUGH_GRAPH = dict(GRAPH, top=("top", "high,low", ""))
MACRO_UP = dict(CLEAN, **{"low/core/Core.cpp": CLEAN["low/core/Core.cpp"] + '#define UP "high/shell/Shell.h"\n#include UP\n'})
# name, flags, files, graph, what the report must say (None: the check passes); "--no-build" leaves
# out the build folder, so the check reads the includes as spelt.
FLAGGED_CASES = [
    ("a use through another library's inline function", (), THROUGH_HEADER, THROUGH_GRAPH, None),
    ("the same with the includes alone", ("--no-symbols", "--no-build"), THROUGH_HEADER, THROUGH_GRAPH, None),
    ("a use the includes cannot reach is still unused", ("--no-symbols", "--no-build"), CLEAN,
     dict(GRAPH, low=("low", "high", "ZLIB")), "low names high in DEPS, but none of its sources uses it"),
    ("without the archives the compiler's reading still holds", ("--no-symbols",), MACRO_UP, GRAPH,
     "low uses high, which its DEPS do not name: src/low/core/Core.cpp reads src/high/shell/Shell.h"),
    ("without a build the includes are read as spelt", ("--no-symbols", "--no-build"), MACRO_UP, GRAPH, None),
]


def run_case(case):
    name, flags, files, graph, expected = case
    root = tempfile.mkdtemp(prefix="corvanta-layers-")
    try:
        r = build(root, files, graph, [f for f in flags if f != "--no-build"], "--no-build" not in flags)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    ok = r.returncode == 0 if expected is None else (r.returncode == 1 and expected in r.stderr)
    report = f"{'ok  ' if ok else 'FAIL'} {name}"
    if not ok:
        report += f"\n  expected: {expected or 'a pass'}\n  exit {r.returncode}\n{r.stdout}{r.stderr}"
    return ok, report


def main():
    cases = [(name, (), files, graph, expected) for name, files, graph, expected in CASES] + FLAGGED_CASES
    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(run_case, cases))
    for _, report in results:
        print(report)
    return 0 if all(ok for ok, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
