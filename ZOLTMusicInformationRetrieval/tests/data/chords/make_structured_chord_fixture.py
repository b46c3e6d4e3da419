#!/usr/bin/env python3
"""Makes the reference outputs of the structured chord network test.

The weights and the input frames are not stored: both sides draw them from the same
seeded generator (tests/SeededChordWeights.h describes it). This script computes the
network with PyTorch in double precision -- batch normalisation, the two convolutions
with fused ReLU, the two bidirectional GRUs of our cell (reset gate before the recurrent
product; the backward direction restarts at every chunk of SEQUENCE_LENGTH frames), and
the root, pitch, bass and chord heads -- and writes the four outputs as MPSCNNImage
messages (height = frames, width 1, the classes as channels).

    /usr/bin/python3 make_structured_chord_fixture.py
"""
import os
import struct

import numpy as np
import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = 19
FRAMES = 40
SEQUENCE_LENGTH = 16
BINS = 216
LABELS = 170
DT = torch.float64
MASK = (1 << 64) - 1


class SeededValues:
    def __init__(self, name, seed):
        h = 0xcbf29ce484222325
        for c in name.encode():
            h = ((h ^ c) * 0x100000001b3) & MASK
        self.state = h ^ seed

    def next(self, count, scale):
        out = np.empty(count, dtype=np.float32)
        scale = np.float32(scale)
        for i in range(count):
            self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
            z = self.state
            z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
            z ^= z >> 31
            out[i] = np.float32((z >> 40) * 2.0 ** -24 * 2.0 - 1.0) * scale
        return out


def fan_in_scale(n):
    return np.float32(1) / np.sqrt(np.float32(n))


def tensor(values, *shape):
    return torch.tensor(values.astype(np.float64), dtype=DT).reshape(*shape)


def convolution(name, kw, kh, cin, cout):
    values = SeededValues(name, SEED)
    w = values.next(kw * kh * cin * cout, fan_in_scale(kw * kh * cin))
    b = values.next(cout, np.float32(0.1))
    weight = tensor(w, cout, kh, kw, cin).permute(0, 3, 1, 2)  # [o][ky][kx][i] -> o, i, kh, kw
    return weight, tensor(b, cout)


def batch_norm(name, channels):
    values = SeededValues(name, SEED)
    gamma = np.float32(1) + values.next(channels, np.float32(0.2))
    beta = values.next(channels, np.float32(0.1))
    mean = values.next(channels, np.float32(0.1))
    var = np.float32(1) + values.next(channels, np.float32(0.25))
    return [tensor(v, channels) for v in (gamma, beta, mean, var)]


def normalise(x, params, channel_dim):
    gamma, beta, mean, var = params
    shape = [1] * x.dim()
    shape[channel_dim] = -1
    return (x - mean.reshape(shape)) / torch.sqrt(var.reshape(shape) + 0.001) * gamma.reshape(shape) + \
        beta.reshape(shape)


GATES = ["_inputGateInput", "_inputGateRecurrent", "_recurrentGateInput",
         "_recurrentGateRecurrent", "_outputGateInput", "_outputGateRecurrent"]


def gru_sets(prefix, inputs, hidden):
    sets = {}
    for gate in GATES:
        n_in = inputs if gate.endswith("Input") else hidden
        values = SeededValues(prefix + gate, SEED)
        w = values.next(n_in * hidden, fan_in_scale(n_in))
        b = values.next(hidden, np.float32(0.1))
        sets[gate] = (tensor(w, hidden, n_in), tensor(b, hidden))
    return sets


def gru_run(sets, xs, h):
    outputs = []
    for x in xs:
        def lin(gate_in, gate_rec, state):
            (wi, bi), (wr, br) = sets[gate_in], sets[gate_rec]
            return wi @ x + bi + wr @ state + br
        z = torch.sigmoid(lin("_inputGateInput", "_inputGateRecurrent", h))
        r = torch.sigmoid(lin("_recurrentGateInput", "_recurrentGateRecurrent", h))
        c = torch.tanh(lin("_outputGateInput", "_outputGateRecurrent", r * h))
        h = z * h + (1 - z) * c
        outputs.append(h)
    return torch.stack(outputs), h


def bidirectional(name, xs, inputs, hidden=128):
    forward, backward = gru_sets(name + "_f", inputs, hidden), gru_sets(name + "_b", inputs, hidden)
    fwd, _ = gru_run(forward, xs, torch.zeros(hidden, dtype=DT))
    bwd = torch.zeros(len(xs), hidden, dtype=DT)
    for start in range(0, len(xs), SEQUENCE_LENGTH):
        end = min(len(xs), start + SEQUENCE_LENGTH)
        ys, _ = gru_run(backward, xs[start:end].flip(0), torch.zeros(hidden, dtype=DT))
        bwd[start:end] = ys.flip(0)
    return torch.cat([fwd, bwd], dim=1)


def head(name, x, cin, cout):
    weight, bias = convolution(name, 1, 1, cin, cout)
    return x @ weight[:, :, 0, 0].T + bias


def network(frames):
    x = frames.reshape(1, 1, FRAMES, BINS)                       # n, c, h (frames), w (bins)
    x = normalise(x, batch_norm("bn1", 1), 1)
    w, b = convolution("conv1", 5, 5, 1, 1)
    x = F.relu(F.conv2d(F.pad(x, (2, 2, 2, 2)), w, b))
    x = normalise(x, batch_norm("conv1bn", 1), 1)
    w, b = convolution("conv2", BINS, 1, 1, 72)
    x = F.relu(F.conv2d(x, w, b))                                 # 1, 72, frames, 1
    x = normalise(x, batch_norm("conv2bn", 72), 1)[0, :, :, 0].T  # frames, 72
    x = bidirectional("gru1", x, 72)
    x = normalise(x, batch_norm("gru1bn", 256), 1)
    x = bidirectional("gru2", x, 256)
    x = normalise(x, batch_norm("gru2bn", 256), 1)
    root = F.softmax(head("root", x, 256, 13), dim=1)
    pitch = torch.sigmoid(head("pitchClass", x, 256, 24))
    bass = F.softmax(head("bass", x, 256, 13), dim=1)
    stacked = torch.cat([x, F.pad(root, (0, 3)), pitch, F.pad(bass, (0, 3))], dim=1)
    chord = F.softmax(head("chord", stacked, 312, LABELS), dim=1)
    return chord, pitch, root, bass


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


def image_message(rows):
    h, c = rows.shape
    payload = struct.pack("<%df" % (h * c), *rows.reshape(-1).tolist())
    return (varint(1 << 3) + varint(1) + varint(2 << 3) + varint(h) + varint(3 << 3) + varint(c) +
            varint((4 << 3) | 2) + varint(len(payload)) + payload)


def main():
    frames = tensor(SeededValues("frames", SEED).next(FRAMES * BINS, np.float32(10)), FRAMES, BINS)
    with torch.no_grad():
        outputs = network(frames)
    for name, values in zip(["chord", "pitch", "root", "bass"], outputs):
        with open(os.path.join(HERE, "structured_%s_expected.dat" % name), "wb") as f:
            f.write(image_message(values))


if __name__ == "__main__":
    main()
