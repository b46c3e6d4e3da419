#!/usr/bin/python3
"""Trains the beat network of the beat step (MusicInformationRetrieval/BeatNetwork.h) and writes
its weight files.

    train_beat_network.py list OUT.txt [--valid-share S --valid VALID.txt [--by-family]]
                               FEATURES_DIR=TRUTH_DIR ...
    train_beat_network.py train TRAIN.txt VALID.txt RUN [options]
    train_beat_network.py export RUN/best.pt WEIGHTS_DIR
    train_beat_network.py import WEIGHTS_DIR RUN/shipped.pt

The features are the network's input as the application computes them, written by
build/bin/ZOLTMusicInformationRetrievalWriteBeatFeatures FEATURES_DIR AUDIO... ; the truth is the
corpus scorer's NAME.json (beats, downbeats, time_signature), as ../shared/corpus's ./render and
TeskFoundation/tools/make_other_songs.py write it. A truth without beats ("expect": "no beats":
silence, noise, a drone) teaches the network that there is none.

list: pairs every FEATURES_DIR/NAME.features with TRUTH_DIR/NAME.json, a line each
("features truth group", the group being the features folder's name), and sets a share of them
aside for validation (seeded, so the same lists come back). --by-family sets aside whole groove
files and tunes (the truth's info.file or info.tune) instead, so that the validation measures
music the network was not fitted on; songs without either are set aside one by one, at half the
share.

train: PyTorch on the processor. Every step takes --batch crops of --frames frames from songs
drawn group by group (--groups NAME=WEIGHT,...: a group's share of the draws; names match by
prefix; within a group a song in a compound meter is drawn --compound-draws times as often as
another, as compound songs are few), each stretched in time by 0.8-1.25 (the beats with it)
and shifted in level (--stretch LO,HI widens the stretch; --band-masks N blanks N runs of 1-8
bands, their levels and rises, in every crop, so that no band alone carries a cue). The targets
per frame: no beat, a beat, a downbeat (soft-max; the frames beside a beat get half of it), and
whether the meter is compound (6/8, 9/8, 12/8; a logistic head, weighed --compound-weight).
Frames more than half a beat before the first beat of the truth or after its last are left out
of the loss (a song's truth starts at its first full bar). Every 250 steps the validation songs
are scored whole (and the share of them whose mean compound output
falls on the right side of one half); RUN/best.pt keeps the weights of the lowest
validation loss, RUN/last.pt the latest (the loss weighs only the beats: a run that goes on
from earlier weights may better the meter while its loss stands still), RUN/log.tsv the
losses. The learning rate falls to 0.3 of itself at 60 % and 85 % of the steps.
--init goes on from the weights of an earlier run (its best.pt or last.pt, or the shipped weights
as import writes them). --head-only trains the compound output alone over the features of --init:
every other weight, and so every beat and downbeat the network hears, stays as it was.
--teacher WEIGHTS with --anchor GROUPS (prefixes, as --groups names them): a crop of an anchored
group learns the teacher's outputs on the same crop, every frame of it, in place of its truth,
so that new material can be added while the old is held to what earlier weights made of it.

export: writes the weight files the application reads (ConvolutionNodeWeights messages of
NetworkWeights.proto, one a layer: conv1, conv2, conv3, block0 ... block8, out). import reads
them back into a PyTorch state, which export writes again byte for byte.

Run by hand; nothing in the build or the tests runs it. Needs python3-torch and python3-numpy.
"""

import argparse
import glob
import hashlib
import json
import os
import random
import sys
import time

import numpy as np

COMPOUND = {"6/8", "9/8", "12/8"}
INPUTS = 80
BANDS = 40
POOLING = 4
FRAME_RATE = 250.0 / POOLING


def frame_of_time(seconds):
    """The fractional network frame of a time: frame g stands for (4 g + 1.5 - 4) / 250 s."""
    return (np.asarray(seconds, float) * 250.0 + 4.0 - (POOLING - 1) / 2.0) / POOLING


