#!/usr/bin/env bash
# Renders the icon artwork into the committed PNGs and the Windows icon group.
# Run after editing cfd-script-manager.svg; needs librsvg2-bin, imagemagick,
# icoutils and python3.
#   PNGs: 16 32 48 64 96 128 256 px
#   cfd-script-manager.ico: those seven sizes at 4-bit, 8-bit and 32-bit colour
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
sizes=(16 32 48 64 96 128 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

singles=()
for size in "${sizes[@]}"; do
    rsvg-convert -w "$size" -h "$size" cfd-script-manager.svg -o "$size.png"
    # Palette images carry transparency only as a 1-bit mask.
    for colours in 16 256; do
        bits=$([ "$colours" = 16 ] && echo 4 || echo 8)
        convert "$size.png" -channel A -threshold 50% +channel -colors "$colours" "PNG8:$work/$size-$bits.png"
        icotool -c -b "$bits" -o "$work/$size-$bits.ico" "$work/$size-$bits.png"
        singles+=("$work/$size-$bits.ico")
    done
    if [ "$size" = 256 ]; then
        icotool -c -r "$size.png" -o "$work/$size-32.ico" # stored as PNG, as Windows expects at this size
    else
        icotool -c -b 32 -o "$work/$size-32.ico" "$size.png"
    fi
    singles+=("$work/$size-32.ico")
done

# One icon group from the single-image icons: a header, the directory, the images.
python3 - "${singles[@]}" <<'PY'
import struct, sys
entries, images = [], []
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    entry = data[6:22]
    size, offset = struct.unpack('<II', entry[8:16])
    entries.append(entry[:8])
    images.append(data[offset:offset + size])
offset = 6 + 16 * len(images)
out = struct.pack('<HHH', 0, 1, len(images))
for entry, image in zip(entries, images):
    out += entry + struct.pack('<II', len(image), offset)
    offset += len(image)
open('cfd-script-manager.ico', 'wb').write(out + b''.join(images))
PY
icotool -l cfd-script-manager.ico
