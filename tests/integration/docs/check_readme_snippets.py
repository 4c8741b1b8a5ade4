# SPDX-License-Identifier: MIT
"""Holds every code block of the README and of docs/ to a file that the tests build or run.

Usage: check_readme_snippets.py SOURCE_ROOT PATH... Each PATH is a Markdown file, or a
directory whose *.md files are all checked. Every fenced block must be one of:
  - right after a line "<!-- checked against FILE -->" (FILE a path under SOURCE_ROOT): each of
    its non-blank lines, stripped of leading and trailing spaces, is a line of FILE. A trailing
    comment (after a space: "# ...", "; ..." or "// ...") is not compared, on either side, so
    that a snippet may leave out a comment its file has, or explain a command in one.
  - a block whose info string is "text": a listing or output, not code.
Exits 1 on any other block, on a marker that no block follows, and when no block is checked.
"""
import os
import re
import sys

MARKER = re.compile(r"^<!-- checked against (\S+) -->$")
TRAILING_COMMENT = re.compile(r"\s+(#|;|//)(\s.*)?$")


def without_comment(line):
    return TRAILING_COMMENT.sub("", line)


def fenced_blocks(lines):
    """Yields (line number of the fence, info string, marked file or None, [(number, line)])."""
    index = 0
    while index < len(lines):
        fence = lines[index].strip()
        index += 1
        if not fence.startswith("```"):
            continue
        opening = index
        marker = MARKER.match(lines[opening - 2].strip()) if opening >= 2 else None
        block = []
        while index < len(lines) and not lines[index].strip().startswith("```"):
            block.append((index + 1, lines[index]))
            index += 1
        index += 1
        yield opening, fence[3:].strip(), marker.group(1) if marker else None, block


def markers_without_block(lines):
    for number, line in enumerate(lines, start=1):
        if MARKER.match(line.strip()) and (
                number >= len(lines) or not lines[number].strip().startswith("```")):
            yield number


def check_document(document, root, problems):
    """Appends the document's problems; returns how many blocks were checked against a file."""
    with open(document, encoding="utf-8") as file:
        lines = file.read().splitlines()
    for number in markers_without_block(lines):
        problems.append(f"{document}:{number}: no fenced block follows the marker")
    checked = 0
    for opening, info, name, block in fenced_blocks(lines):
        if name is None:
            if info != "text":
                problems.append(f"{document}:{opening}: a \"{info}\" block that no "
                                "\"<!-- checked against FILE -->\" marks (a listing is \"text\")")
            continue
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            problems.append(f"{document}:{opening - 1}: {name} does not exist")
            continue
        with open(path, encoding="utf-8") as file:
            known = {line.strip() for line in file.read().splitlines()}
        known |= {without_comment(line) for line in known}
        checked += 1
        for number, line in block:
            text = line.strip()
            if not text or text in known:
                continue
            if without_comment(text) in known:
                continue
            problems.append(f"{document}:{number}: not a line of {name}: {text}")
    return checked


def documents(paths):
    for path in paths:
        if os.path.isdir(path):
            yield from sorted(os.path.join(path, name) for name in os.listdir(path)
                              if name.endswith(".md"))
        else:
            yield path


def main():
    if len(sys.argv) < 3:
        print("usage: check_readme_snippets.py SOURCE_ROOT PATH...", file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = []
    checked = 0
    for document in documents(sys.argv[2:]):
        checked += check_document(document, root, problems)
    if checked == 0:
        problems.append("no block is marked \"<!-- checked against FILE -->\"")
    for problem in problems:
        print(problem)
    print(f"{checked} blocks checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
