#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The rules that keep the version of the project, its symbol versions and its
changelog telling the same story.

  symbol-versions.py check [ROOT]
      Every version node of the linker maps (*.map) against the project
      version (CMakeLists.txt) and the Debian symbols files
      (packaging/debian/*.symbols), and the project version against
      CHANGELOG.md:
        - no node is newer than the project version (DERVOUSB_0.3 needs 0.3.0);
        - each node is in a symbols file, with a minimum version at least the
          release that introduced it (DERVOUSB_0.2 needs 0.2.0 or later), and
          every node a symbols file names is in a map;
        - no release in CHANGELOG.md is newer than the project version, and
          entries under "Unreleased" need a version not yet released.

  symbol-versions.py frozen BASELINE.abi BUILT.abi [ROOT]
      Functions that the built library (an abidw dump) exports and the
      baseline does not, in a node the baseline already has and that a release
      in CHANGELOG.md has shipped: a program built against that release could
      ask for the node and miss the function, so a new function takes a new
      node.

Exit status 0 when every rule holds, 1 when one does not (each breach is
printed with what to change), 2 on bad usage or unreadable input.
"""
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

NODE = re.compile(r"^(?P<name>[A-Za-z][A-Za-z0-9]*)_(?P<version>[0-9]+(?:\.[0-9]+){0,2})$")
RELEASE_HEADING = re.compile(r"^## (?P<version>[0-9]+\.[0-9]+\.[0-9]+) \((?P<date>[0-9]{4}-[0-9]{2}-[0-9]{2})\)\s*$")


class InputError(Exception):
    """A file that cannot be read as what it should be."""


def version_tuple(text):
    """'0.2' -> (0, 2, 0): a node names the release that introduced it."""
    parts = [int(p) for p in text.split(".")]
    return tuple(parts + [0] * (3 - len(parts)))


def version_text(parts):
    return ".".join(str(p) for p in parts)


def read_text(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except (OSError, UnicodeDecodeError) as e:
        raise InputError(f"{path}: cannot be read: {e}") from e


def project_version(root):
    path = os.path.join(root, "CMakeLists.txt")
    match = re.search(r"^project\(Dervo VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )]", read_text(path), re.MULTILINE)
    if not match:
        raise InputError(f"{path}: no project(Dervo VERSION x.y.z ...)")
    return version_tuple(match.group(1))


def changelog(root):
    """(releases as [(version, date)] newest first, lines of entries under Unreleased)."""
    path = os.path.join(root, "CHANGELOG.md")
    releases, unreleased, section = [], [], None
    for line in read_text(path).splitlines():
        if line.startswith("## "):
            match = RELEASE_HEADING.match(line)
            if line.strip() == "## Unreleased":
                section = "unreleased"
            elif match:
                section = "release"
                releases.append((version_tuple(match.group("version")), match.group("date")))
            else:
                raise InputError(f"{path}: heading {line!r} is neither '## Unreleased' nor '## X.Y.Z (YYYY-MM-DD)'")
        elif section == "unreleased" and line.startswith("- "):
            unreleased.append(line)
    return releases, unreleased


def source_files(root, suffix):
    """The files of the tree (as git sees it, or every file outside build folders)."""
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                             text=True).stdout.strip()
        if os.path.realpath(top) == os.path.realpath(root):
            listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                    check=True, capture_output=True).stdout.decode().split("\0")
            return sorted(p for p in listed if p.endswith(suffix) and os.path.isfile(os.path.join(root, p)))
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
        found += [os.path.relpath(os.path.join(folder, f), root) for f in files if f.endswith(suffix)]
    return sorted(found)


def map_nodes(root, path):
    """The version nodes a linker version script defines, in order."""
    text = re.sub(r"/\*.*?\*/", " ", read_text(os.path.join(root, path)), flags=re.DOTALL)
    names = re.findall(r"(?:^|[};])\s*([A-Za-z_][A-Za-z0-9_.]*)\s*\{", text)
    if not names:
        raise InputError(f"{path}: no version node")
    return names


def symbols_nodes(root, path):
    """{node: minimum version} of a symbols file: its (symver)NODE lines and its SYMBOL@NODE lines (the
    lowest minimum of a node's symbols)."""
    nodes = {}
    for number, line in enumerate(read_text(os.path.join(root, path)).splitlines(), 1):
        if not line.startswith(" "):
            continue
        fields = line.split()
        if len(fields) < 2:
            raise InputError(f"{path}:{number}: {line.strip()!r} has no minimum version")
        name, minimum = fields[0], fields[1]
        tags = re.match(r"^\(([^)]*)\)(.*)$", name)
        if tags:
            name = tags.group(2)
            if "symver" in tags.group(1).split("|"):
                node = name
            else:
                node = name.rpartition("@")[2]
        else:
            node = name.rpartition("@")[2]
        if node in nodes and compare_debian(nodes[node], minimum) <= 0:
            continue
        nodes[node] = minimum
    return nodes


def compare_debian(a, b):
    """<0, 0, >0 as dpkg orders the versions a and b."""
    for relation, result in (("lt", -1), ("eq", 0)):
        if subprocess.run(["dpkg", "--compare-versions", a, relation, b]).returncode == 0:
            return result
    return 1


def report(breaches, holds):
    """Prints each breach, or what holds when there is none; the exit status."""
    for line in breaches:
        print(f"FAIL: {line}")
    if not breaches:
        print(f"ok: {holds}")
    return 1 if breaches else 0


def check(root):
    breaches, notes = [], []
    version = project_version(root)
    releases, unreleased = changelog(root)

    # The changelog and the version.
    if releases:
        newest, date = releases[0]
        if newest > version:
            breaches.append(f"CHANGELOG.md: release {version_text(newest)} ({date}) is newer than the project "
                            f"version {version_text(version)} in CMakeLists.txt")
        if unreleased and newest >= version:
            breaches.append(f"CHANGELOG.md: {len(unreleased)} entries under Unreleased, but the project version "
                            f"{version_text(version)} is already released ({version_text(newest)}, {date}): "
                            "set the version of the next release in CMakeLists.txt (or move them into that "
                            "release's section)")

    # Each map's nodes against the version.
    mapped = {}
    for path in source_files(root, ".map"):
        for node in map_nodes(root, path):
            match = NODE.match(node)
            if not match:
                breaches.append(f"{path}: node {node} does not end in the version that introduced it (NAME_X.Y)")
                continue
            if node in mapped:
                breaches.append(f"{path}: node {node} is defined in {mapped[node]} too")
                continue
            mapped[node] = path
            introduced = version_tuple(match.group("version"))
            if introduced > version:
                breaches.append(f"{path}: node {node} is newer than the project version {version_text(version)}: "
                                f"it ships in {version_text(introduced)}, so CMakeLists.txt says at least that")

    # The symbols files against the maps.
    declared = {}
    for path in source_files(root, ".symbols"):
        for node, minimum in symbols_nodes(root, path).items():
            declared[node] = (path, minimum)
            if node not in mapped:
                breaches.append(f"{path}: node {node} is in no linker map (*.map)")
    for node, path in mapped.items():
        introduced = version_text(version_tuple(NODE.match(node).group("version")))
        if node in declared:
            symbols, minimum = declared[node]
            if compare_debian(minimum, introduced) < 0:
                breaches.append(f"{symbols}: node {node} has minimum version {minimum}, older than {introduced}, "
                                f"the release that introduced it: a program using it would accept a library "
                                f"without it (write {introduced})")
            continue
        siblings = [n for n, p in mapped.items() if p == path and n in declared]
        if siblings:
            breaches.append(f"{declared[siblings[0]][0]}: node {node} of {path} is missing "
                            f"(add \" (symver){node} {introduced}\")")
        else:
            notes.append(f"note: {path} has no symbols file; only its nodes' versions were checked")

    for line in notes:
        print(line)
    return report(breaches, f"version {version_text(version)}, {len(mapped)} version nodes, "
                            f"{len(declared)} in symbols files")


def exported_functions(path):
    """{name: version node} of an abidw dump's defined ELF symbols."""
    try:
        tree = ElementTree.parse(path)
    except (OSError, ElementTree.ParseError) as e:
        raise InputError(f"{path}: cannot be read as an ABI dump: {e}") from e
    functions = {}
    for symbol in tree.iter("elf-symbol"):
        if symbol.get("is-defined") == "yes" and symbol.get("name"):
            functions[symbol.get("name")] = symbol.get("version", "")
    return functions


def frozen(baseline_path, built_path, root):
    baseline = exported_functions(baseline_path)
    built = exported_functions(built_path)
    releases, _ = changelog(root)
    released = releases[0][0] if releases else None
    baseline_nodes = set(baseline.values())
    breaches = []
    for name, node in sorted(built.items()):
        if name in baseline or node not in baseline_nodes:
            continue
        match = NODE.match(node)
        if match and released is not None and version_tuple(match.group("version")) <= released:
            breaches.append(f"{name} is new since {baseline_path} but sits in {node}, which the baseline already "
                            f"has and release {version_text(released)} shipped: give it a node of its own that "
                            f"inherits the last one (and the version of the next release)")
    return report(breaches, f"{os.path.basename(built_path)}: no function added to a released version node")


def main(argv):
    try:
        if len(argv) in (2, 3) and argv[1] == "check":
            return check(argv[2] if len(argv) == 3 else ".")
        if len(argv) in (4, 5) and argv[1] == "frozen":
            return frozen(argv[2], argv[3], argv[4] if len(argv) == 5 else ".")
    except InputError as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    print("usage: symbol-versions.py check [ROOT] | frozen BASELINE.abi BUILT.abi [ROOT]", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
