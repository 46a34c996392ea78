"""The core's array and signal routines against numpy and scipy on seeded
inputs: histograms, interpolation, FIR filtering (direct and stuffed forms),
the line fit, the tail quantile, coordinate rows and reshaping."""
import math

import numpy as np
import scipy.linalg
import scipy.linalg.lapack
import scipy.signal
import scipy.stats

from eyecore_common import (Cases, Probe, assert_bits, assert_close, assert_exact, centre_hist, hist512_edges,
                            parse_args, seeded_inputs)


def check_histograms(probe, x):
    counts, edges = probe.run("hist", x)
    want_edges = hist512_edges(x)
    assert_close("edges", edges.ravel(), want_edges, 4 * np.spacing(np.abs(want_edges)))
    finite = x[~np.isnan(x)]
    want_counts, _ = np.histogram(finite, bins=edges.ravel())
    assert_exact("counts", counts.ravel(), want_counts)
    fractions, edges2 = probe.run("cumhist", x)
    assert_exact("cumulative edges", edges2, edges)
    assert_exact("cumulative", fractions.ravel(), np.cumsum(counts.ravel() / x.size))


def check_centre_histogram(probe, x, rng):
    finite = x[~np.isnan(x)]
    c = np.sort(rng.choice(finite, 40, replace=False)) if finite.size >= 40 else np.array([0.0, 1.0])
    c = np.unique(c)
    # samples on the midpoints between centres go to the lower centre
    y = np.concatenate((x, c[:-1] + (c[1:] - c[:-1]) * 0.5, [1.7976931348623157e308, -np.inf, np.inf]))
    (got,) = probe.run("centrehist", y, c)
    assert_exact("centre histogram", got.ravel(), centre_hist(y, c))


def check_interpolation(probe, rng, v, descending):
    n = v.size
    xs = np.cumsum(rng.uniform(0.01, 1.0, n))
    q = np.concatenate((rng.uniform(xs[0] - 5, xs[-1] + 5, 500), xs[:5], [xs[-1], np.nan]))
    want = np.interp(q, xs, v, left=0, right=0)
    want[np.isnan(q)] = 0
    if descending:
        xs, v = xs[::-1].copy(), v[::-1].copy()
    (got,) = probe.run("interp", xs, v, q)
    assert_close("interpolation", got.ravel(), want, 1e-12 * np.nanmax(np.abs(v)))


def check_fir(probe, rng, x, a):
    b = rng.normal(0, 1, 37)
    (got,) = probe.run("fir", b, a, x)
    bb = b / a if (math.isfinite(a) and a != 0 and a != 1) else b
    want = scipy.signal.lfilter(bb, [1.0], x)
    assert_close("fir a=%r" % a, got.ravel(), want, 1e-12 * np.sum(np.abs(bb)) * np.max(np.abs(x)))


def check_stuffed_fir(probe, rng, h, samples, skip, with_nan=False):
    x = rng.normal(0, 1, samples)
    if with_nan:
        x[rng.choice(samples, 3, replace=False)] = np.nan
    (stuffed,) = probe.run("zerostuff", x, 64, 0)
    want_stuffed = np.zeros(64 * samples)
    want_stuffed[::64] = x
    assert_exact("zero-stuffed", stuffed.ravel(), want_stuffed)
    (direct,) = probe.run("fir", h, 1, stuffed)
    (poly,) = probe.run("firstuffed", h, x, 64, skip)
    assert_bits("stuffed form", poly.ravel(), direct.ravel()[skip:])
    if with_nan:
        return  # lfilter's state keeps a NaN for ever; the direct form's window does not
    want = scipy.signal.lfilter(h, [1.0], want_stuffed)
    assert_close("stuffed against lfilter", poly.ravel(), want[skip:], 1e-12 * np.sum(np.abs(h)) * np.max(np.abs(x)))


def check_fit_line(probe, x, y):
    (got,) = probe.run("fitline", x, y)
    slope, intercept = got.ravel()
    v = np.column_stack((x, np.ones_like(x)))
    # the factorisation's reflectors applied to y, as the core does, rather
    # than an explicit Q (whose rounding an ill-conditioned V magnifies)
    (raw, tau), r, p = scipy.linalg.qr(v, mode="raw", pivoting=True)
    qty, _, info = scipy.linalg.lapack.dormqr("L", "T", raw, tau, y.reshape(-1, 1).copy(), max(1, 2 * len(y)))
    assert info == 0, info
    coef = np.empty(2)
    coef[p] = scipy.linalg.solve_triangular(r[:2, :2], qty[:2, 0])
    assert_close("slope (qr)", slope, coef[0], 1e-12 * abs(coef[0]) + 1e-300)
    assert_close("intercept (qr)", intercept, coef[1], 1e-12 * max(abs(coef[1]), abs(coef[0]) * np.max(np.abs(x))))
    ps, pi = np.polyfit(x, y, 1)
    assert_close("slope (polyfit)", slope, ps, 1e-10 * max(1.0, abs(ps)))
    assert_close("intercept (polyfit)", intercept, pi, 1e-10 * max(1.0, abs(pi), abs(ps) * np.max(np.abs(x))))


