#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The licence line of every source file: "SPDX-License-Identifier: MIT" in a
comment among its first lines, written in the comment syntax of its kind.

  license-headers.py [--check] [ROOT]

Without --check, adds the line to each source file that lacks it (after a
first line that must stay first: "#!", "<!doctype", a man page's preprocessor
line). With --check, changes nothing and fails on each source file without
it, on one that names another licence, and on a file of a kind the rules
below do not know: say in RULES whether it is source, and in which syntax.
"""
import fnmatch
import os
import subprocess
import sys

IDENTIFIER = "SPDX-License-Identifier: MIT"
# How far down the line may sit: below a shebang, a doctype or a file's title.
SEARCHED_LINES = 5

# (pattern, comment syntax or None for a file that is not source), the first
# that matches a path wins; "*" also matches "/".
RULES = [
    # Data, documents and the baseline: no comment to put them in, or none wanted.
    ("LICENSE", None),
    ("*.md", None),
    ("*.json", None),
    ("*.png", None),
    ("abi/*", None),
    ("tests/captures/*.pcap", None),
    ("tests/captures/*.args", None),
    ("tests/captures/*.out", None),
    ("tests/captures/*.err", None),
    ("tests/captures/*.exit", None),
    ("tests/fuzz/dictionaries/*", None),
    ("tests/fuzz/regressions/*", None),
    ("tests/fuzz/seeds/*", None),
    ("packaging/windows/README.txt", None),
    ("*/py.typed", None),  # an empty marker: the package has type hints
    # The Debian packaging is data but for its makefile.
    ("packaging/debian/rules", "hash"),
    ("packaging/debian/*", None),
    # Tool settings and the CI runner's entry point.
    (".*", None),
    ("*/.*", None),
    # Source.
    ("*.c", "block"),
    ("*.h", "block"),
    ("*.h.in", "block"),
    ("*.rc.in", "block"),
    ("*.map", "block"),
    ("*.css", "block"),
    ("*.cpp", "line"),
    ("*.hpp", "line"),
    ("*.js", "line"),
    ("*.mjs", "line"),
    ("*.html", "html"),
    ("*.1.in", "roff"),
    ("*.1", "roff"),
    ("*CMakeLists.txt", "hash"),
    ("*.cmake", "hash"),
    ("*.cmake.in", "hash"),
    ("*.pc.in", "hash"),
    ("Makefile", "hash"),
    ("*/Makefile", "hash"),
    ("*.sh", "hash"),
    ("*.py", "hash"),
    ("*.py.in", "hash"),
    ("*.toml", "hash"),
    ("*.cfg", "hash"),
    ("*.rules", "hash"),
    ("*.def", "semicolon"),
]

COMMENTS = {
    "block": "/* {} */",
    "line": "// {}",
    "hash": "# {}",
    "html": "<!-- {} -->",
    "roff": '.\\" {}',
    "semicolon": "; {}",
}


def syntax_of(path):
    """(known, syntax): whether a rule covers the path, and its comment syntax (None: not source)."""
    for pattern, syntax in RULES:
        if fnmatch.fnmatchcase(path, pattern):
            return True, syntax
    return False, None


def tree_files(root):
    """The files of the tree: those git tracks or would, or, in an unpacked source tarball, every file outside
    the build folders."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                             text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        top = None
    if top and os.path.realpath(top) == os.path.realpath(root):
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                check=True, capture_output=True).stdout.decode().split("\0")
        return sorted(p for p in listed if p and os.path.isfile(os.path.join(root, p)))
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build")) and not (folder == root and d == "release")]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(found)


def stays_first(line, syntax):
    """Whether a first line must keep its place: the licence comment goes below it."""
    lowered = line.lower()
    return (line.startswith("#!") or (syntax == "html" and lowered.startswith("<!doctype"))
            or (syntax == "roff" and line.startswith("'\\\"")))


def identifier_line(lines):
    """The first of the searched lines that is a comment carrying an SPDX identifier, or None (one in a string
    or a document's text does not count)."""
    openers = tuple(syntax.split("{}")[0].strip() for syntax in COMMENTS.values())
    for line in lines[:SEARCHED_LINES]:
        if "SPDX-License-Identifier:" in line and line.lstrip().startswith(openers):
            return line
    return None


def with_identifier(text, syntax):
    lines = text.splitlines(keepends=True)
    comment = COMMENTS[syntax].format(IDENTIFIER) + "\n"
    at = 1 if lines and stays_first(lines[0], syntax) else 0
    if at == 1 and not lines[0].endswith("\n"):
        lines[0] += "\n"
    return "".join(lines[:at] + [comment] + lines[at:])


def main(argv):
    args = argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print("usage: license-headers.py [--check] [ROOT]", file=sys.stderr)
        return 2
    root = args[0] if args else "."
    try:
        files = tree_files(root)
    except (OSError, subprocess.CalledProcessError) as e:
        print(f"error: {root}: cannot list the tree's files: {e}", file=sys.stderr)
        return 2

    problems, added, sources = [], [], 0
    for path in files:
        known, syntax = syntax_of(path)
        if not known:
            problems.append(f"{path}: no rule says whether this kind of file is source "
                            "(add one to RULES in scripts/license-headers.py)")
            continue
        if syntax is None:
            continue
        sources += 1
        full = os.path.join(root, path)
        try:
            with open(full, encoding="utf-8", newline="") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            problems.append(f"{path}: cannot be read as text: {e}")
            continue
        found = identifier_line(text.splitlines())
        if found is not None:
            if IDENTIFIER not in found:
                problems.append(f"{path}: names another licence ({found.strip()}), not MIT")
            continue
        if check:
            problems.append(f"{path}: no \"{IDENTIFIER}\" in its first {SEARCHED_LINES} lines "
                            "(scripts/license-headers.py adds it)")
            continue
        with open(full, "w", encoding="utf-8", newline="") as f:
            f.write(with_identifier(text, syntax))
        added.append(path)

    for path in added:
        print(f"added: {path}")
    for line in problems:
        print(f"FAIL: {line}")
    if not problems:
        print(f"ok: {sources} source files carry {IDENTIFIER}" if check
              else f"ok: {len(added)} files given {IDENTIFIER}, {sources} source files in all")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
