#!/usr/bin/python3
"""Song-tag fixtures made with the Debian tools, and what mutagen reads.

  song_tags.py fixtures DIR   makes the tagged files the tests read (ffmpeg,
                              AtomicParsley, eyeD3, metaflac, mutagen)
  song_tags.py corpus DIR     makes the tag fuzzers' seeds from the fixtures
                              (into DIR/<fuzzer>/)
  song_tags.py read FILE...   prints, as JSON, the song tags mutagen reads from
                              each file, in the fields the application shows
"""

import json
import os
import struct
import subprocess
import sys

from mutagen.flac import FLAC
from mutagen.id3 import ID3
from mutagen.mp4 import MP4, MP4Cover


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ffmpeg(*args):
    run("ffmpeg", "-nostdin", "-v", "error", "-y", *args)


def make_fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    at = lambda name: os.path.join(folder, name)
    ffmpeg("-f", "lavfi", "-i", "color=c=red:s=16x12", "-frames:v", "1", at("cover.png"))
    ffmpeg("-f", "lavfi", "-i", "color=c=blue:s=20x10", "-frames:v", "1", at("cover.jpg"))
    tone = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-ac", "2"]
    ffmpeg(*tone, "-c:a", "aac", at("tone.m4a"))
    # 'moov' before 'mdat', as streaming wants it: tag writes move the media data.
    ffmpeg(*tone, "-c:a", "aac", "-movflags", "+faststart", at("faststart.m4a"))
    co64(at("faststart.m4a"), at("faststart-co64.m4a"))
    strip_udta(at("faststart.m4a"), at("faststart-no-udta.m4a"))
    ffmpeg(*tone, "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100:duration=0.5", "-map", "0", "-map", "1",
           "-c:a", "aac", "-movflags", "+faststart", at("two-tracks.m4a"))
    ffmpeg(*tone, "-c:a", "libmp3lame", at("tone.mp3"))
    ffmpeg(*tone, "-c:a", "flac", at("tone.flac"))

    # MPEG-4: AtomicParsley, and mutagen for a PNG cover and text ending in NULs.
    run("AtomicParsley", at("tone.m4a"), "--title", "Título ü", "--artist", "The Artist", "--album", "An Album",
        "--year", "1999", "--comment", "A comment", "--lyrics", "La la la", "--artwork", at("cover.jpg"),
        "--output", at("atomicparsley.m4a"))
    with open(at("tone.m4a"), "rb") as f, open(at("mutagen.m4a"), "wb") as g:
        g.write(f.read())
    mp4 = MP4(at("mutagen.m4a"))
    mp4["\xa9nam"] = ["Song\x00\x00"]
    mp4["\xa9ART"] = ["Ärtist"]
    mp4["\xa9day"] = ["2011-05-02"]
    with open(at("cover.png"), "rb") as f:
        mp4["covr"] = [MP4Cover(f.read(), imageformat=MP4Cover.FORMAT_PNG)]
    mp4.save()

    # ID3v2.4 and 2.3 by eyeD3, with a comment of a player's own before the one a person wrote.
    with open(at("lyrics.txt"), "w") as f:
        f.write("First line\nSecond line")
    for version, name in (("--to-v2.4", "eyed3-v24.mp3"), ("--to-v2.3", "eyed3-v23.mp3")):
        with open(at("tone.mp3"), "rb") as f, open(at(name), "wb") as g:
            g.write(f.read())
        run("eyeD3", "--no-color", "-Q", version, "-t", "Ünïcode Title", "-a", "The Artist", "-A", "An Album",
            "--recording-date", "1987", "--add-comment", "0000 1111:iTunNORM", "-c", "A comment",
            "--add-lyrics", at("lyrics.txt"), "--add-image", at("cover.jpg") + ":FRONT_COVER:the front", at(name))

    # FLAC by metaflac.
    with open(at("tone.flac"), "rb") as f, open(at("metaflac.flac"), "wb") as g:
        g.write(f.read())
    run("metaflac", "--set-tag=TITLE=Flac Title", "--set-tag=ARTIST=Flac Artist", "--set-tag=ALBUM=Flac Album",
        "--import-picture-from=" + at("cover.png"), at("metaflac.flac"))


def first_text(frames):
    return "/".join(str(t) for t in frames[0].text) if frames else None


def described_first(frames):
    """The frame a person wrote: the first without a descriptor, else the first."""
    for frame in frames:
        if frame.desc == "":
            return frame
    return frames[0] if frames else None


def picture_hex(data):
    return bytes(data).hex() if data is not None else None


def read_mp4(path):
    tags = MP4(path).tags or {}
    text = lambda key: tags[key][0].strip("\x00") if key in tags else None
    covers = tags.get("covr", [])
    return {
        "title": text("\xa9nam"), "artist": text("\xa9ART"), "album": text("\xa9alb"),
        "lyrics": text("\xa9lyr"), "comment": text("\xa9cmt"), "releaseDate": text("\xa9day"),
        "coverArt": picture_hex(covers[0]) if covers else None,
    }


def read_id3(path):
    tags = ID3(path)
    text = lambda key: first_text(tags.getall(key))
    date = None
    for key in ("TDRC", "TYER", "TDOR"):
        date = text(key)
        if date is not None:
            break
    lyrics = described_first(tags.getall("USLT"))
    comment = described_first(tags.getall("COMM"))
    pictures = tags.getall("APIC")
    return {
        "title": text("TIT2"), "artist": text("TPE1"), "album": text("TALB"),
        "lyrics": lyrics.text if lyrics else None,
        "comment": "/".join(comment.text) if comment else None,
        "releaseDate": date,
        "coverArt": picture_hex(pictures[0].data) if pictures else None,
    }


