#!/usr/bin/python3
"""Writes the seeds of ZOLTMusicInformationRetrievalChordModelFuzzer: a small chord model
(eight classes, one stream, one or two components), one mixture, one component with a
singular covariance, chord-lab lines and pitch-class names. Run from this folder."""
import json
import math
import os

out = "corpus/ZOLTMusicInformationRetrievalChordModelFuzzer"
os.makedirs(out, exist_ok=True)


def sigma(value):
    return [[value if i == j else 0 for j in range(12)] for i in range(12)]


def component(mean, variance=0.5):
    return {"mu": mean, "sigma": sigma(variance)}


classes = []
for m in range(8):
    mean = [round(((i * i + 3 * m) % 17) / 17, 2) for i in range(12)]
    mixture = {"components": [component(mean)], "weights": [1]}
    if m % 3 == 0:
        mixture = {"components": [component(mean), component([0] * 12, 2)], "weights": [0.7, 0.3], "count": 2}
    classes.append({"streams": [mixture]})
stay, move = round(math.log(0.9), 3), round(math.log(0.1 / 84), 2)
model = {
    "date": "seed",
    "models": classes,
    "viterbi": {"priors": [-4.44] * 85, "transitions": [[stay if i == j else move for i in range(85)] for j in range(85)]},
}
with open(f"{out}/model.json", "w") as f:
    json.dump(model, f, separators=(",", ":"))
with open(f"{out}/mixture.json", "w") as f:
    json.dump(classes[3]["streams"][0], f, separators=(",", ":"))
singular = component([0] * 12, 0)
with open(f"{out}/singular-component.json", "w") as f:
    json.dump(singular, f, separators=(",", ":"))
with open(f"{out}/lab.txt", "w") as f:
    f.write("0.000 2.612 N\n2.612\t4.5\tC:min/b3\n4.5 6 G:7\n1e1 0x1p4 X\n")
with open(f"{out}/names.txt", "w") as f:
    f.write("C\nc#\nDb\n  Bbb \nE\u266f\nF\U0001D12A\nGx\nA##\nH\n")
