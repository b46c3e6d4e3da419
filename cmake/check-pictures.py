#!/usr/bin/env python3
"""A smoke test of a picture tool: runs it, then checks the pictures it wrote:
at least one, each decodes, has a size, and is no blank (one or two colours
over the whole picture means nothing was drawn). It judges nothing the
pictures show: a clipped label or a missing line passes here. What a view
must show is probed in its widget and window tests (TestSupport/Qt/WidgetProbe.h),
and a person looks at the pictures.
   check-pictures.py OUTPUT_FOLDER TOOL [ARGS...]
   check-pictures.py --pictures PICTURE...   (pictures written already)"""
import os
import struct
import subprocess
import sys
import time
import zlib


def pixels(path):
    """The rows of an 8-bit, non-interlaced PNG as bytes, with its width and channel count."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    at, idat, width = 8, b'', 0
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or interlace != 0:
                raise ValueError('depth %d, interlace %d: not read here' % (depth, interlace))
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return rows, width, height, channels


def main():
    if sys.argv[1] == '--pictures':
        # Pictures written already (a screenshot of a whole program).
        written = sys.argv[2:]
    else:
        folder, tool = sys.argv[1], sys.argv[2:]
        started = time.time() - 1
        status = subprocess.call(tool + [folder])
        if status != 0:
            print('FAIL: %s ended with %d' % (os.path.basename(tool[0]), status))
            return 1
        written = []
        for root, _, files in os.walk(folder):
            written += [os.path.join(root, f) for f in files
                        if f.endswith('.png') and os.path.getmtime(os.path.join(root, f)) >= started]
        if not written:
            print('FAIL: no picture was written into %s' % folder)
            return 1
    failures = 0
    for path in sorted(written):
        try:
            rows, width, height, channels = pixels(path)
        except Exception as error:  # noqa: BLE001 - any decoding fault is the finding
            print('FAIL: %s: %s' % (path, error))
            failures += 1
            continue
        colours = set()
        step = max(1, height // 64)
        for row in rows[::step]:
            for x in range(0, width * channels, channels * max(1, width // 64)):
                colours.add(row[x:x + channels])
        if width == 0 or height == 0 or len(colours) < 3:
            print('FAIL: %s: %dx%d with %d colours: nothing drawn' % (path, width, height, len(colours)))
            failures += 1
    print('smoke test: %d pictures drawn, %d blank or unreadable; what they show is not judged here'
          % (len(written), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