def read_features(path):
    with open(path, "rb") as f:
        frames = int(np.frombuffer(f.read(8), np.int64)[0])
        width = int(np.frombuffer(f.read(8), np.int64)[0])
        f.read(8)  # frame rate
        values = np.frombuffer(f.read(), np.float32)
    if width != INPUTS or values.size != frames * width:
        raise SystemExit(f"{path}: not a beat network feature file")
    return values.reshape(frames, width)


def network(torch, channels=16, blocks=9):
    nn, F = torch.nn, torch.nn.functional

    class Block(nn.Module):
        def __init__(self, dilation):
            super().__init__()
            self.conv = nn.Conv1d(channels, channels, 5, dilation=dilation, padding=2 * dilation)
            self.drop = nn.Dropout(0.1)

        def forward(self, x):
            return x + self.drop(F.elu(self.conv(x)))

    class BeatNetwork(nn.Module):
        def __init__(self):
            super().__init__()
            self.c1 = nn.Conv2d(2, channels, 3, padding=1)
            self.c2 = nn.Conv2d(channels, channels, 3, padding=1)
            self.c3 = nn.Conv2d(channels, channels, (1, 4))
            self.blocks = nn.ModuleList([Block(2 ** i) for i in range(blocks)])
            self.out = nn.Conv1d(channels, 4, 1)
            self.drop = nn.Dropout(0.1)

        def forward(self, x):  # batch, frames, 80 -> batch, frames, 4
            b, t, _ = x.shape
            x = x.view(b, t, 2, BANDS).permute(0, 2, 1, 3)
            x = F.max_pool2d(F.elu(self.c1(x)), (1, 3))
            x = F.max_pool2d(F.elu(self.c2(x)), (1, 3))
            x = self.drop(F.elu(self.c3(x))).squeeze(3)
            for block in self.blocks:
                x = block(x)
            return self.out(x).transpose(1, 2)

    return BeatNetwork()


def family_share(family):
    """A stable draw in [0, 1) for a groove file or tune, the same in every set that holds it."""
    return int(hashlib.sha1(family.encode()).hexdigest(), 16) % 1000 / 1000


def make_list(args):
    rng = random.Random(5)
    train, valid = [], []
    for pair in args.pairs:
        features_dir, truth_dir = pair.split("=", 1)
        group = os.path.basename(os.path.normpath(features_dir))
        for path in sorted(glob.glob(os.path.join(features_dir, "*.features"))):
            truth = os.path.join(truth_dir, os.path.basename(path)[: -len(".features")] + ".json")
            if not os.path.exists(truth):
                continue
            info = json.load(open(truth)).get("info", {}) if args.by_family else {}
            family = info.get("file") or info.get("tune")
            if family:
                held = family_share(family) < args.valid_share
            else:
                held = rng.random() < (args.valid_share / 2 if args.by_family else args.valid_share)
            (valid if held else train).append(f"{path} {truth} {group}")
    with open(args.out, "w") as f:
        f.write("".join(line + "\n" for line in train))
    if args.valid:
        with open(args.valid, "w") as f:
            f.write("".join(line + "\n" for line in valid))
    print(len(train), "to train on,", len(valid), "to validate with")


def load_songs(list_file):
    songs = []
    for line in open(list_file):
        fields = line.split()
        if len(fields) < 2:
            continue
        features, truth_path = fields[0], fields[1]
        group = fields[2] if len(fields) > 2 else os.path.basename(os.path.dirname(features))
        truth = json.load(open(truth_path))
        beats = np.asarray(truth.get("beats", []), float)
        downbeats = set(np.round(np.asarray(truth.get("downbeats", []), float), 4))
        frames = frame_of_time(beats)
        x = read_features(features)
        if len(beats) > 1:
            half = float(np.median(np.diff(frames))) / 2
            first, last = max(0.0, frames[0] - half), min(float(len(x)), frames[-1] + half)
        else:
            first, last = 0.0, float(len(x))
        songs.append(dict(x=x, beats=frames, down=np.array([round(b, 4) in downbeats for b in beats], bool),
                          first=first, last=last, group=group, beatless=len(beats) == 0,
                          compound=float(truth.get("time_signature", "4/4") in COMPOUND)))
    return songs


