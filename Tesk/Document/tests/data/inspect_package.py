# Reads a saved package as an outside tool would: every .dat member through
# plistlib, and prints what the tests check as JSON. With a second argument,
# writes the record's artwork preview there.
import json
import os
import plistlib
import sys


def load(path):
    with open(path, "rb") as f:
        archive = plistlib.load(f)
    assert archive["$archiver"] == "NSKeyedArchiver", path
    return archive


def resolve(archive, value):
    return archive["$objects"][value.data] if isinstance(value, plistlib.UID) else value


def class_name(archive, obj):
    return resolve(archive, obj["$class"])["$classname"]


def main(package, preview_out=None):
    report = {"members": sorted(os.listdir(package)), "archives": {}}
    for name in report["members"]:
        if name.endswith(".dat"):
            archive = load(os.path.join(package, name))
            top = archive["$top"]
            entry = {"topKeys": list(top.keys())}
            if "root" in top:
                entry["rootClass"] = class_name(archive, resolve(archive, top["root"]))
            report["archives"][name] = entry
    root = load(os.path.join(package, "root.dat"))
    top = root["$top"]
    classes = {}
    for key, value in top.items():
        resolved = resolve(root, value)
        classes[key] = class_name(root, resolved) if isinstance(resolved, dict) else type(resolved).__name__
    report["rootValueKinds"] = classes
    metadata = resolve(root, top["songMetadata"])
    report["metadataKeys"] = [k for k in metadata.keys() if k != "$class"]
    artwork = resolve(root, metadata.get("albumArtworkData", plistlib.UID(0)))
    if isinstance(artwork, dict):
        artwork = artwork.get("NS.data")
    if preview_out and isinstance(artwork, bytes):
        with open(preview_out, "wb") as f:
            f.write(artwork)
    report["songUUID"] = resolve(root, top["songUUID"])
    report["songFileExtension"] = resolve(root, top["songFileExtension"])
    print(json.dumps(report))


if __name__ == "__main__":
    main(*sys.argv[1:])
