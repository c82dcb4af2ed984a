#!/usr/bin/env bash
# The program's version resource (what Explorer shows in the file's details)
# gives the project's version, as numbers and as text.
#   check-version.sh <program.exe> <version>
set -euo pipefail
resource=$(mktemp)
trap 'rm -f "$resource"' EXIT
wrestool -x --raw --type=16 "$1" >"$resource"
python3 - "$resource" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
version = sys.argv[2]
failed = False
def check(what, ok):
    global failed
    print(("ok: " if ok else "FAIL: ") + what)
    failed |= not ok
# VS_FIXEDFILEINFO: its signature, then file and product versions as 16-bit parts.
fixed = data.find(struct.pack('<I', 0xFEEF04BD))
check('fixed file information present', fixed >= 0)
if fixed >= 0:
    fms, fls, pms, pls = struct.unpack_from('<4I', data, fixed + 8)
    parts = [int(p) for p in version.split('.')] + [0]
    expected = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    check('file version %s' % version, (fms, fls) == expected)
    check('product version %s' % version, (pms, pls) == expected)
# The strings: a name, then its value, each UTF-16 and ended by a zero.
text = data.decode('utf-16-le', errors='replace')
for name in ('FileVersion', 'ProductVersion'):
    at = text.find(name + '\0')
    value = text[at + len(name) + 1:].lstrip('\0').split('\0')[0] if at >= 0 else None
    check('%s "%s"' % (name, value), value == version)
sys.exit(1 if failed else 0)
PY