def check_quantile(probe):
    p = np.concatenate((np.logspace(-12, math.log10(0.5), 400), 1 - np.logspace(-12, math.log10(0.5), 400),
                        [0.5, 1e-12, 1 - 1e-12]))
    (got,) = probe.run("tailq", p)
    assert_close("tail quantile", got.ravel(), scipy.stats.norm.isf(p), 4.5e-4)
    (ends,) = probe.run("tailq", np.array([0.0, 1.0, -0.5, 2.0]))
    assert np.all(np.isposinf(ends)), ends


def check_linspace(probe, a, b, n):
    (got,) = probe.run("linspace", repr(a), repr(b), n)
    assert_bits("linspace(%r, %r, %d)" % (a, b, n), got.ravel(), np.linspace(a, b, n))


def check_shapes(probe, rng):
    x = rng.normal(0, 1, (6, 10))
    (t,) = probe.run("transpose", x)
    assert_exact("transpose", t, x.T)
    (f,) = probe.run("fliprows", x)
    assert_exact("fliprows", f, x[::-1, :])
    (r,) = probe.run("reshape", x, 4, 15)
    assert_exact("reshape", r, np.reshape(x, (4, 15), order="F"))
    (r,) = probe.run("reshape", x, 3, 7)
    assert_exact("reshape of a prefix", r, np.reshape(x.ravel(order="F")[:21], (3, 7), order="F"))
    (s,) = probe.run("stride", x, 4, 1)
    assert_exact("stride down columns", s, x[1::4, :])
    row = x.ravel(order="F").reshape(1, -1)
    (s,) = probe.run("stride", row, 7, 3)
    assert_exact("stride along a row", s, row[:, 3::7])


def main():
    args = parse_args()
    probe = Probe(args.probe)
    cases = Cases()
    for seed in (1, 2):
        for kind, x in seeded_inputs(seed, 5000).items():
            cases.check("histograms %s seed %d" % (kind, seed), check_histograms, probe, x)
            cases.check("centre histogram %s seed %d" % (kind, seed), check_centre_histogram, probe, x,
                        np.random.default_rng(seed))
    cases.check("histograms of 0:0.001:1", check_histograms, probe, np.arange(1001) / 1000)
    rng = np.random.default_rng(7)
    for kind, v in seeded_inputs(3, 200).items():
        for descending in (False, True):
            cases.check("interpolation %s descending=%s" % (kind, descending), check_interpolation, probe, rng, v,
                        descending)
    for kind, x in seeded_inputs(4, 1000).items():
        if kind == "with NaN":
            continue  # see check_stuffed_fir
        for a in (1.0, 2.5, -0.75, 0.0, math.inf, math.nan):
            cases.check("fir %s a=%r" % (kind, a), check_fir, probe, rng, x, a)
    h = np.loadtxt(args.filter, ndmin=2)
    assert h.shape == (1, 4095), h.shape
    for samples, skip, with_nan in ((300, 0, False), (5000, 264191, False), (77, 1000, False), (300, 0, True)):
        cases.check("stuffed fir %d samples skip %d nan %s" % (samples, skip, with_nan), check_stuffed_fir, probe,
                    rng, h.ravel(), samples, skip, with_nan)
    fits = {
        "noisy": np.linspace(-3, 4, 50),
        "small x (ones column first)": np.linspace(1e-4, 5e-4, 30),
        "x far from zero": np.linspace(1e3, 1e3 + 40, 41),
        "two points": np.array([1.0, 3.0]),
    }
    for name, x in fits.items():
        y = 0.7 * x - 2 + rng.normal(0, 0.01, x.size)
        cases.check("fit line %s" % name, check_fit_line, probe, x, y)
    cases.check("tail quantile", check_quantile, probe)
    for a, b, n in ((-1.0, 1.0, 2001), (0.0, 1.0, 7), (3.0, -2.0, 50), (-31 / 60, 0.5, 2001), (1e-3, 5.0, 2)):
        cases.check("linspace %r %r %d" % (a, b, n), check_linspace, probe, a, b, n)
    cases.check("reshape, transpose, flip, stride", check_shapes, probe, rng)
    cases.finish()


if __name__ == "__main__":
    main()
