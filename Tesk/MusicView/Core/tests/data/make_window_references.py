#!/usr/bin/python3
"""Writes windows.txt: the window functions of the spectrum operations as SciPy
computes them, for the tests to compare with.

Each line: NAME LENGTH VALUE... (values with nine significant digits).
  hamming, hann           scipy.signal.windows.{hamming,hann}(N) (symmetric)
  halfhamming, halfhann   the last N values of the same window over 2N values
  tukey                   the cosine taper of ratio 0.2 over N values: the middle
                          N values of tukey(N + 2, 0.2), whose ends are zero
  halftukey               the last N values of the taper over 2N values

Run: /usr/bin/python3 make_window_references.py > windows.txt
"""
from scipy.signal import windows

LENGTHS = [2, 3, 5, 10, 29, 64, 100, 257, 1024]


def emit(name, values):
    print(name, len(values), " ".join(f"{v:.9g}" for v in values))


for n in LENGTHS:
    emit("hamming", windows.hamming(n))
    emit("hann", windows.hann(n))
    emit("halfhamming", windows.hamming(2 * n)[n:])
    emit("halfhann", windows.hann(2 * n)[n:])
    emit("tukey", windows.tukey(n + 2, 0.2)[1:-1])
    emit("halftukey", windows.tukey(2 * n + 2, 0.2)[1:-1][n:])
