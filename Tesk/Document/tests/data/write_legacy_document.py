# Writes a single-file document of the earlier kind by hand, with plistlib, in
# the keyed-archive layout: the audio file referred to by a bookmark or an alias
# record (made here in their binary layouts), markers in four lists, entries
# and playback settings.
#
#   write_legacy_document.py OUT --bookmark PATH | --alias PATH | --alias3 PATH
#       [--no-uuid] [--markers JSON] [--zoom Z]
import json
import struct
import sys

from write_fixture_package import Archive

SONG_UUID = "6B29FC40-CA47-1067-B31D-00DD010662DA"


def bookmark(path):
    """A bookmark: "book" header, then a data section with the path components
    (string items), an array item of their offsets and a table of contents whose
    path key (0x1004) names the array."""
    section = bytearray(4)  # offset of the first table of contents
    offsets = []
    for component in [c for c in path.split("/") if c]:
        offsets.append(len(section))
        text = component.encode()
        section += struct.pack("<II", len(text), 0x0101) + text
        while len(section) % 4:
            section += b"\0"
    array = len(section)
    section += struct.pack("<II", 4 * len(offsets), 0x0601) + b"".join(struct.pack("<I", o) for o in offsets)
    toc = len(section)
    section += struct.pack("<IIIII", 12 + 12, 0xFFFFFFFE, 1, 0, 1)
    section += struct.pack("<III", 0x1004, array, 0)
    section[0:4] = struct.pack("<I", toc)
    header_size = 48
    header = b"book" + struct.pack("<III", header_size + len(section), 0x10040000, header_size)
    header += b"\0" * (header_size - len(header))
    return header + bytes(section)


def alias(path, version):
    """An alias record: a fixed part (150 bytes in version 2, 58 in version 3),
    then tagged values: the full path (2), the POSIX path (18) and the volume's
    mount point (19), ended by tag -1."""
    fixed = bytearray(150 if version == 2 else 58)
    fixed[0:4] = b"TESK"
    tags = bytearray()

    def tag(kind, value):
        tags.extend(struct.pack(">hH", kind, len(value)) + value + (b"\0" if len(value) % 2 else b""))

    tag(2, ("Macintosh HD" + path.replace("/", ":")).encode())
    tag(18, path.encode())
    tag(19, b"/")
    tags.extend(struct.pack(">hH", -1, 0))
    record = fixed + tags
    record[4:6] = struct.pack(">H", len(record))
    record[6:8] = struct.pack(">H", version)
    return bytes(record)


def main(out, *options):
    options = list(options)
    a = Archive()
    top = {}
    if "--no-uuid" not in options:
        top["songUUID"] = a.add(SONG_UUID)
    if "--bookmark" in options:
        top["audioFileBookmark"] = a.add(bookmark(options[options.index("--bookmark") + 1]))
    for flag, version in (("--alias", 2), ("--alias3", 3)):
        if flag in options:
            record = alias(options[options.index(flag) + 1], version)
            top["audioFileAlias"] = a.obj("BDAlias", aliasData=a.add(record))
    markers = {"genericMarkers": [1000], "verseMarkers": [5000], "chorusMarkers": [9000]}
    if "--markers" in options:
        markers = json.loads(options[options.index("--markers") + 1])
    for key, frames in markers.items():
        top[key] = a.array([a.add(f) for f in frames])
    top["zoomLevel"] = float(options[options.index("--zoom") + 1]) if "--zoom" in options else 0.6
    top["intensity"] = 0.75
    chord = a.obj("ZChord", root=a.obj("ZNote", noteValue=9, flatNote=False), intervalID=2)  # A minor
    top["noteEntryStorage"] = a.obj(
        "TeskNoteEntryStorage",
        nextEventId=30,
        chordEntryArray=a.array([a.obj("TeskChordEntry", ("TeskUserEntry",), eventId=21, location=4410, chord=chord)]),
        markerEntryArray=a.array([a.obj("TeskMarkerEntry", ("TeskUserEntry",), eventId=22, location=22050)]),
    )
    top["playbackSpeed"] = 0.75
    top["transpositionInterval"] = -2
    with open(out, "wb") as f:
        f.write(a.data(top))


if __name__ == "__main__":
    main(*sys.argv[1:])
