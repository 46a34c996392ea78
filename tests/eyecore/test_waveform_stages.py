"""The waveform path stage by stage against a numpy transcription: the
calibration, trim, filter, level axis, interpolation, crossings, crossings
per phase, reference phase and eye map, then the bathtub rows.  Every stage
is fed the core's own previous output, so counts compare exactly."""
import math

import numpy as np
import scipy.linalg
import scipy.signal
import scipy.special

from eyecore_common import (Cases, Probe, assert_close, assert_exact, centre_hist, colon, hist512_edges, parse_args,
                            tail_quantile)


def capture(seed, rows, n):
    """NRZ +-1 with noise, per-lane gain and offset."""
    rng = np.random.default_rng(seed)
    gain = rng.uniform(0.6, 1.4, n)
    offset = rng.uniform(-0.2, 0.2, n) * gain
    bits = rng.integers(0, 2, (rows, n)) * 2 - 1.0
    return gain * (bits + rng.normal(0, 0.15, (rows, n))) + offset


def rel(x):
    return 1e-12 * np.maximum(np.abs(x), 1e-300)


def normalise(d, n, clamped):
    s = d[:, :n].T
    r = s.shape[1]
    thr = np.zeros(n)
    mhi = np.zeros(n)
    mlo = np.zeros(n)
    g = np.zeros(n)
    dec = np.zeros((n, r))
    res = np.zeros((n, r))
    i375 = i625 = 1
    for i in range(n):
        lane = s[i]
        edges = hist512_edges(lane)
        counts, _ = np.histogram(lane, bins=edges)
        cdf = np.cumsum(counts / r)
        d375 = np.abs(cdf - 0.375)
        d625 = np.abs(cdf - 0.625)
        i375 = int(np.argmin(d375))
        i625 = int(np.argmin(d625))
        t = (i375 + i625 + 1) // 2
        if clamped and (t < 231 or t > 279):
            t = 254
        thr[i] = edges[t]
        hi = lane > thr[i]
        lo = lane <= 0
        mhi[i] = lane[hi].mean() if hi.any() else 0.0
        mlo[i] = lane[lo].mean() if lo.any() else 0.0
        g[i] = 1 / (mhi[i] - mlo[i]) if hi.any() and lo.any() else 0.0
        dec[i] = np.where(hi, 3.0, -3.0)
        res[i] = np.where(hi, lane - mhi[i], lane - mlo[i])
    mh, ml = mhi.mean(), mlo.mean()
    resn = res * (g * (mh - ml))[:, None]
    dd = dec.ravel(order="F")
    dd = np.where(dd == 3, mh, ml)
    return dd + resn.ravel(order="F"), thr, mh, ml


