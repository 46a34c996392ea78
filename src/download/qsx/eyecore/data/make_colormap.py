#!/usr/bin/env python3
"""Writes map_color.csv: the 256 colours of the eye plots, one "r,g,b" row
each with components in [0, 1], running from dark blue through cyan, yellow
and red to dark red (a piecewise-linear blue-to-red ramp).

Usage: make_colormap.py [output path]   (default: beside this script)
"""
import os
import sys


def ramp(x):
    def clip(v):
        return min(max(v, 0.0), 1.0)
    return (clip(1.5 - abs(4 * x - 3)), clip(1.5 - abs(4 * x - 2)), clip(1.5 - abs(4 * x - 1)))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "map_color.csv")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        for i in range(256):
            f.write("%.6f,%.6f,%.6f\n" % ramp(i / 255))


if __name__ == "__main__":
    main()
