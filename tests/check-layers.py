#!/usr/bin/env python3
"""Includes run one way only, from the window down to the platform code.

The folders of source/ stand on floors:

  platform <- settings <- logview, run <- monitor <- plot, cluster, sweep
           <- runs <- batch <- app

and a file may include its own folder's headers and those of any folder on a
lower floor, never one on its own floor or above. Within a folder, no two
units (a header and its source file: Name.h and Name.cpp) include each other,
directly or around a ring. The libraries the folders' CMakeLists.txt make
link, in the same way, only the libraries of their own folder and of lower
floors.

Includes are read from the #include "..." lines; a name is found as the
compiler finds it: beside the file, under source/ ("platform/plainfile.h"),
else in whichever folder of source/ holds a file of that name. Generated
headers (ui_*.h, *.moc) and the toolkit's are not ours and are left out.
Prints every include that runs the wrong way and every ring, and fails if
there is one.

  check-layers.py <project folder>
"""

import re
import sys
from pathlib import Path

# Each folder's floor; a folder includes only those on lower floors.
FLOORS = {
    'platform': 0,
    'settings': 1,
    'logview': 2, 'run': 2,
    'monitor': 3,
    'plot': 4, 'cluster': 4, 'sweep': 4,
    'runs': 5,
    'batch': 6,
    'app': 7,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
COMMAND = re.compile(r'\b(add_library|target_link_libraries)\s*\(([^)]*)\)', re.S)


def link_problems(root):
    """Libraries of a folder that link one of a folder on the same floor or above."""
    folder_of, links = {}, []
    for listing in sorted(root.glob('*/CMakeLists.txt')):
        folder = listing.parent.name
        text = re.sub(r'#.*', '', listing.read_text(encoding='utf-8'))
        for command, arguments in COMMAND.findall(text):
            words = arguments.split()
            if not words:
                continue
            if command == 'add_library':
                folder_of[words[0]] = folder
            else:
                links.extend((listing, words[0], word) for word in words[1:])
    problems = []
    for listing, library, linked in links:
        here, there = folder_of.get(library), folder_of.get(linked)
        if here is None or there is None or here == there or here not in FLOORS or there not in FLOORS:
            continue
        if FLOORS[there] >= FLOORS[here]:
            problems.append(f'{listing.relative_to(root.parent)}: {library} ({here}/, floor {FLOORS[here]}) links '
                            f'{linked} ({there}/, floor {FLOORS[there]})')
    return problems


def rings(edges):
    """The strongly connected parts of more than one node (Tarjan's), each sorted."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for there in sorted(edges.get(node, ())):
            if there not in index:
                visit(there)
                low[node] = min(low[node], low[there])
            elif there in on_stack:
                low[node] = min(low[node], index[there])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    project = Path(sys.argv[1]).resolve()
    root = project / 'source'
    files = sorted(p for p in root.rglob('*') if p.suffix in ('.h', '.cpp') and p.is_file())
    if not files:
        print(f'no source files under {root}', file=sys.stderr)
        return 2

    def folder_of(path):
        return path.relative_to(root).parts[0]

    def unit_of(path):
        return str(path.relative_to(root).with_suffix(''))

    holders = {}
    for path in files:
        holders.setdefault(path.name, []).append(path)

    problems = []
    folder_edges = {}  # folder -> {folder it includes: the first such include}
    unit_edges = {}    # unit -> {unit it includes: the first such include}
    for path in files:
        here = folder_of(path)
        if here not in FLOORS:
            problems.append(f'{path.relative_to(project)}: the folder {here}/ has no floor in {Path(__file__).name}')
            continue
        for number, line in enumerate(path.read_text(encoding='utf-8', errors='replace').splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            where = f'{path.relative_to(project)}:{number}: #include "{name}"'
            beside = (path.parent / name).resolve()
            if beside.is_file():
                if root not in beside.parents:
                    continue  # not in source/
                target = beside
            elif (root / name).is_file():
                target = (root / name).resolve()
            elif len(holders.get(name, [])) == 1:
                target = holders[name][0]
            elif name in holders:
                problems.append(f'{where}: could be any of ' + ', '.join(str(p.relative_to(project)) for p in holders[name]))
                continue
            else:
                continue  # generated, or not ours
            there = folder_of(target)
            if there != here:
                folder_edges.setdefault(here, {}).setdefault(there, where)
                if there not in FLOORS:
                    problems.append(f'{where}: the folder {there}/ has no floor')
                elif FLOORS[there] >= FLOORS[here]:
                    problems.append(f'{where}: {here}/ (floor {FLOORS[here]}) includes {there}/ (floor {FLOORS[there]})')
            if unit_of(target) != unit_of(path):
                unit_edges.setdefault(unit_of(path), {}).setdefault(unit_of(target), where)

    for kind, edges in (('folders', folder_edges), ('units', unit_edges)):
        for ring in rings(edges):
            members = set(ring)
            steps = [where for a in ring for b, where in sorted(edges.get(a, {}).items()) if b in members]
            problems.append(f'{kind} that include each other: ' + ', '.join(ring) + '\n    ' + '\n    '.join(steps))

    problems += link_problems(root)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f'{len(files)} files: every include and every link runs downwards, and no two units include each other')
    return 0


if __name__ == '__main__':
    sys.exit(main())