def example(song, frames, rng, stretch=(0.8, 1.25)):
    """A crop of `frames` frames, stretched by a random factor: input, targets, mask, compound."""
    x = song["x"]
    total = len(x)
    factor = rng.uniform(*stretch) if stretch else 1.0  # source frames per target frame
    start = rng.uniform(0, total - frames * factor) if total > frames * factor else 0.0
    source = start + np.arange(frames) * factor
    inside = source <= total - 1
    lower = np.clip(np.floor(source).astype(int), 0, total - 1)
    upper = np.clip(lower + 1, 0, total - 1)
    weight = (source - lower)[:, None]
    crop = (x[lower] * (1 - weight) + x[upper] * weight).astype(np.float32)
    crop[~inside] = 0
    targets = np.zeros((frames, 3), np.float32)
    targets[:, 0] = 1
    for beat, down in zip(song["beats"], song["down"]):
        at = int(round((beat - start) / factor))
        kind = 2 if down else 1
        for offset, share in ((0, 1.0), (-1, 0.5), (1, 0.5)):
            frame = at + offset
            if 0 <= frame < frames and targets[frame, 0] > 1 - share:
                targets[frame] = 0
                targets[frame, 0] = 1 - share
                targets[frame, kind] = share
    mask = ((source >= song["first"]) & (source <= song["last"]) & inside).astype(np.float32)
    return crop, targets, mask, song["compound"]