def read_flac(path):
    flac = FLAC(path)
    comments = {}
    for name, value in (flac.tags or []):
        if value:
            comments[name.lower()] = value
    title = comments.get("title") or os.path.splitext(os.path.basename(path))[0]
    return {
        "title": title, "artist": comments.get("artist"), "album": comments.get("album"),
        "lyrics": None, "comment": None, "releaseDate": None,
        "coverArt": picture_hex(flac.pictures[-1].data) if flac.pictures else None,
    }


def read(path):
    extension = os.path.splitext(path)[1].lower()
    if extension in (".m4a", ".mp4"):
        return read_mp4(path)
    if extension == ".mp3":
        return read_id3(path)
    return read_flac(path)


def read_or_error(path):
    """What mutagen reads, or its complaint when it reads nothing."""
    try:
        return read(path)
    except Exception as error:  # mutagen refuses damaged tags with several kinds of error
        return {"error": "%s: %s" % (type(error).__name__, error)}


def boxes(data, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        if size < 8:
            break
        yield start, size, kind
        start += size


def widen(data, start, end, moov_end, growth):
    """The boxes between start and end with 'stco' widened and the sizes above it grown."""
    out = bytearray()
    for offset, size, kind in boxes(data, start, end):
        if kind == b"stco":
            count = struct.unpack(">I", data[offset + 12:offset + 16])[0]
            offsets = struct.unpack(">%dI" % count, data[offset + 16:offset + 16 + 4 * count])
            body = data[offset + 8:offset + 16] + b"".join(
                struct.pack(">Q", o + growth if o >= moov_end else o) for o in offsets)
            out += struct.pack(">I", 8 + len(body)) + b"co64" + body
        elif kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
            inner = widen(data, offset + 8, offset + size, moov_end, growth)
            out += struct.pack(">I", 8 + len(inner)) + kind + inner
        else:
            out += data[offset:offset + size]
    return out


def stco_growth(data, start, end):
    total = 0
    for offset, size, kind in boxes(data, start, end):
        if kind == b"stco":
            total += 4 * struct.unpack(">I", data[offset + 12:offset + 16])[0]
        elif kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
            total += stco_growth(data, offset + 8, offset + size)
    return total


def rebuilt(data, start, end, moov_end, growth, change):
    """The boxes between start and end with change(kind, bytes) applied to the
    leaves under 'moov' (None drops one), containers resized and every chunk
    offset past the old 'moov' moved by growth."""
    out = bytearray()
    for offset, size, kind in boxes(data, start, end):
        if kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
            inner = rebuilt(data, offset + 8, offset + size, moov_end, growth, change)
            out += struct.pack(">I", 8 + len(inner)) + kind + inner
        elif kind == b"stco":
            count = struct.unpack(">I", data[offset + 12:offset + 16])[0]
            offsets = struct.unpack(">%dI" % count, data[offset + 16:offset + 16 + 4 * count])
            out += data[offset:offset + 16] + b"".join(
                struct.pack(">I", o + growth if o >= moov_end else o) for o in offsets)
        else:
            box = change(kind, data[offset:offset + size])
            if box is not None:
                out += box
    return out


def strip_udta(source, target):
    with open(source, "rb") as f:
        data = f.read()
    moov = next((o, s) for o, s, k in boxes(data, 0, len(data)) if k == b"moov")
    udta = sum(s for o, s, k in boxes(data, moov[0] + 8, moov[0] + moov[1]) if k == b"udta")
    drop = lambda kind, box: None if kind == b"udta" else box
    with open(target, "wb") as f:
        f.write(rebuilt(data, 0, len(data), moov[0] + moov[1], -udta, drop))


def co64(source, target):
    with open(source, "rb") as f:
        data = f.read()
    moov = next((o, s) for o, s, k in boxes(data, 0, len(data)) if k == b"moov")
    growth = stco_growth(data, moov[0], moov[0] + moov[1])
    widened = widen(data, 0, len(data), moov[0] + moov[1], growth)
    with open(target, "wb") as f:
        f.write(widened)


def make_corpus(folder):
    import shutil
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        make_fixtures(scratch)
        at = lambda name: os.path.join(scratch, name)

        def seeds(fuzzer, files):
            target = os.path.join(folder, fuzzer)
            os.makedirs(target, exist_ok=True)
            for name, data in files:
                with open(os.path.join(target, name), "wb") as f:
                    f.write(data)

        def read(name):
            with open(at(name), "rb") as f:
                return f.read()

        seeds("TeskAudioMP4AtomFuzzer", [(n, read(n)) for n in (
            "tone.m4a", "faststart-co64.m4a", "faststart-no-udta.m4a", "two-tracks.m4a", "atomicparsley.m4a",
            "mutagen.m4a")])
        # The tag and the first bytes of audio after it.
        def id3(name):
            data = read(name)
            size = 0
            for b in data[6:10]:
                size = size << 7 | (b & 0x7F)
            return data[:10 + size + 64]
        seeds("TeskAudioID3v2Fuzzer", [(n, id3(n)) for n in ("eyed3-v24.mp3", "eyed3-v23.mp3")])
        # The metadata blocks and the first bytes of audio after them.
        def flac(name):
            data = read(name)
            at = 4
            while True:
                header = data[at]
                at += 4 + int.from_bytes(data[at + 1:at + 4], "big")
                if header & 0x80:
                    return data[:at + 64]
        seeds("TeskAudioFLACMetadataFuzzer", [(n, flac(n)) for n in ("metaflac.flac", "tone.flac")])


def main():
    command = sys.argv[1]
    if command == "fixtures":
        make_fixtures(sys.argv[2])
    elif command == "corpus":
        make_corpus(sys.argv[2])
    elif command == "read":
        print(json.dumps([read_or_error(path) for path in sys.argv[2:]]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
