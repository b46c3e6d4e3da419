# Damages a copy of a song package as a bit flip, a crafted file or a careless
# copy would, one named way at a time, for the tests that open the result:
#
#   damage_package.py SOURCE DESTINATION KIND [VALUE]
#
#   zoom VALUE            root.dat's zoom level becomes VALUE
#   downbeat-twice        the second beat's reference leads to the first downbeat
#   downbeat-lost         the second downbeat's reference leads to the beat after it
#   beat-before-start     the third beat lies VALUE frames before the song's start
#   chord-at VALUE        a G major chord at frame VALUE is added
#   region-at VALUE       the first region starts at frame VALUE
#   region-length VALUE   the first region is VALUE frames long
#   marker-at VALUE       the first marker lies at frame VALUE
#   beat-stacked          the fourth beat lies on the third's frame
#   tempo VALUE           the tempo is VALUE beats a minute (nan, inf too)
#   marker-id-of-chord    the first marker has the first chord's identifier
#   root-special KIND     root.dat is a pipe, a socket or a device (KIND)
#   audio-special KIND    so is the audio member
#   structure-damaged     songStructure.dat is cut to half its bytes
#   structure-empty       songStructure.dat is empty
#   structure-folder      songStructure.dat is a folder
#   structure-link        songStructure.dat is a link to a copy outside the package
#   structure-pipe        songStructure.dat is a named pipe
#   legacy [chord-class]  DESTINATION is an older single-file document of the
#                         package's entries, referring to its audio member; with
#                         chord-class, the chords' class name is damaged
import os
import plistlib
import shutil
import sys
from plistlib import UID


def load(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def save(archive, path):
    with open(path, "wb") as f:
        plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)


def add(archive, value):
    archive["$objects"].append(value)
    return UID(len(archive["$objects"]) - 1)


def storage(archive):
    return archive["$objects"][archive["$top"]["noteEntryStorage"].data]


def references(archive, key):
    return archive["$objects"][storage(archive)[key].data]["NS.objects"]


def class_reference(archive, name, superclasses=()):
    for index, item in enumerate(archive["$objects"]):
        if isinstance(item, dict) and item.get("$classname") == name:
            return UID(index)
    return add(archive, {"$classname": name, "$classes": [name, *superclasses, "NSObject"]})


def beat(archive, reference):
    return archive["$objects"][reference.data]


def is_downbeat(archive, reference):
    value = beat(archive, reference).get("downbeat")
    if isinstance(value, UID):
        value = archive["$objects"][value.data]
    return value is True


def downbeat_indexes(archive):
    beats = references(archive, "beatEntryArray")
    return [i for i, r in enumerate(beats) if is_downbeat(archive, r)]


def next_event_id(archive):
    value = storage(archive)["nextEventId"]
    return archive["$objects"][value.data] if isinstance(value, UID) else value


def set_next_event_id(archive, value):
    storage(archive)["nextEventId"] = add(archive, value)


def first_entry(archive, key):
    return archive["$objects"][references(archive, key)[0].data]


def number(archive, value):
    return archive["$objects"][value.data] if isinstance(value, UID) else value


def special_file(path, kind):
    """Something that is neither a file, a folder nor a link at path."""
    if os.path.lexists(path):
        os.remove(path)
    if kind == "pipe":
        os.mkfifo(path)
    elif kind == "socket":
        import socket
        # A socket's path is short: bound by its name from its own folder.
        here = os.getcwd()
        os.chdir(os.path.dirname(os.path.abspath(path)))
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.bind(os.path.basename(path))
        finally:
            os.chdir(here)
    elif kind == "device":
        import stat
        try:
            os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        except PermissionError:
            os.mkfifo(path)  # no devices made here: a pipe stands in
    else:
        raise SystemExit("unknown special file " + kind)


