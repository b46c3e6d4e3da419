#!/usr/bin/python3
"""Trains the structured chord network on training songs and writes its inference
weights directory (the files the recogniser loads), then fits the decoder's
"transitions.dat" and "priors.dat" on the validation songs.

  /usr/bin/python3 train_chord_network.py train SONGS TARGETS RUN [options]
  /usr/bin/python3 train_chord_network.py decoder SONGS TARGETS WEIGHTS [--threads N]

SONGS holds "<id>.song" (ChordTrainingSongs.h), TARGETS "<id>.targets" (written by
ZOLTMusicInformationRetrievalWriteChordTrainingTargets). Songs whose index is at or
above --validation-from are the validation songs, the rest train; the folders are read
again at every cycle, so songs made while training runs join in.

RUN keeps "checkpoint.pt" (written after every cycle; a run started again with the same
arguments resumes from it, so a stopped run loses at most one cycle), "best/" (the
inference weights of the lowest validation error so far) and "log.tsv".

The network is the recogniser's: batch normalisation of the decibel spectrogram, a 5 x 5
and a full-height convolution with ReLU, two bidirectional GRUs of 128 units per
direction (reset gate applied before the recurrent product; the backward direction
restarts every 32 frames, as inference runs it), and the root, pitch-class, bass and
chord heads, the chord head reading the others' outputs. Every example is a random crop
moved by -6 ... +5 semitones (3 bins per semitone, the labels with it) and -6 ... +6 dB.

The decoder's Viterbi search adds the chord probabilities, the priors and the
transitions as they stand, so the transitions are a penalty for leaving a label and the
priors the labels' log frequencies times a small weight; both weights are chosen on the
validation songs for the fewest wrong frames.

Run by hand (train_chord_models runs it); nothing in the build or the tests runs it.
"""
import argparse
import glob
import math
import os
import re
import shutil
import struct
import sys
import time

# Many small products: BLAS threads of their own only wait for each other. Set before
# numpy and torch load the BLAS library, which reads them once.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import torch  # noqa: E402
import torch.nn as nn
import torch.nn.functional as F

BINS = 216
LABELS = 170
CHUNK = 32
HIDDEN = 128
BINS_PER_SEMITONE = 3
EPSILON = 0.001
GATES = ["_inputGateInput", "_inputGateRecurrent", "_recurrentGateInput",
         "_recurrentGateRecurrent", "_outputGateInput", "_outputGateRecurrent"]
TARGET = np.dtype([("chord", "<i4"), ("root", "<i4"), ("bass", "<i4"), ("pitch", "u1", 24)])


# ---- Songs