def check_waveform(probe, filter_path, h, seed, rows, n):
    d = capture(seed, rows, n)
    # calibration (free threshold rule)
    s, thr, mhml = probe.run("normalise", d, n, "free")
    want_s, want_thr, mh, ml = normalise(d, n, clamped=False)
    assert_close("thresholds", thr.ravel(), want_thr, rel(want_thr))
    assert_close("MH, ML", mhml.ravel(), [mh, ml], rel(np.array([mh, ml])))
    assert_close("calibrated series", s.ravel(), want_s, 1e-12 * np.max(np.abs(want_s)))
    s = s.ravel()
    L = s.size
    # trim
    (s3,) = probe.run("trim", s)
    assert_exact("trim", s3.ravel(), s[382:L - 256])
    s3 = s3.ravel()
    # filter of the 64-fold stuffed series, start-up dropped
    (w,) = probe.run("filter", h, s3)
    u = np.zeros(64 * s3.size)
    u[::64] = s3
    want_w = scipy.signal.lfilter(h, [1.0], u)[264191:]
    assert_close("filtered", w.ravel(), want_w, 1e-12 * np.sum(np.abs(h)) * np.max(np.abs(s3)))
    w = w.ravel()
    # level axis
    (v,) = probe.run("levels", w)
    top = math.ceil(60 * w.max()) / 60
    bottom = math.floor(60 * w.min()) / 60
    assert_exact("levels", v.ravel(), np.linspace(bottom, top, 2001))
    v = v.ravel()
    for end in (v[0], v[-1]):
        assert end == round(end * 60) / 60, "level end %r is no multiple of 1/60" % end
    # interpolation
    x, nuse = probe.run("interpolate", w)
    nuse = int(nuse[0, 0])
    dv = math.ceil(w.size / 640000)
    assert nuse == math.floor(math.ceil(w.size / dv) / 320) * 320, nuse
    pos = colon(1, 1, nuse)
    q = colon(1, 0.2, nuse)
    want_x = np.interp(q, pos, w[:nuse], left=0, right=0)
    assert x.shape == (1, 5 * nuse - 4), x.shape
    assert_close("interpolated", x.ravel(), want_x, 1e-12 * np.max(np.abs(w[:nuse])))
    x = x.ravel()
    # crossings, crossings per phase, reference phase
    (t,) = probe.run("crossings", x)
    assert_exact("crossings", t.ravel(), np.minimum(np.abs(np.diff(np.sign(x))), 1))
    t = t.ravel()
    (p,) = probe.run("phases", t)
    assert_exact("crossings per phase", p.ravel(), [t[j::320].sum() for j in range(1, 320)])
    p = p.ravel()
    (qq,) = probe.run("refphase", p)
    c = np.cumsum(p)
    ok = np.flatnonzero(c <= p.sum() / 2)
    want_q = int(ok[-1]) + 1 if ok.size else 0
    assert int(qq[0, 0]) == want_q, (qq, want_q)
    # eye map
    (e,) = probe.run("eyemap", x, v, want_q)
    want_e = np.column_stack([centre_hist(x[k + want_q - 1::320], v) for k in range(1, 321)])
    assert_exact("eye map", e, want_e)
    assert e.sum() == x.size - want_q, (e.sum(), x.size, want_q)
    # the entry gives the same map and levels
    entry_e, entry_v = probe.run("adceye", d, n, filter_path)
    assert_exact("entry map", entry_e, e)
    assert_exact("entry levels", entry_v.ravel(), v)


def fit_window(x, y):
    a = len(y)
    best = (1.0, 0.0, 0.0, 0.0)
    for j in range(1, 21):
        if a < 20 + j:
            break
        xs, ys = x[a - 20 - j:], y[a - 20 - j:]
        vm = np.column_stack((xs, np.ones_like(xs)))
        q, r, piv = scipy.linalg.qr(vm, mode="economic", pivoting=True)
        coef = np.empty(2)
        coef[piv] = scipy.linalg.solve_triangular(r, q.T @ ys)
        err = np.sum((ys[:19 + j] - (coef[0] * xs[:19 + j] + coef[1])) ** 2) / (19 + j)
        if j == 1 or err < best[3]:
            best = (float(j), coef[0], coef[1], err)
    return best


def tail_class(x, n):
    if n <= 20:
        return 2
    if n <= 40 and x[n - 10] > 0.1 and x[n - 9] > 0.1:
        return 1
    return 0


def repair(x, cls, n):
    x = x.copy()
    if cls == 2:
        x[0] = 0.5
        for k in range(1, 21):
            x[k] = 0.75 * x[k - 1]
    elif cls == 1:
        for k in range(n - 10, n):
            x[k] = 0.75 * x[k - 1]
    return x


def bathtub(s, thr):
    s2 = s[127:]
    c0 = thr.mean()
    m = np.max(np.abs(s2 - c0))
    edges = np.linspace(c0 - m, c0 + m, 512)
    centres = (edges[:-1] + edges[1:]) * 0.5
    above = np.array([np.count_nonzero(s2 > e) for e in edges], dtype=float)
    hist = above[:-1] - above[1:]
    total = hist.sum()
    k = int(np.count_nonzero(centres <= c0))  # one-based K
    cnt = np.zeros(511)
    cnt[:k - 1] = np.cumsum(hist[:k - 1][::-1])[::-1]
    cnt[k - 1] = hist[k - 1]
    cnt[k:] = np.cumsum(hist[k:])
    cnt[cnt < max(hist[k - 1], 10)] = 0
    measured = cnt / total
    pl = measured[:255].copy()
    pu = measured[510:255:-1].copy()
    nl, nu = int(np.count_nonzero(pl > 0)), int(np.count_nonzero(pu > 0))
    cl, cu = tail_class(pl, nl), tail_class(pu, nu)
    if cl == 0 and cu != 0:
        pu = pl.copy()
    elif cl != 0 and cu == 0:
        pl = pu.copy()
    elif cl != 0 and cu != 0:
        pl, pu = repair(pl, cl, nl), repair(pu, cu, nu)
    measured[:255] = pl
    measured[256:] = pu[::-1]
    q = tail_quantile(measured)
    yl = q[:k - 1][np.isfinite(q[:k - 1])]
    xl = centres[:yl.size]
    qr = q[k:][::-1]
    yr = qr[np.isfinite(qr)]
    xr = centres[::-1][:yr.size]
    return centres, measured, q, fit_window(xl, yl), fit_window(xr, yr), c0


