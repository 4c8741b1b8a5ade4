# SPDX-License-Identifier: MIT
"""Holds the README's host snippets to the hosts that run them.

Usage: check_readme_snippets.py README SOURCE_ROOT. A fenced block right after a line
"<!-- checked against FILE -->" passes when each of its non-blank lines, stripped of leading and
trailing spaces, is a line of FILE (a path under SOURCE_ROOT). Exits 1 on any other block, and
when the README marks no block at all.
"""
import os
import re
import sys

MARKER = re.compile(r"^<!-- checked against (\S+) -->$")


def marked_blocks(readme_lines):
    """Yields (line number of the marker, file, [(line number, line), ...]) for each marked block."""
    index = 0
    while index < len(readme_lines):
        match = MARKER.match(readme_lines[index].strip())
        index += 1
        if not match:
            continue
        marker_line = index
        if index >= len(readme_lines) or not readme_lines[index].startswith("```"):
            yield marker_line, match.group(1), None
            continue
        index += 1
        block = []
        while index < len(readme_lines) and not readme_lines[index].startswith("```"):
            block.append((index + 1, readme_lines[index]))
            index += 1
        index += 1
        yield marker_line, match.group(1), block


def main():
    if len(sys.argv) != 3:
        print("usage: check_readme_snippets.py README SOURCE_ROOT", file=sys.stderr)
        return 2
    readme, root = sys.argv[1], sys.argv[2]
    with open(readme, encoding="utf-8") as file:
        readme_lines = file.read().splitlines()
    problems = []
    blocks = 0
    for marker_line, name, block in marked_blocks(readme_lines):
        if block is None:
            problems.append(f"{readme}:{marker_line}: no fenced block follows the marker")
            continue
        path = os.path.join(root, name)
        if not os.path.isfile(path):
            problems.append(f"{readme}:{marker_line}: {name} does not exist")
            continue
        with open(path, encoding="utf-8") as file:
            host_lines = {line.strip() for line in file.read().splitlines()}
        blocks += 1
        for number, line in block:
            if line.strip() and line.strip() not in host_lines:
                problems.append(f"{readme}:{number}: not a line of {name}: {line.strip()}")
    if blocks == 0:
        problems.append(f"{readme}: no block is marked \"<!-- checked against FILE -->\"")
    for problem in problems:
        print(problem)
    print(f"{blocks} snippets checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
