# Prints what plistlib sees in a keyed archive: the root's class and keys, then for
# every list under the root its key and its members' classes and keys.
import plistlib
import sys

d = plistlib.load(open(sys.argv[1], "rb"))
assert d["$archiver"] == "NSKeyedArchiver"
objects = d["$objects"]


def obj(uid):
    return objects[uid.data]


def describe(o):
    return obj(o["$class"])["$classname"] + " " + ",".join(sorted(k for k in o if k != "$class"))


root = obj(d["$top"]["root"])
print(describe(root))
for key in sorted(k for k in root if k != "$class"):
    value = root[key]
    if isinstance(value, plistlib.UID):
        o = obj(value)
        if isinstance(o, dict) and "NS.objects" in o:
            print(key, obj(o["$class"])["$classname"], "|".join(describe(obj(m)) for m in o["NS.objects"]))
