#!/usr/bin/env python3
"""Makes the reference of the structured training graph test.

The head weights, the features and the labels are not stored: both sides draw or compute
them alike (tests/SeededChordWeights.h describes the generator; the labels follow the
formulas below). This script computes, with PyTorch autograd in double precision, each
sequence's total loss -- root, bass and chord soft-max cross entropy and pitch-class
sigmoid cross entropy, label smoothing 0.1 (over the classes, and toward 1/2 for the
sigmoid), the chord loss weighted per value, each summed over the steps and scaled by
0.25 / steps -- and its gradient with respect to the features, and writes them as
MPSCNNImage messages: the losses one row per sequence, the gradients one file per
sequence (a row per step, 256 channels).

    /usr/bin/python3 make_structured_training_fixture.py
"""
import os

import numpy as np
import torch
import torch.nn.functional as F

from make_structured_chord_fixture import SEED, SeededValues, head, image_message, tensor

HERE = os.path.dirname(os.path.abspath(__file__))
STEPS = 5
SEQUENCES = 2
LABELS = 7
FEATURES = 256
SMOOTHING = 0.1


def one_hot(classes, index):
    row = [0.0] * classes
    row[index] = 1.0
    return row


def labels(n):
    chord = [one_hot(LABELS, (3 * n + 2 * t) % LABELS) for t in range(STEPS)]
    root = [one_hot(13, (n + t) % 13) for t in range(STEPS)]
    bass = [one_hot(13, (2 * n + 3 * t) % 13) for t in range(STEPS)]
    pitch = [[1.0 if (c + n + t) % 3 == 0 else 0.0 for c in range(24)] for t in range(STEPS)]
    weights = [[0.5 + ((c + t + n) % 4) * 0.25 for c in range(LABELS)] for t in range(STEPS)]
    as_tensor = lambda rows: torch.tensor(rows, dtype=torch.float64)
    return as_tensor(chord), as_tensor(root), as_tensor(bass), as_tensor(pitch), as_tensor(weights)


def soft_max_loss(x, target, weights=None):
    classes = x.shape[1]
    smoothed = (1 - SMOOTHING) * target + SMOOTHING / classes
    terms = smoothed * F.log_softmax(x, dim=1)
    if weights is not None:
        terms = terms * weights
    return -terms.sum()


def sigmoid_loss(x, target):
    smoothed = (1 - SMOOTHING) * target + SMOOTHING / 2
    return F.binary_cross_entropy_with_logits(x, smoothed, reduction="sum")


def total_loss(x, n):
    chord_t, root_t, bass_t, pitch_t, weights = labels(n)
    root = head("root", x, FEATURES, 13)
    pitch = head("pitchClass", x, FEATURES, 24)
    bass = head("bass", x, FEATURES, 13)
    stacked = torch.cat([x, F.pad(F.softmax(root, dim=1), (0, 3)), torch.sigmoid(pitch),
                         F.pad(F.softmax(bass, dim=1), (0, 3))], dim=1)
    chord = head("chord", stacked, 312, LABELS)
    scale = 0.25 / STEPS
    return scale * ((soft_max_loss(root, root_t) + soft_max_loss(bass, bass_t)) +
                    (soft_max_loss(chord, chord_t, weights) + sigmoid_loss(pitch, pitch_t)))


def main():
    losses = []
    for n in range(SEQUENCES):
        x = tensor(SeededValues("features%d" % n, SEED).next(STEPS * FEATURES, np.float32(1)), STEPS, FEATURES)
        x.requires_grad_(True)
        loss = total_loss(x, n)
        loss.backward()
        losses.append([loss.item()])
        with open(os.path.join(HERE, "structured_training_gradient%d_expected.dat" % n), "wb") as f:
            f.write(image_message(x.grad.numpy()))
    with open(os.path.join(HERE, "structured_training_loss_expected.dat"), "wb") as f:
        f.write(image_message(np.array(losses)))


if __name__ == "__main__":
    main()