def check_bathtub(probe, seed, rows, n):
    d = capture(seed, rows, n)
    s, thr, _ = probe.run("normalise", d, n, "clamped")
    want_s, want_thr, _, _ = normalise(d, n, clamped=True)
    assert_close("clamped thresholds", thr.ravel(), want_thr, rel(want_thr))
    assert_close("clamped series", s.ravel(), want_s, 1e-12 * np.max(np.abs(want_s)))
    centres, measured, fitted, reference, tails = probe.run("bathtub", d, n)
    want_c, want_m, want_q, left, right, c0 = bathtub(s.ravel(), thr.ravel())
    assert_exact("centres", centres.ravel(), want_c)
    assert_exact("measured", measured.ravel(), want_m)
    (q,) = probe.run("tailq", measured)
    assert_close("quantiles", q.ravel(), want_q, rel(want_q))
    tails = tails.ravel()
    for name, got, want in (("left", tails[:4], left), ("right", tails[4:], right)):
        assert got[0] == want[0], "%s window %r, expected %r" % (name, got[0], want[0])
        assert_close(name + " line", got[1:3], want[1:3], 1e-12 * np.maximum(np.abs(want[1:3]), np.abs(want[1])))
    # the fitted row from the core's own lines
    ql = np.maximum(tails[1] * centres.ravel() + tails[2], 0)
    qr = np.maximum(tails[5] * centres.ravel() + tails[6], 0)
    want_f = 0.5 * scipy.special.erfc(ql / math.sqrt(2)) + 0.5 * scipy.special.erfc(qr / math.sqrt(2))
    assert_close("fitted", fitted.ravel(), want_f, 1e-13)
    assert_exact("reference", reference.ravel(), np.full(511, 1e-6))


def check_short_w(probe, filter_path):
    # L = 4768: W has 129 values, fewer than 320: a zero map
    d = capture(5, 2384, 2)
    e, v = probe.run("adceye", d, 2, filter_path)
    assert e.shape == (2001, 320) and v.shape == (1, 2001), (e.shape, v.shape)
    assert not e.any(), "map is not zero"
    s, _, _ = probe.run("normalise", d, 2, "free")
    (s3,) = probe.run("trim", s)
    (w,) = probe.run("filter", np.loadtxt(filter_path), s3)
    assert w.size == 129, w.size
    x, nuse = probe.run("interpolate", w)
    assert nuse[0, 0] == 0 and x.size == 0
    (t,) = probe.run("crossings", x)
    (p,) = probe.run("phases", t)
    (q,) = probe.run("refphase", p)
    assert q[0, 0] == 319, q


def check_refusals(probe, filter_path):
    assert probe.run("adceye", capture(6, 148, 32), 32, filter_path, expect_ok=False) is None  # L = 4736
    assert probe.run("adceye", capture(6, 200, 32), 33, filter_path, expect_ok=False) is None
    assert probe.run("bathtub", np.zeros((300, 4)), 4, expect_ok=False) is None  # m = 0


def main():
    args = parse_args()
    probe = Probe(args.probe)
    h = np.loadtxt(args.filter)
    cases = Cases()
    for seed, rows, n in ((11, 200, 32), (12, 160, 32), (13, 1300, 4)):
        cases.check("waveform seed %d, %d x %d" % (seed, rows, n), check_waveform, probe, args.filter, h, seed,
                    rows, n)
    for seed, rows, n in ((21, 5000, 32), (22, 3000, 4), (23, 40000, 1)):
        cases.check("bathtub seed %d, %d x %d" % (seed, rows, n), check_bathtub, probe, seed, rows, n)
    cases.check("W shorter than 320", check_short_w, probe, args.filter)
    cases.check("refusals", check_refusals, probe, args.filter)
    cases.finish()


if __name__ == "__main__":
    main()