def damage_root(package, kind, value):
    path = os.path.join(package, "root.dat")
    archive = load(path)
    if kind == "zoom":
        archive["$top"]["zoomLevel"] = float(value)
    elif kind == "downbeat-twice":
        beats = references(archive, "beatEntryArray")
        first = downbeat_indexes(archive)[0]
        beats[first + 1] = beats[first]
    elif kind == "downbeat-lost":
        beats = references(archive, "beatEntryArray")
        second = downbeat_indexes(archive)[1]
        beats[second] = beats[second + 1]
    elif kind == "beat-before-start":
        beats = references(archive, "beatEntryArray")
        beat(archive, beats[2])["location"] = add(archive, -int(value))
    elif kind == "region-at":
        first_entry(archive, "regionEntryArray")["location"] = add(archive, int(value))
    elif kind == "region-length":
        first_entry(archive, "regionEntryArray")["length"] = add(archive, int(value))
    elif kind == "marker-at":
        first_entry(archive, "markerEntryArray")["location"] = add(archive, int(value))
    elif kind == "beat-stacked":
        beats = references(archive, "beatEntryArray")
        beat(archive, beats[3])["location"] = add(archive, number(archive, beat(archive, beats[2])["location"]))
    elif kind == "tempo":
        first_entry(archive, "tempoEntryArray")["tempo"] = add(archive, float(value))
    elif kind == "marker-id-of-chord":
        chord = number(archive, first_entry(archive, "chordEntryArray")["eventId"])
        first_entry(archive, "markerEntryArray")["eventId"] = add(archive, chord)
    elif kind == "chord-at":
        identifier = next_event_id(archive)
        note = add(archive, {"$class": class_reference(archive, "ZNote"), "noteValue": 7, "flatNote": False})
        chord = add(archive, {"$class": class_reference(archive, "ZChord"), "root": note, "intervalID": 1})
        entry = add(archive, {"$class": class_reference(archive, "TeskChordEntry", ("TeskUserEntry",)),
                              "eventId": identifier, "location": int(value), "chord": chord})
        references(archive, "chordEntryArray").append(entry)
        set_next_event_id(archive, identifier + 1)
    else:
        raise SystemExit("unknown damage " + kind)
    save(archive, path)


def damage_structure(package, kind):
    path = os.path.join(package, "songStructure.dat")
    if kind == "structure-damaged":
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[: len(data) // 2])
    elif kind == "structure-empty":
        open(path, "wb").close()
    elif kind == "structure-folder":
        os.remove(path)
        os.mkdir(path)
    elif kind == "structure-pipe":
        os.remove(path)
        os.mkfifo(path)
    elif kind == "structure-link":
        outside = os.path.join(os.path.dirname(os.path.abspath(package)), "outside-songStructure.dat")
        shutil.copyfile(path, outside)
        os.remove(path)
        os.symlink(outside, path)


def legacy_document(package, destination, value):
    from write_legacy_document import bookmark

    archive = load(os.path.join(package, "root.dat"))
    audio = [n for n in os.listdir(package) if n.startswith(archive["$objects"][archive["$top"]["songUUID"].data])][0]
    archive["$top"]["audioFileBookmark"] = add(archive, bookmark(os.path.abspath(os.path.join(package, audio))))
    if value == "chord-class":
        for item in archive["$objects"]:
            if isinstance(item, dict) and item.get("$classname") == "TeskChordEntry":
                item["$classname"] = "TeskChordEntrX"
                item["$classes"] = ["TeskChordEntrX"] + item["$classes"][1:]
    save(archive, destination)


def damage(source, destination, kind, value=None):
    if kind == "legacy":
        legacy_document(source, destination, value)
        return
    shutil.rmtree(destination, ignore_errors=True)
    shutil.copytree(source, destination, symlinks=True)
    if kind.startswith("structure-"):
        damage_structure(destination, kind)
    elif kind == "root-special":
        special_file(os.path.join(destination, "root.dat"), value)
    elif kind == "audio-special":
        archive = load(os.path.join(destination, "root.dat"))
        uuid = archive["$objects"][archive["$top"]["songUUID"].data]
        audio = [n for n in os.listdir(destination) if n.startswith(uuid)][0]
        special_file(os.path.join(destination, audio), value)
    else:
        damage_root(destination, kind, value)


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        raise SystemExit("usage: damage_package.py SOURCE DESTINATION KIND [VALUE]")
    damage(*sys.argv[1:])
