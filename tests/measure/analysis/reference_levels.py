#!/usr/bin/python3
"""Reference levels for the noise analysis test, computed without its code.

Reads a file of 32-bit little-endian float samples, 48 kHz stereo
interleaved, and prints the Z, A and 468 levels (dBFS, mean square of both
channels) of input frames FROM ... TO, the DC offset level (the larger
channel mean, dBFS) and the peak. The weightings are the standards' own
formulas; each is applied to the whole signal at once in the frequency
domain (one FFT of the whole file, so the resolution is far finer than
the analysis' own), which no block boundary touches.

usage: reference_levels.py FILE FROM TO
"""
import sys

import numpy as np
from scipy import fft


def a_weighting(f):
    # IEC 61672-1, the analogue A weighting, 0 dB at 1 kHz.
    c1, c2, c3, c4 = 20.598997**2, 107.65265**2, 737.86223**2, 12194.217**2

    def raw(f):
        f2 = f * f
        return c4 * f2 * f2 / ((f2 + c1) * np.sqrt(f2 + c2) * np.sqrt(f2 + c3) * (f2 + c4))

    return raw(f) / raw(1000.0)


def itu468_weighting(f):
    # ITU-R BS.468, the weighting network's response, 0 dB at 1 kHz.
    def raw(f):
        h1 = (-4.737338981378384e-24 * f**6 + 2.043828333606125e-15 * f**4
              - 1.363894795463638e-7 * f**2 + 1)
        h2 = (1.306612257412824e-19 * f**5 - 2.118150887518656e-11 * f**3
              + 5.559488023498642e-4 * f)
        return 1.246332637532143e-4 * f / np.hypot(h1, h2)

    return raw(f) / raw(1000.0)


def z_band(f):
    # The Z band as the analysis defines it: flat from 19.5 Hz to 20 kHz,
    # raised-cosine edges down to 0 at 8 Hz and at 20.1 kHz.
    def rise(x):
        return 0.5 - 0.5 * np.cos(np.pi * np.clip(x, 0.0, 1.0))

    return rise((f - 8.0) / 11.5) * (1.0 - rise((f - 20000.0) / 100.0))


def level_db(mean_square):
    return 10 * np.log10(mean_square) if mean_square > 0 else float("-inf")


def main():
    path, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    x = np.fromfile(path, dtype="<f4").astype(np.float64).reshape(-1, 2)
    n = x.shape[0]
    freqs = fft.rfftfreq(n, 1.0 / 48000.0)
    spectra = fft.rfft(x, axis=0)
    for name, curve in (("Z", z_band), ("A", a_weighting), ("468", itu468_weighting)):
        gain = curve(freqs)
        gain[0] = 0.0
        y = fft.irfft(spectra * gain[:, None], n=n, axis=0)
        print(name, repr(level_db(np.mean(y[start:end] ** 2))))
    dc = np.abs(np.mean(x, axis=0)).max()
    print("DC", repr(20 * np.log10(dc) if dc > 0 else float("-inf")))
    print("peak", repr(float(np.abs(x).max())))


if __name__ == "__main__":
    main()
