"""The counter eye map against a numpy transcription of its assembly, on a
seeded random word table and on tables of one repeated word."""
import numpy as np

from eyecore_common import Cases, Probe, assert_exact, parse_args

Q = 24576


def counter_map(words, depth):
    w = np.trunc(words).astype(np.int64)
    fields = []
    for k in range(4):
        wk = w[k * Q:(k + 1) * Q]
        f = np.zeros(4 * Q)
        f[0::4] = (wk // 32768) % 32
        f[1::4] = (wk // 1024) % 32
        f[2::4] = (wk // 32) % 32
        f[3::4] = wk % 32
        f[f == 31] = 0
        f[f == depth] = 0
        fields.append(f)

    def s(k, m):
        return fields[k][m::4].reshape((256, 96), order="F")

    total = np.zeros((512, 96))
    for m in range(4):
        a = np.vstack((np.flipud(s(1, m)), s(0, m)))
        b = np.vstack((np.flipud(s(3, m)), s(2, m)))
        total = total + (2.0 ** a + 2.0 ** b)
    return total - 8


def check_random(probe, seed, depth):
    rng = np.random.default_rng(seed)
    words = rng.integers(0, 1048576, 4 * Q).astype(float)
    # plenty of fields equal to 31 and to the depth
    words[rng.choice(4 * Q, 3000, replace=False)] = 1048575
    words[rng.choice(4 * Q, 3000, replace=False)] = depth * (32768 + 1)
    (got,) = probe.run("counter", words.reshape(-1, 1), depth)
    assert_exact("counter map", got, counter_map(words, depth))


def check_word(probe, word, depth, cell):
    (got,) = probe.run("counter", np.full((4 * Q, 1), float(word)), depth)
    assert_exact("map of word %d" % word, got, np.full((512, 96), float(cell)))


def check_rows_from_code_zero(probe):
    words = np.zeros(4 * Q)
    for block, value in ((0, 1), (1, 2), (2, 3), (3, 4)):
        words[block * Q + 0] = value   # code 0 of phase 0
        words[block * Q + 255] = value + 4   # code 255 of phase 0
    (got,) = probe.run("counter", words.reshape(-1, 1), 10)
    # fields (0, 0, 0, v): 2^v - 1 per block
    assert got[255, 0] == (2 ** 2 - 1) + (2 ** 4 - 1), got[255, 0]
    assert got[256, 0] == (2 ** 1 - 1) + (2 ** 3 - 1), got[256, 0]
    assert got[0, 0] == (2 ** 6 - 1) + (2 ** 8 - 1), got[0, 0]
    assert got[511, 0] == (2 ** 5 - 1) + (2 ** 7 - 1), got[511, 0]


def check_axes(probe):
    (got,) = probe.run("axes", 96, 512)
    assert_exact("axes", got.ravel(), [-0.75, 0.75, -400, 400])


def check_refusal(probe):
    assert probe.run("counter", np.zeros((4 * Q - 4, 1)), 10, expect_ok=False) is None
    assert probe.run("counter", np.zeros((4 * Q, 2)), 10, expect_ok=False) is None


def main():
    args = parse_args()
    probe = Probe(args.probe)
    cases = Cases()
    for seed, depth in ((1, 10), (2, 14), (3, 27)):
        cases.check("random words seed %d depth %d" % (seed, depth), check_random, probe, seed, depth)
    for word, depth, cell in ((32770, 10, 8), (1048575, 10, 0), (13, 14, 2 * 8191), (0, 17, 0)):
        cases.check("word %d depth %d" % (word, depth), check_word, probe, word, depth, cell)
    cases.check("rows 255/256 from code 0", check_rows_from_code_zero, probe)
    cases.check("axes", check_axes, probe)
    cases.check("refusal of other shapes", check_refusal, probe)
    cases.finish()


if __name__ == "__main__":
    main()
