#!/usr/bin/env python3
"""The peer of the structured chord training benchmark: one training step of the same
network in PyTorch on the processor (batch statistics in the normalisations, the four head
losses with label smoothing 0.1, each summed over the steps and scaled by 1 / (4 × frames),
autograd, torch.optim.Adam with rate 0.001) on the batch the benchmark wrote to --input:
float32 values, per sequence its frames (frames x 216), then its chord (x 170), root (x 13),
bass (x 13) and pitch-class (x 24) labels. Without --input the batch is random.
Prints "median_ms <milliseconds>" for one step.

    /usr/bin/python3 structured_chord_training_peer.py --threads 16 --batch 8 --frames 512 --repeats 5 \
        [--input batch.f32]
"""
import argparse
import os
import statistics
import time


def thread_count():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--threads", type=int, default=1)
    return parser.parse_known_args()[0].threads


# torch.set_num_threads does not reach the BLAS it calls (Debian's threaded OpenBLAS), which
# otherwise starts a spinning thread per processor for every product; it reads its thread
# count when it is loaded, so this comes before the import.
if __name__ == "__main__":
    for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS"):
        os.environ[variable] = str(thread_count())

import torch  # noqa: E402
import torch.nn as nn  # noqa: E402
import torch.nn.functional as F  # noqa: E402

BINS, LABELS, SMOOTHING = 216, 170, 0.1


class StructuredChordNetwork(nn.Module):
    def __init__(self):
        super().__init__()
        self.bn1 = nn.BatchNorm2d(1, eps=0.001)
        self.conv1 = nn.Conv2d(1, 1, 5, padding=2)
        self.conv1bn = nn.BatchNorm2d(1, eps=0.001)
        self.conv2 = nn.Conv2d(1, 72, (1, BINS))
        self.conv2bn = nn.BatchNorm2d(72, eps=0.001)
        self.gru1 = nn.GRU(72, 128, bidirectional=True, batch_first=True)
        self.gru1bn = nn.BatchNorm1d(256, eps=0.001)
        self.gru2 = nn.GRU(256, 128, bidirectional=True, batch_first=True)
        self.gru2bn = nn.BatchNorm1d(256, eps=0.001)
        self.root = nn.Linear(256, 13)
        self.pitch = nn.Linear(256, 24)
        self.bass = nn.Linear(256, 13)
        self.chord = nn.Linear(312, LABELS)

    def forward(self, frames):  # frames: B x T x BINS
        x = frames.unsqueeze(1)
        x = self.conv1bn(F.relu(self.conv1(self.bn1(x))))
        x = self.conv2bn(F.relu(self.conv2(x)))            # B x 72 x T x 1
        x = x.squeeze(3).transpose(1, 2)                     # B x T x 72
        x, _ = self.gru1(x)
        x = self.gru1bn(x.transpose(1, 2)).transpose(1, 2)
        x, _ = self.gru2(x)
        x = self.gru2bn(x.transpose(1, 2)).transpose(1, 2)  # B x T x 256
        root, pitch, bass = self.root(x), self.pitch(x), self.bass(x)
        stacked = torch.cat([x, F.pad(F.softmax(root, dim=2), (0, 3)), torch.sigmoid(pitch),
                             F.pad(F.softmax(bass, dim=2), (0, 3))], dim=2)
        return self.chord(stacked), root, pitch, bass


def softmax_loss(logits, target, weights=None):
    classes = logits.shape[-1]
    smoothed = target * (1 - SMOOTHING) + SMOOTHING / classes
    loss = -smoothed * F.log_softmax(logits, dim=-1)
    if weights is not None:
        loss = loss * weights
    return loss.sum()


def sigmoid_loss(logits, target):
    smoothed = target * (1 - SMOOTHING) + 0.5 * SMOOTHING
    return F.binary_cross_entropy_with_logits(logits, smoothed, reduction="sum")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--frames", type=int, default=512)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--input")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(7)
    B, T = args.batch, args.frames
    network = StructuredChordNetwork().train()
    optimizer = torch.optim.Adam(network.parameters(), lr=0.001)
    if args.input:
        widths = [BINS, LABELS, 13, 13, 24]
        with open(args.input, "rb") as f:
            flat = torch.frombuffer(bytearray(f.read()), dtype=torch.float32)
        if flat.numel() != B * T * sum(widths):
            raise SystemExit("the input holds %d values, not %d" % (flat.numel(), B * T * sum(widths)))
        parts = flat.view(B, T * sum(widths)).split([T * w for w in widths], dim=1)
        frames, chord, root, bass, pitch = (p.reshape(B, T, w).contiguous() for p, w in zip(parts, widths))
    else:
        frames = torch.rand(B, T, BINS) * 10

        def one_hot(classes):
            return F.one_hot(torch.randint(classes, (B, T)), classes).float()

        chord, root, bass = one_hot(LABELS), one_hot(13), one_hot(13)
        pitch = torch.randint(2, (B, T, 24)).float()
    chord_weights = torch.ones(B, T, LABELS)
    scale = 1.0 / T * 0.25

    def step():
        optimizer.zero_grad()
        c, r, p, b = network(frames)
        total = scale * ((softmax_loss(r, root) + softmax_loss(b, bass))
                         + (softmax_loss(c, chord, chord_weights) + sigmoid_loss(p, pitch)))
        total.backward()
        optimizer.step()
        return total.item()

    step()  # warm-up
    times = []
    for _ in range(args.repeats):
        start = time.perf_counter()
        step()
        times.append((time.perf_counter() - start) * 1000)
    print("median_ms %.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
