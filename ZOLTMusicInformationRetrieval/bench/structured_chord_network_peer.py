#!/usr/bin/env python3
"""The peer of the structured chord network benchmark: the same network in PyTorch on
the processor (random weights, evaluation mode), fed the frames of a song in blocks of
1,024 frames. Prints "median_ms <milliseconds>" for one song.

    /usr/bin/python3 structured_chord_network_peer.py --threads 16 --frames 2600 --repeats 5
"""
import argparse
import statistics
import time

import torch
import torch.nn as nn
import torch.nn.functional as F

BINS, LABELS, BLOCK = 216, 170, 1024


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

    def forward(self, frames):  # frames: T x BINS
        x = frames.reshape(1, 1, -1, BINS)
        x = self.conv1bn(F.relu(self.conv1(self.bn1(x))))
        x = self.conv2bn(F.relu(self.conv2(x)))           # 1 x 72 x T x 1
        x = x.squeeze(3).transpose(1, 2)                    # 1 x T x 72
        x, _ = self.gru1(x)
        x = self.gru1bn(x.transpose(1, 2)).transpose(1, 2)
        x, _ = self.gru2(x)
        x = self.gru2bn(x.transpose(1, 2)).transpose(1, 2)[0]  # T x 256
        root = F.softmax(self.root(x), dim=1)
        pitch = torch.sigmoid(self.pitch(x))
        bass = F.softmax(self.bass(x), dim=1)
        stacked = torch.cat([x, F.pad(root, (0, 3)), pitch, F.pad(bass, (0, 3))], dim=1)
        return F.softmax(self.chord(stacked), dim=1), pitch, root, bass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--frames", type=int, default=2600)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(7)
    network = StructuredChordNetwork().eval()
    song = torch.randn(args.frames, BINS) * 10

    def run():
        with torch.no_grad():
            outputs = [network(song[start:start + BLOCK]) for start in range(0, args.frames, BLOCK)]
        return torch.cat([o[0] for o in outputs])

    run()  # warm-up
    times = []
    for _ in range(args.repeats):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000)
    print("median_ms %.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