def train(args):
    import torch

    stretch = tuple(float(v) for v in args.stretch.split(","))
    if len(stretch) != 2 or not 0 < stretch[0] <= stretch[1]:
        raise SystemExit(f"--stretch {args.stretch}: two factors, the smaller first")
    if args.head_only and not args.init:
        raise SystemExit("--head-only needs --init: the features it reads come from earlier weights")
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    songs, valid = load_songs(args.train), load_songs(args.valid)
    groups = {}
    for index, song in enumerate(songs):
        groups.setdefault(song["group"], []).append(index)
    weights = {name: 1.0 for name in groups}
    for item in filter(None, args.groups.split(",")):
        prefix, weight = item.split("=")
        for name in groups:
            if name.startswith(prefix):
                weights[name] = float(weight)
    names = sorted(groups)
    draws = {name: [args.compound_draws if songs[i]["compound"] else 1.0 for i in groups[name]] for name in names}
    print({name: (len(groups[name]), weights[name]) for name in names}, flush=True)
    anchored = {name for name in names
                if any(name.startswith(prefix) for prefix in filter(None, args.anchor.split(",")))}
    if anchored and not args.teacher:
        raise SystemExit("--anchor needs --teacher: the anchored groups learn the teacher's outputs")
    teacher = None
    if args.teacher:
        teacher = network(torch, args.channels)
        teacher.load_state_dict(torch.load(args.teacher))
        teacher.eval()
    net = network(torch, args.channels)
    if args.init:
        net.load_state_dict(torch.load(args.init))
    if args.head_only:  # the features stay those of --init: no gradient is taken through them
        for name, parameter in net.named_parameters():
            parameter.requires_grad_(name.startswith("out."))
    optimizer = torch.optim.Adam(net.parameters(), args.rate)
    os.makedirs(args.run, exist_ok=True)
    log = open(os.path.join(args.run, "log.tsv"), "a")
    best = float("inf")
    started = time.time()
    for step in range(1, args.steps + 1):
        net.train()
        picked = [rng.choices(names, [weights[n] for n in names])[0] for _ in range(args.batch)]
        batch = [example(songs[rng.choices(groups[name], draws[name])[0]], args.frames, rng, stretch)
                 for name in picked]
        x = torch.tensor(np.stack([b[0] for b in batch]))
        y = torch.tensor(np.stack([b[1] for b in batch]))
        m = torch.tensor(np.stack([b[2] for b in batch]))
        c = torch.tensor([b[3] for b in batch])
        x[:, :, :BANDS] = torch.clamp(x[:, :, :BANDS] + torch.empty(len(batch), 1, 1).uniform_(-0.1, 0.1), min=0)
        for row in range(len(batch)):
            for _ in range(args.band_masks):
                width = rng.randint(1, 8)
                low = rng.randint(0, BANDS - width)
                x[row, :, low:low + width] = 0
                x[row, :, BANDS + low:BANDS + low + width] = 0
        out = net(x)
        compound_target = c[:, None].expand(-1, out.shape[1])
        if anchored:  # an anchored crop learns the teacher's outputs, on every frame, not the truth's
            held = torch.tensor([name in anchored for name in picked])
            with torch.no_grad():
                taught = teacher(x)
            y = torch.where(held[:, None, None], torch.softmax(taught[..., :3], -1), y)
            m = torch.where(held[:, None], torch.ones_like(m), m)
            compound_target = torch.where(held[:, None], torch.sigmoid(taught[..., 3]), compound_target)
        beat_loss = -((torch.log_softmax(out[..., :3], -1) * y).sum(-1) * m).sum() / m.sum().clamp(min=1)
        heard = (m.sum(1) > 0).float()
        compound_loss = (torch.nn.functional.binary_cross_entropy_with_logits(
            out[..., 3], compound_target, reduction="none").mean(1) * heard).sum() / heard.sum().clamp(min=1)
        loss = beat_loss + args.compound_weight * compound_loss
        optimizer.zero_grad()
        loss.backward()
        if args.head_only:  # of the output layer, only the compound row learns
            for parameter in net.out.parameters():
                parameter.grad[:3] = 0
        torch.nn.utils.clip_grad_norm_(net.parameters(), 5)
        optimizer.step()
        if step % 250 == 0:
            net.eval()
            total, counted, meters, metered = 0.0, 0.0, 0, 0
            with torch.no_grad():
                for song in valid:
                    crop, targets, mask, compound = example(song, len(song["x"]), random.Random(0), stretch=None)
                    o = net(torch.tensor(crop)[None])[0]
                    total += float(-((torch.log_softmax(o[:, :3], -1) * torch.tensor(targets)).sum(-1) * torch.tensor(mask)).sum())
                    counted += float(mask.sum())
                    if not song["beatless"]:
                        meters += int((float(torch.sigmoid(o[:, 3]).mean()) > 0.5) == (compound > 0.5))
                        metered += 1
            validation = total / max(counted, 1)
            line = (f"{step}\t{beat_loss.item():.4f}\t{compound_loss.item():.4f}\t{validation:.4f}\t"
                    f"{meters / max(metered, 1):.3f}\t{time.time() - started:.0f}")
            print(line, flush=True)
            log.write(line + "\n")
            log.flush()
            if validation < best:
                best = validation
                torch.save(net.state_dict(), os.path.join(args.run, "best.pt"))
            torch.save(net.state_dict(), os.path.join(args.run, "last.pt"))
        if step in (int(args.steps * 0.6), int(args.steps * 0.85)):
            for group in optimizer.param_groups:
                group["lr"] *= 0.3


def layer_files(state):
    """(state name, weight file) of every layer, in the network's order."""
    blocks = sum(1 for key in state if key.startswith("blocks.") and key.endswith(".conv.weight"))
    return ([("c1", "conv1"), ("c2", "conv2"), ("c3", "conv3")] +
            [(f"blocks.{i}.conv", f"block{i}") for i in range(blocks)] + [("out", "out")])


def export(args):
    import torch

    state = torch.load(args.model)

    def varint(n):
        out = b""
        while True:
            low, n = n & 0x7F, n >> 7
            out += bytes([low | 0x80]) if n else bytes([low])
            if not n:
                return out

    def integer(number, value):
        return varint(number << 3) + varint(value) if value else b""

    def floats(number, values):
        data = np.asarray(values, "<f4").tobytes()
        return varint(number << 3 | 2) + varint(len(data)) + data if data else b""

    def layer(name, file):
        w, b = state[name + ".weight"].numpy(), state[name + ".bias"].numpy()
        if w.ndim == 3:  # output, input, frames -> output, frames, band, input
            outputs, inputs, frames = w.shape
            bands, ordered = 1, w.transpose(0, 2, 1)
        else:  # output, input, frames, bands -> output, frames, bands, input
            outputs, inputs, frames, bands = w.shape
            ordered = w.transpose(0, 2, 3, 1)
        message = (integer(1, inputs) + integer(2, bands) + integer(3, frames) + integer(4, outputs) +
                   floats(5, ordered.ravel()) + floats(8, b))
        with open(os.path.join(args.weights, file + ".dat"), "wb") as f:
            f.write(message)

    os.makedirs(args.weights, exist_ok=True)
    for name, file in layer_files(state):
        layer(name, file)


