#!/usr/bin/env python3
"""Every relative link and picture in the project's Markdown files names a
file that exists, and every #anchor a heading of that file (as GitHub makes
anchors of headings).

    python3 tests/check-doc-links.py [source folder]
"""
import os
import re
import subprocess
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
try:
    files = subprocess.run(['git', '-C', root, 'ls-files', '-co', '--exclude-standard', '*.md'],
                           check=True, capture_output=True, text=True).stdout.splitlines()
except (OSError, subprocess.CalledProcessError):  # a source tree without git
    files = [os.path.relpath(os.path.join(d, f), root) for d, dirs, names in os.walk(root)
             if not os.path.relpath(d, root).startswith(('build', '.git'))
             for f in names if f.endswith('.md')]

link = re.compile(r'!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+"[^"]*")?\)')


def prose(path):
    """The file's lines outside fenced code, inline code taken out."""
    fenced = False
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith('```'):
                fenced = not fenced
                continue
            if not fenced:
                yield number, re.sub(r'`[^`]*`', '', line)


def anchors(path):
    found = set()
    for _, line in prose(path):
        m = re.match(r'#{1,6}\s+(.*?)\s*#*\s*$', line)
        if m:
            slug = re.sub(r'[^\w\- ]', '', m.group(1).lower()).replace(' ', '-')
            n = 0
            while (slug if n == 0 else f'{slug}-{n}') in found:
                n += 1
            found.add(slug if n == 0 else f'{slug}-{n}')
    return found


failed = 0
for name in files:
    path = os.path.join(root, name)
    if not os.path.isfile(path):
        continue
    for number, line in prose(path):
        for target in link.findall(line):
            if re.match(r'[a-z][a-z0-9+.-]*:', target):
                continue
            file_part, _, fragment = target.partition('#')
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(dest):
                print(f'{name}:{number}: {target}: no such file')
                failed += 1
            elif fragment and dest.endswith('.md') and fragment not in anchors(dest):
                print(f'{name}:{number}: {target}: no such heading')
                failed += 1
print(f'{len(files)} files checked, {failed} broken links')
sys.exit(1 if failed else 0)
