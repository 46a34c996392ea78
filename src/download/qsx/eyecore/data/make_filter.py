#!/usr/bin/env python3
"""Writes step14b_filter.txt: the 64-fold interpolation filter of the
waveform eye map, 4095 low-pass coefficients (cut-off at 1/64 of the Nyquist
frequency, Kaiser window with beta 8) scaled by 64 so that the zero-stuffed
series keeps its level.  One data line, coefficients in filter order.

Usage: make_filter.py [output path]   (default: beside this script)
"""
import os
import sys

import numpy
import scipy.signal


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "step14b_filter.txt")
    h = scipy.signal.firwin(4095, 1 / 64, window=("kaiser", 8)) * 64
    assert h.shape == (4095,) and numpy.all(numpy.isfinite(h))
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write(" ".join(repr(float(c)) for c in h) + "\n")


if __name__ == "__main__":
    main()
