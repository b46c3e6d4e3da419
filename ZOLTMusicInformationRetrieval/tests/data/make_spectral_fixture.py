#!/usr/bin/python3
"""Writes spectral_fixture.txt: short-time magnitude spectra and Slaney mel filter
banks computed with numpy, the references of the STFT and mel tests.

Run once with /usr/bin/python3 (numpy); the output is committed. The test signal is
a formula both sides compute in double precision and round to single precision.
Values are written with 9 significant digits (enough for a float); a mel row
is its first non-zero column followed by its non-zero run.
"""
import numpy as np


def signal(count, rate):
    n = np.arange(count, dtype=np.float64)
    noise = ((n * 7919) % 1000) / 500.0 - 1.0
    x = (0.5 * np.sin(2 * np.pi * 440.0 * n / rate)
         + 0.3 * np.sin(2 * np.pi * 1234.5 * n / rate + 0.3)
         + 0.1 * noise)
    return x.astype(np.float32).astype(np.float64)


def stft_frames(x, hop, block, fft_size, frames):
    window = 0.5 * (1 - np.cos(2 * np.pi * np.arange(block) / block))  # periodic Hann
    rows = []
    for f in frames:
        start = f * hop
        end = min(start + block, len(x))
        chunk = np.zeros(fft_size)
        chunk[:end - start] = x[start:end]
        chunk[:block] *= window
        spectrum = np.abs(np.fft.rfft(chunk))[:fft_size // 2]
        rows.append(spectrum)
    return rows


def hz_to_mel(f):
    return f / (200.0 / 3) if f < 1000 else 1000 / (200.0 / 3) + np.log(f / 1000) / (np.log(6.4) / 27)


def mel_to_hz(m):
    brk = 1000 / (200.0 / 3)
    return m * (200.0 / 3) if m < brk else 1000 * np.exp((m - brk) * (np.log(6.4) / 27))


def mel_bank(fft_size, bands, rate, fmin, fmax):
    freqs = np.arange(fft_size // 2) / fft_size * rate
    lo, hi = hz_to_mel(fmin), hz_to_mel(fmax)
    points = np.array([mel_to_hz(lo + j / (bands + 1) * (hi - lo)) for j in range(bands + 2)])
    weights = np.zeros((bands, fft_size // 2))
    for b in range(bands):
        l, c, u = points[b], points[b + 1], points[b + 2]
        rising = (freqs - l) / (c - l)
        falling = (u - freqs) / (u - c)
        weights[b] = np.maximum(0, np.minimum(rising, falling)) * 2 / (u - l)
    return weights


def fmt(values):
    return " ".join(f"{float(v):.9g}" for v in values)


out = []
for (count, rate, hop, block, fft_size, frames) in (
        (2000, 8000.0, 32, 256, 256, (0, 1, 17, 58, 61)),
        (3000, 22050.0, 100, 200, 256, (0, 5, 27, 29)),
):
    x = signal(count, rate)
    out.append(f"stft {count} {rate:g} {hop} {block} {fft_size} {len(frames)}")
    for f, row in zip(frames, stft_frames(x, hop, block, fft_size, frames)):
        out.append(f"frame {f} " + fmt(row))

for (fft_size, bands, rate, fmin, fmax) in (
        (256, 40, 8000.0, 0.0, 4000.0),
        (2048, 128, 22050.0, 0.0, 11025.0),
        (1024, 24, 44100.0, 100.0, 5000.0),
):
    w = mel_bank(fft_size, bands, rate, fmin, fmax)
    out.append(f"mel {fft_size} {bands} {rate:g} {fmin:g} {fmax:g}")
    for row in w:
        # The non-zero run of the row: its first column, then its values.
        nonzero = np.nonzero(row)[0]
        first = int(nonzero[0]) if len(nonzero) else 0
        last = int(nonzero[-1]) + 1 if len(nonzero) else 0
        out.append(f"row {first} " + fmt(row[first:last]))

with open("spectral_fixture.txt", "w") as f:
    f.write("\n".join(out) + "\n")