def import_weights(args):
    """The weight files of `export` back into the state of the network they came from."""
    import torch

    def varint(data, at):
        value, shift = 0, 0
        while True:
            byte = data[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value, at

    def fields(path):
        data, at, found = open(path, "rb").read(), 0, {}
        while at < len(data):
            key, at = varint(data, at)
            if key & 7 == 0:
                found[key >> 3], at = varint(data, at)
            elif key & 7 == 2:
                size, at = varint(data, at)
                found[key >> 3] = np.frombuffer(data[at:at + size], "<f4")
                at += size
            else:
                raise SystemExit(f"{path}: not a weight file of this network")
        return found

    net = network(torch)
    state = net.state_dict()
    for name, file in layer_files(state):
        found = fields(os.path.join(args.weights, file + ".dat"))
        shape = tuple(state[name + ".weight"].shape)
        weights = np.asarray(found.get(5, []))
        if weights.size != np.prod(shape):
            raise SystemExit(f"{file}.dat: not the shape of {name}")
        if len(shape) == 3:  # stored output, frames, band, input
            outputs, inputs, frames = shape
            weights = weights.reshape(outputs, frames, inputs).transpose(0, 2, 1)
        else:
            outputs, inputs, frames, bands = shape
            weights = weights.reshape(outputs, frames, bands, inputs).transpose(0, 3, 1, 2)
        state[name + ".weight"] = torch.tensor(np.ascontiguousarray(weights))
        state[name + ".bias"] = torch.tensor(np.array(found.get(8, np.zeros(outputs, "<f4"))))
    net.load_state_dict(state)
    torch.save(net.state_dict(), args.model)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("list")
    listing.add_argument("out")
    listing.add_argument("--valid-share", type=float, default=0.0)
    listing.add_argument("--valid")
    listing.add_argument("--by-family", action="store_true", help="set aside whole groove files and tunes")
    listing.add_argument("pairs", nargs="+")
    training = commands.add_parser("train")
    training.add_argument("train")
    training.add_argument("valid")
    training.add_argument("run")
    training.add_argument("--steps", type=int, default=12000)
    training.add_argument("--frames", type=int, default=1200)
    training.add_argument("--batch", type=int, default=16)
    training.add_argument("--rate", type=float, default=2e-3)
    training.add_argument("--channels", type=int, default=16)
    training.add_argument("--compound-weight", type=float, default=0.5)
    training.add_argument("--groups", default="")
    training.add_argument("--compound-draws", type=float, default=1.0)
    training.add_argument("--threads", type=int, default=6)
    training.add_argument("--seed", type=int, default=1)
    training.add_argument("--init", help="weights (a best.pt) to go on from")
    training.add_argument("--stretch", default="0.8,1.25", help="the least and most time stretch of a crop")
    training.add_argument("--band-masks", type=int, default=0, help="runs of bands blanked in each crop")
    training.add_argument("--head-only", action="store_true", help="train the compound output alone")
    training.add_argument("--teacher", help="weights whose outputs the anchored groups learn")
    training.add_argument("--anchor", default="", help="groups (prefixes, comma-separated) taught by --teacher")
    exporting = commands.add_parser("export")
    exporting.add_argument("model")
    exporting.add_argument("weights")
    importing = commands.add_parser("import")
    importing.add_argument("weights")
    importing.add_argument("model")
    args = parser.parse_args()
    {"list": make_list, "train": train, "export": export, "import": import_weights}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