def read_song(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"TKCS":
        raise ValueError("%s: not a training song" % path)
    version, frames, bins = struct.unpack_from("<III", data, 4)
    offset = 16
    (rate,) = struct.unpack_from("<d", data, offset)
    offset += 8
    (segments,) = struct.unpack_from("<I", data, offset)
    offset += 4
    for _ in range(segments):
        offset += 8 + 8 + 4
        (length,) = struct.unpack_from("<I", data, offset)
        offset += 4 + length + 4
    values = np.frombuffer(data, dtype="<f2", count=frames * bins, offset=offset)
    return values.astype(np.float32).reshape(frames, bins)


def read_targets(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"TKCT":
        raise ValueError("%s: not a targets file" % path)
    (frames,) = struct.unpack_from("<I", data, 4)
    return np.frombuffer(data, dtype=TARGET, count=frames, offset=8)


def song_index(name):
    digits = re.search(r"\d+", name)
    return int(digits.group()) if digits else -1


class Songs:
    """The songs of the folders, read once and kept."""

    def __init__(self, songs, targets, validation_from):
        self.songs, self.targets, self.validation_from = songs, targets, validation_from
        self.train, self.validation, self.seen = [], [], set()

    def refresh(self):
        for path in sorted(glob.glob(os.path.join(self.songs, "*.song"))):
            name = os.path.basename(path)[:-5]
            target_path = os.path.join(self.targets, name + ".targets")
            if name in self.seen or not os.path.exists(target_path):
                continue
            try:
                spectrogram, targets = read_song(path), read_targets(target_path)
            except (OSError, ValueError, struct.error) as error:
                print("skipped %s: %s" % (name, error), file=sys.stderr)
                continue
            self.seen.add(name)
            if spectrogram.shape[1] != BINS or len(targets) != len(spectrogram) or len(targets) < CHUNK:
                continue
            song = (name, spectrogram, targets, float(spectrogram.min()))
            (self.validation if song_index(name) >= self.validation_from else self.train).append(song)


def transpose_targets(targets, semitones):
    chord = targets["chord"].astype(np.int64)
    root = targets["root"].astype(np.int64)
    bass = targets["bass"].astype(np.int64)
    pitch = targets["pitch"].astype(np.float32)
    shift = semitones % 12
    if shift:
        inside = (chord >= 1) & (chord <= LABELS - 2)
        chord = np.where(inside, 1 + 12 * ((chord - 1) // 12) + ((chord - 1) % 12 + shift) % 12, chord)
        root = np.where(root < 12, (root + shift) % 12, root)
        bass = np.where(bass < 12, (bass + shift) % 12, bass)
        pitch = np.concatenate([np.roll(pitch[:, :12], shift, axis=1), np.roll(pitch[:, 12:], shift, axis=1)], axis=1)
    return chord, root, bass, pitch


def example(song, frames, rng):
    _, spectrogram, targets, floor = song
    count = len(spectrogram)
    first = int(rng.integers(0, count - frames + 1)) if count > frames else 0
    semitones = int(rng.integers(0, 12)) - 6
    gain = float(rng.uniform(-6, 6))
    x = np.full((frames, BINS), floor, dtype=np.float32)
    part = spectrogram[first:first + frames]
    shift = semitones * BINS_PER_SEMITONE
    if shift >= 0:
        x[:len(part), shift:] = part[:, :BINS - shift]
    else:
        x[:len(part), :BINS + shift] = part[:, -shift:]
    x += gain
    t = np.zeros(frames, dtype=TARGET)
    t["root"] = 12
    t["bass"] = 12
    t[:len(part)] = targets[first:first + frames]
    return x, transpose_targets(t, semitones)


# ---- The network

class GRU(nn.Module):
    """One direction of the recogniser's GRU cell."""

    def __init__(self, inputs, hidden):
        super().__init__()
        self.hidden = hidden
        self.input = nn.Linear(inputs, 3 * hidden)        # update, reset, candidate
        self.recurrent = nn.Linear(hidden, 2 * hidden)    # update, reset
        self.candidate = nn.Linear(hidden, hidden)
        bound = 1 / math.sqrt(hidden)
        for layer in (self.recurrent, self.candidate):
            nn.init.orthogonal_(layer.weight)
            nn.init.uniform_(layer.bias, -bound, bound)

    def forward(self, x):  # batch, time, inputs -> batch, time, hidden
        # Split once: slicing one step at a time would make every step's gradient as large
        # as the whole sequence.
        gates, candidates = self.input(x).split([2 * self.hidden, self.hidden], dim=2)
        h = x.new_zeros(x.shape[0], self.hidden)
        outputs = []
        for g, p in zip(gates.unbind(1), candidates.unbind(1)):
            z, r = torch.sigmoid(g + self.recurrent(h)).chunk(2, dim=1)
            c = torch.tanh(p + self.candidate(r * h))
            h = z * h + (1 - z) * c
            outputs.append(h)
        return torch.stack(outputs, dim=1)

    def gate_sets(self):
        """The six weight sets (weights hidden x inputs, biases) in the files' order."""
        H = self.hidden
        wi, bi = self.input.weight.detach(), self.input.bias.detach()
        wr, br = self.recurrent.weight.detach(), self.recurrent.bias.detach()
        wc, bc = self.candidate.weight.detach(), self.candidate.bias.detach()
        return [(wi[:H], bi[:H]), (wr[:H], br[:H]), (wi[H:2 * H], bi[H:2 * H]), (wr[H:], br[H:]),
                (wi[2 * H:], bi[2 * H:]), (wc, bc)]


class Bidirectional(nn.Module):
    def __init__(self, inputs, hidden=HIDDEN):
        super().__init__()
        self.forward_gru, self.backward_gru = GRU(inputs, hidden), GRU(inputs, hidden)

    def forward(self, x):  # batch, time (a multiple of CHUNK), inputs
        B, T, C = x.shape
        chunks = x.reshape(B * T // CHUNK, CHUNK, C).flip(1)
        backward = self.backward_gru(chunks).flip(1).reshape(B, T, -1)
        return torch.cat([self.forward_gru(x), backward], dim=2)


class Network(nn.Module):
    def __init__(self):
        super().__init__()
        self.bn1 = nn.BatchNorm2d(1, eps=EPSILON)
        self.conv1 = nn.Conv2d(1, 1, 5, padding=2)
        self.conv1bn = nn.BatchNorm2d(1, eps=EPSILON)
        self.conv2 = nn.Conv2d(1, 72, (1, BINS))
        self.conv2bn = nn.BatchNorm2d(72, eps=EPSILON)
        self.gru1 = Bidirectional(72)
        self.gru1bn = nn.BatchNorm1d(256, eps=EPSILON)
        self.gru2 = Bidirectional(256)
        self.gru2bn = nn.BatchNorm1d(256, eps=EPSILON)
        self.root = nn.Linear(256, 13)
        self.pitchClass = nn.Linear(256, 24)
        self.bass = nn.Linear(256, 13)
        self.chord = nn.Linear(312, LABELS)

    def forward(self, frames):  # batch, time, bins -> logits of chord, pitch, root, bass
        x = self.bn1(frames.unsqueeze(1))
        x = self.conv1bn(F.relu(self.conv1(x)))
        x = self.conv2bn(F.relu(self.conv2(x)))              # batch, 72, time, 1
        x = x[:, :, :, 0].transpose(1, 2)                     # batch, time, 72
        x = self.gru1bn(self.gru1(x).transpose(1, 2)).transpose(1, 2)
        x = self.gru2bn(self.gru2(x).transpose(1, 2)).transpose(1, 2)
        root, pitch, bass = self.root(x), self.pitchClass(x), self.bass(x)
        stacked = torch.cat([x, F.pad(F.softmax(root, dim=2), (0, 3)), torch.sigmoid(pitch),
                             F.pad(F.softmax(bass, dim=2), (0, 3))], dim=2)
        return self.chord(stacked), pitch, root, bass


# ---- Weight files

def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def int_field(number, value):
    return varint(number << 3) + varint(value)


def float_field(number, values):
    payload = np.asarray(values, dtype="<f4").tobytes()
    return varint((number << 3) | 2) + varint(len(payload)) + payload


def write_file(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, path)


def convolution_message(weight, bias):
    """ConvolutionNodeWeights of a torch weight (out, in, kernel height, kernel width)."""
    o, i, kh, kw = weight.shape
    values = weight.detach().permute(0, 2, 3, 1).reshape(-1).numpy()
    return (int_field(1, i) + int_field(2, kw) + int_field(3, kh) + int_field(4, o) + float_field(5, values) +
            float_field(8, bias.detach().numpy()))


def normalization_message(bn):
    return (int_field(1, bn.num_features) + float_field(5, bn.weight.detach().numpy()) +
            float_field(6, bn.bias.detach().numpy()) + float_field(7, bn.running_mean.numpy()) +
            float_field(8, bn.running_var.numpy()))


def matrix_message(values):
    values = np.asarray(values, dtype=np.float32)
    rows, columns = (values.shape[0], values.shape[1]) if values.ndim == 2 else (values.shape[0], 1)
    return int_field(1, rows) + int_field(2, columns) + float_field(3, values.reshape(-1))


def save_weights(net, directory):
    os.makedirs(directory, exist_ok=True)

    def put(name, data):
        write_file(os.path.join(directory, name + ".dat"), data)

    for name in ("bn1", "conv1bn", "conv2bn", "gru1bn", "gru2bn"):
        put(name, normalization_message(getattr(net, name)))
    put("conv1", convolution_message(net.conv1.weight, net.conv1.bias))
    put("conv2", convolution_message(net.conv2.weight, net.conv2.bias))
    for name in ("root", "pitchClass", "bass", "chord"):
        layer = getattr(net, name)
        put(name, convolution_message(layer.weight[:, :, None, None], layer.bias))
    for name in ("gru1", "gru2"):
        layer = getattr(net, name)
        for direction, gru in (("_f", layer.forward_gru), ("_b", layer.backward_gru)):
            for gate, (w, b) in zip(GATES, gru.gate_sets()):
                put(name + direction + gate + "_w", w.numpy().astype("<f4").tobytes())
                put(name + direction + gate + "_b", b.numpy().astype("<f4").tobytes())


# ---- Training

def batch_tensors(songs, batch, frames, rng):
    xs, chord, root, bass, pitch = [], [], [], [], []
    for _ in range(batch):
        x, (c, r, b, p) = example(songs[int(rng.integers(0, len(songs)))], frames, rng)
        xs.append(x), chord.append(c), root.append(r), bass.append(b), pitch.append(p)
    return (torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(chord)), torch.from_numpy(np.stack(root)),
            torch.from_numpy(np.stack(bass)), torch.from_numpy(np.stack(pitch)))


def loss_of(net, x, chord, root, bass, pitch):
    c, p, r, b = net(x)
    return (F.cross_entropy(c.reshape(-1, LABELS), chord.reshape(-1)) +
            F.cross_entropy(r.reshape(-1, 13), root.reshape(-1)) +
            F.cross_entropy(b.reshape(-1, 13), bass.reshape(-1)) +
            F.binary_cross_entropy_with_logits(p, pitch))


def probabilities(net, songs, batch=32):
    """Chord probabilities of whole songs (cut to whole chunks), as inference runs them."""
    net.eval()
    out = []
    with torch.no_grad():
        for first in range(0, len(songs), batch):
            group = songs[first:first + batch]
            lengths = [len(s[1]) // CHUNK * CHUNK for s in group]
            T = max(lengths)
            x = np.stack([np.concatenate([s[1][:n], np.full((T - n, BINS), s[3], np.float32)])
                          for s, n in zip(group, lengths)])
            chord = F.softmax(net(torch.from_numpy(x))[0], dim=2).numpy()
            out.extend(chord[k, :n] for k, n in enumerate(lengths))
    net.train()
    return out


def frame_error(net, songs):
    wrong = counted = 0
    for song, scores in zip(songs, probabilities(net, songs)):
        truth = song[2]["chord"][:len(scores)]
        known = truth != LABELS - 1
        wrong += int(np.sum((scores.argmax(axis=1) != truth) & known))
        counted += int(np.sum(known))
    return wrong / max(counted, 1)


def train(args):
    torch.set_num_threads(args.threads)
    songs = Songs(args.songs, args.targets, args.validation_from)
    os.makedirs(args.run, exist_ok=True)
    checkpoint_path = os.path.join(args.run, "checkpoint.pt")
    torch.manual_seed(args.seed)
    net = Network()
    optimiser = torch.optim.Adam(net.parameters(), lr=args.rate)
    state = {"step": 0, "best": float("inf"), "stale": 0, "rate": args.rate}
    rng = np.random.default_rng(args.seed)
    if os.path.exists(checkpoint_path):
        saved = torch.load(checkpoint_path)
        net.load_state_dict(saved["network"])
        optimiser.load_state_dict(saved["optimiser"])
        state = saved["state"]
        rng.bit_generator.state = saved["data"]
        print("resumed at step %d" % state["step"])
    started = time.time()
    while state["stale"] < args.patience:
        songs.refresh()
        if not songs.train or not songs.validation:
            sys.exit("need training and validation songs")
        for group in optimiser.param_groups:
            group["lr"] = state["rate"]
        total = 0.0
        for _ in range(args.steps):
            x, chord, root, bass, pitch = batch_tensors(songs.train, args.batch, args.frames, rng)
            loss = loss_of(net, x, chord, root, bass, pitch)
            optimiser.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(net.parameters(), 5.0)
            optimiser.step()
            total += float(loss)
        state["step"] += args.steps
        error = frame_error(net, songs.validation)
        improved = error < state["best"]
        if improved:
            state["best"], state["stale"] = error, 0
            save_weights(net, os.path.join(args.run, "best.partial"))
            shutil.rmtree(os.path.join(args.run, "best"), ignore_errors=True)
            os.replace(os.path.join(args.run, "best.partial"), os.path.join(args.run, "best"))
        else:
            state["stale"] += 1
            if state["stale"] % 2 == 0:
                state["rate"] *= 0.3
        hours = (time.time() - started) / 3600
        line = "%d\t%.4f\t%.4f\t%d\t%d\t%.3f" % (state["step"], total / args.steps, error, improved,
                                                  len(songs.train), hours)
        print(line, flush=True)
        with open(os.path.join(args.run, "log.tsv"), "a") as log:
            log.write(line + "\n")
        torch.save({"network": net.state_dict(), "optimiser": optimiser.state_dict(), "state": state,
                    "data": rng.bit_generator.state}, checkpoint_path + ".partial")
        os.replace(checkpoint_path + ".partial", checkpoint_path)
        if args.hours and hours >= args.hours:
            print("stopped after %.2f hours; start again to resume" % hours)
            return
    print("best validation error %.4f" % state["best"])


# ---- The decoder's files

def viterbi_errors(scores, truth, transitions, priors):
    """Wrong frames of the Viterbi path, scores added as they stand (as the recogniser does)."""
    T = len(scores)
    delta = priors + scores[0]
    back = np.zeros((T, LABELS), dtype=np.int32)
    for t in range(1, T):
        candidates = delta[None, :] + transitions   # row: label entered, column: label left
        back[t] = candidates.argmax(axis=1)
        delta = candidates[np.arange(LABELS), back[t]] + scores[t]
    path = np.empty(T, dtype=np.int64)
    path[-1] = delta.argmax()
    for t in range(T - 1, 0, -1):
        path[t - 1] = back[t, path[t]]
    known = truth != LABELS - 1
    return int(np.sum((path != truth) & known)), int(np.sum(known))


def decoder(args):
    torch.set_num_threads(args.threads)
    songs = Songs(args.songs, args.targets, args.validation_from)
    songs.refresh()
    net = Network()
    load_weights(net, args.weights)
    scores = probabilities(net, songs.validation)
    counts = np.ones(LABELS)
    for song in songs.train or songs.validation:
        counts += np.bincount(song[2]["chord"], minlength=LABELS)
    log_prior = np.log(counts / counts.sum())
    best = None
    for penalty in (0.0, 0.2, 0.35, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0):
        for weight in (0.0, 0.05, 0.1):
            transitions = np.full((LABELS, LABELS), -penalty)
            np.fill_diagonal(transitions, 0.0)
            priors = weight * log_prior
            wrong = counted = 0
            for song, s in zip(songs.validation, scores):
                w, c = viterbi_errors(s.astype(np.float64), song[2]["chord"][:len(s)], transitions, priors)
                wrong += w
                counted += c
            error = wrong / max(counted, 1)
            print("penalty %.2f prior weight %.2f: error %.4f" % (penalty, weight, error), flush=True)
            if best is None or error < best[0]:
                best = (error, penalty, weight, transitions, priors)
    error, penalty, weight, transitions, priors = best
    print("chosen: penalty %.2f prior weight %.2f, error %.4f" % (penalty, weight, error))
    write_file(os.path.join(args.weights, "transitions.dat"), matrix_message(transitions))
    write_file(os.path.join(args.weights, "priors.dat"), matrix_message(priors))


def load_weights(net, directory):
    """Reads an inference weights directory back into the network (the decoder step's input)."""

    def fields(path):
        data = open(path, "rb").read()
        out, i = {}, 0
        while i < len(data):
            key, i = read_varint(data, i)
            number, kind = key >> 3, key & 7
            if kind == 0:
                out[number], i = read_varint(data, i)
            else:
                length, i = read_varint(data, i)
                out[number] = np.frombuffer(data[i:i + length], dtype="<f4").copy()
                i += length
        return out

    def read_varint(data, i):
        value = shift = 0
        while True:
            byte = data[i]
            i += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value, i

    def tensor(values, like):
        return torch.from_numpy(values.astype(np.float32)).reshape(like.shape)

    with torch.no_grad():
        for name in ("bn1", "conv1bn", "conv2bn", "gru1bn", "gru2bn"):
            bn, f = getattr(net, name), fields(os.path.join(directory, name + ".dat"))
            bn.weight.copy_(tensor(f[5], bn.weight))
            bn.bias.copy_(tensor(f[6], bn.bias))
            bn.running_mean.copy_(tensor(f[7], bn.running_mean))
            bn.running_var.copy_(tensor(f[8], bn.running_var))
        for name in ("conv1", "conv2", "root", "pitchClass", "bass", "chord"):
            layer, f = getattr(net, name), fields(os.path.join(directory, name + ".dat"))
            o, kh, kw, i = f[4], f[3], f[2], f[1]
            w = torch.from_numpy(f[5]).reshape(o, kh, kw, i).permute(0, 3, 1, 2)
            layer.weight.copy_(w.reshape(layer.weight.shape))
            layer.bias.copy_(torch.from_numpy(f[8]))
        for name in ("gru1", "gru2"):
            layer = getattr(net, name)
            for direction, gru in (("_f", layer.forward_gru), ("_b", layer.backward_gru)):
                H = gru.hidden
                sets = []
                for gate in GATES:
                    w = np.fromfile(os.path.join(directory, name + direction + gate + "_w.dat"), dtype="<f4")
                    b = np.fromfile(os.path.join(directory, name + direction + gate + "_b.dat"), dtype="<f4")
                    sets.append((torch.from_numpy(w).reshape(H, -1), torch.from_numpy(b)))
                gru.input.weight.copy_(torch.cat([sets[0][0], sets[2][0], sets[4][0]]))
                gru.input.bias.copy_(torch.cat([sets[0][1], sets[2][1], sets[4][1]]))
                gru.recurrent.weight.copy_(torch.cat([sets[1][0], sets[3][0]]))
                gru.recurrent.bias.copy_(torch.cat([sets[1][1], sets[3][1]]))
                gru.candidate.weight.copy_(sets[5][0])
                gru.candidate.bias.copy_(sets[5][1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    t = sub.add_parser("train")
    t.add_argument("songs")
    t.add_argument("targets")
    t.add_argument("run")
    t.add_argument("--seed", type=int, default=1)
    t.add_argument("--threads", type=int, default=4)
    t.add_argument("--batch", type=int, default=16)
    t.add_argument("--frames", type=int, default=256)
    t.add_argument("--steps", type=int, default=200, help="steps per cycle (then a checkpoint and a validation)")
    t.add_argument("--patience", type=int, default=6, help="cycles without improvement before stopping")
    t.add_argument("--rate", type=float, default=0.001)
    t.add_argument("--hours", type=float, default=0, help="stop after a cycle once this many hours ran")
    t.add_argument("--validation-from", type=int, default=1000000)
    d = sub.add_parser("decoder")
    d.add_argument("songs")
    d.add_argument("targets")
    d.add_argument("weights")
    d.add_argument("--threads", type=int, default=4)
    d.add_argument("--validation-from", type=int, default=1000000)
    args = parser.parse_args()
    if args.command == "train":
        if args.frames % CHUNK:
            parser.error("--frames must be a multiple of %d" % CHUNK)
        train(args)
    else:
        decoder(args)


if __name__ == "__main__":
    main()
