#!/usr/bin/env python3
"""Decodes a .huf file, written from the file format alone:

  bytes 0-3   N, signed 32-bit little-endian (input length + 1)
  then bits, each byte from its most significant bit down:
    the tree in pre-order: 0 = internal node, then its left and right
    subtree; 1 = leaf, then the leaf's 8-bit symbol (high bit first);
    then the codes of N symbols (0 = left, 1 = right); the last one is
    the closing byte 0xFF, which is not part of the output.

usage: huf_decode.py IN.huf OUT   (prints the longest code length)
"""
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    n = int.from_bytes(data[0:4], "little", signed=True)
    stream = data[4:]
    pos = 0

    def bit():
        nonlocal pos
        b = (stream[pos >> 3] >> (7 - (pos & 7))) & 1
        pos += 1
        return b

    # nodes: ("leaf", symbol) or ("node", left, right)
    nodes = []

    def read_node():
        index = len(nodes)
        nodes.append(None)
        if bit() == 1:
            sym = 0
            for _ in range(8):
                sym = (sym << 1) | bit()
            nodes[index] = ("leaf", sym)
        else:
            left = read_node()
            right = read_node()
            nodes[index] = ("node", left, right)
        return index

    sys.setrecursionlimit(10000)
    root = read_node()

    def depth(i, d):
        if nodes[i][0] == "leaf":
            return d
        return max(depth(nodes[i][1], d + 1), depth(nodes[i][2], d + 1))

    out = bytearray()
    want = n - 1
    if nodes[root][0] == "leaf":
        out = bytes([nodes[root][1]]) * want
        open(sys.argv[2], "wb").write(out)
        print(1)
        return

    # Per (internal node, byte): symbols emitted and the node reached.
    internal = [i for i, nd in enumerate(nodes) if nd[0] == "node"]
    table = [None] * len(nodes)
    for s in internal:
        row = []
        for v in range(256):
            cur = s
            emitted = bytearray()
            for k in range(7, -1, -1):
                nd = nodes[cur]
                cur = nd[1] if ((v >> k) & 1) == 0 else nd[2]
                if nodes[cur][0] == "leaf":
                    emitted.append(nodes[cur][1])
                    cur = root
            row.append((bytes(emitted), cur))
        table[s] = row

    # Bits up to the next byte boundary one by one, then whole bytes.
    cur = root
    while pos & 7 and len(out) < want:
        nd = nodes[cur]
        cur = nd[1] if bit() == 0 else nd[2]
        if nodes[cur][0] == "leaf":
            out.append(nodes[cur][1])
            cur = root
    start = pos >> 3
    step = 1 << 16
    for block in range(start, len(stream), step):
        for v in stream[block:block + step]:
            emitted, cur = table[cur][v]
            out += emitted
        if len(out) >= want:
            break
    if len(out) < want:
        sys.exit("stream ends after %d of %d symbols" % (len(out), want))
    open(sys.argv[2], "wb").write(bytes(out[:want]))
    print(depth(root, 0))


main()
