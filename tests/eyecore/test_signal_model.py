"""The waveform calibration and bathtub against a signal model whose eye is
known: NRZ +-1 per lane scaled by a gain g_i and shifted by an offset
|o_i| <= 0.2 g_i, noise N(0, 0.15) added before the gain, 4 lanes, 160000
samples, fixed seeds."""
import numpy as np
import scipy.stats

from eyecore_common import Cases, Probe, parse_args

SIGMA = 0.15
LANES = 4
SAMPLES = 160000


def model(seed):
    rng = np.random.default_rng(seed)
    gain = rng.uniform(0.5, 2.0, LANES)
    offset = rng.uniform(-0.2, 0.2, LANES) * gain
    rows = SAMPLES // LANES
    bits = rng.integers(0, 2, (rows, LANES)) * 2 - 1.0
    return gain * (bits + rng.normal(0, SIGMA, (rows, LANES))) + offset


def check_calibration(probe, d):
    s, thr, mhml = probe.run("normalise", d, LANES, "clamped")
    mh, ml = mhml.ravel()
    lanes = s.ravel().reshape((-1, LANES))  # capture rows, lanes within each
    for i in range(LANES):
        above = d[:, i] > thr[i, 0]
        hi, lo = lanes[above, i], lanes[~above, i]
        assert abs(hi.mean() - mh) <= 1e-9 * abs(mh), (i, hi.mean(), mh)
        assert abs(lo.mean() - ml) <= 1e-9 * abs(ml), (i, lo.mean(), ml)
        want = SIGMA * (mh - ml) / 2
        for part in (hi, lo):
            assert abs(part.std() - want) <= 0.05 * want, (i, part.std(), want)


def check_bathtub(probe, d):
    s, thr, mhml = probe.run("normalise", d, LANES, "clamped")
    mh, ml = mhml.ravel()
    centres, measured, fitted, _, _ = probe.run("bathtub", d, LANES)
    centres, measured, fitted = centres.ravel(), measured.ravel(), fitted.ravel()
    near = int(np.argmin(np.abs(centres - ml)))
    assert abs(measured[near] - 0.25) <= 0.02, (measured[near], centres[near], ml)
    # where the fitted curve falls to 1e-6 between ML and the centre, against
    # where the model's lower level's Gaussian tail (half of all samples) does
    spread = SIGMA * (mh - ml) / 2
    model_x = ml + spread * scipy.stats.norm.isf(2e-6)
    c0 = thr.mean()
    side = (centres > ml) & (centres < c0)
    xs, fs = centres[side], fitted[side]
    below = np.flatnonzero(fs < 1e-6)
    assert below.size, "the fitted curve never reaches 1e-6 on the lower side"
    k = below[0]
    # log-linear crossing between the neighbouring centres
    x0, x1 = xs[k - 1], xs[k]
    f0, f1 = np.log(fs[k - 1]), np.log(fs[k])
    fit_x = x0 + (np.log(1e-6) - f0) * (x1 - x0) / (f1 - f0)
    assert abs(fit_x - model_x) <= 0.05 * (mh - ml), (fit_x, model_x, mh - ml)


def main():
    args = parse_args()
    probe = Probe(args.probe)
    cases = Cases()
    for seed in (101, 202, 303):
        d = model(seed)
        cases.check("calibration seed %d" % seed, check_calibration, probe, d)
        cases.check("bathtub seed %d" % seed, check_bathtub, probe, d)
    cases.finish()


if __name__ == "__main__":
    main()
