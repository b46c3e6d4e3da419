#!/usr/bin/python3
"""Writes statistics_fixture.txt: random vectors and what numpy and scipy say of them.

Run once with /usr/bin/python3 (numpy, scipy); the output is committed. Values are
rounded to single precision first, so both element types read the same data, and
written with 17 significant digits so they read back exactly.
"""
import numpy as np
from scipy.special import logsumexp, softmax

rng = np.random.default_rng(20261217)


def line(name, values):
    return name + " " + " ".join(repr(float(v)) for v in np.atleast_1d(values))


cases = []
for n in (1, 2, 5, 8, 64, 301):
    for scale, offset in ((1.0, 0.5), (30.0, -10.0)):
        x = (rng.uniform(-1.0, 2.0, n) * scale + offset).astype(np.float32).astype(np.float64)
        y = rng.uniform(-1.0, 1.0, n).astype(np.float32).astype(np.float64)
        cases.append([
            f"case {n}",
            line("x", x),
            line("y", y),
            line("sum", np.sum(x)),
            line("sumOfElementSquares", np.sum(x * x)),
            line("mean", np.mean(x)),
            line("rms", np.sqrt(np.mean(x * x))),
            line("max", np.max(x)),
            line("min", np.min(x)),
            line("maximumMagnitude", np.max(np.abs(x))),
            line("argmax", np.argmax(x)),
            line("median", np.median(x)),
            line("logSumExp", logsumexp(x)),
            line("dot", np.dot(x, y)),
            line("softmax", softmax(x)),
            "end",
        ])

with open("statistics_fixture.txt", "w") as f:
    for case in cases:
        f.write("\n".join(case) + "\n")
