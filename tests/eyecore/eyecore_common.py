"""Shared pieces of the eye-core comparison scripts: array files, running
eyecore_probe, a small case runner, and numpy transcriptions of the core's
exact rules that several scripts need.

An array file is two little-endian int32 extents (rows, cols) followed by
rows*cols little-endian doubles in column-major order.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile
import traceback

import numpy as np

REALMAX = 1.7976931348623157e308
REALMIN = 2.2250738585072014e-308


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--probe", required=True)
    p.add_argument("--filter", required=True, help="the shipped step14b_filter.txt")
    args = p.parse_args()
    if not os.path.exists(args.probe):
        # a partial build (a sanitizer run of other targets) has no probe
        print("skipped: %s is not built" % args.probe)
        sys.exit(77)
    return args


class Probe:
    def __init__(self, path):
        self.path = path
        self.tmp = tempfile.TemporaryDirectory(prefix="eyecore-")
        self.count = 0

    def array_file(self, a):
        a = np.asarray(a, dtype="<f8")
        if a.ndim == 1:
            a = a.reshape(1, -1)
        self.count += 1
        path = os.path.join(self.tmp.name, "in%d.bin" % self.count)
        with open(path, "wb") as f:
            f.write(np.array(a.shape, dtype="<i4").tobytes())
            f.write(a.tobytes(order="F"))
        return path

    def run(self, op, *args, expect_ok=True):
        """Runs one operation; numpy arrays become array files, other
        arguments are passed as text.  Returns the list of result arrays
        (None when the core refused the input)."""
        out = tempfile.mkdtemp(dir=self.tmp.name)
        argv = [self.path, op, out]
        for a in args:
            argv.append(self.array_file(a) if isinstance(a, (np.ndarray, list)) else str(a))
        r = subprocess.run(argv, capture_output=True, text=True)
        if r.returncode == 3:
            if expect_ok:
                raise AssertionError("%s refused its input: %s" % (op, r.stderr))
            return None
        if r.returncode != 0:
            raise AssertionError("probe %s failed (%d): %s" % (op, r.returncode, r.stderr))
        if not expect_ok:
            raise AssertionError("%s accepted input it should refuse" % op)
        results = []
        i = 0
        while os.path.exists(os.path.join(out, "%d.bin" % i)):
            with open(os.path.join(out, "%d.bin" % i), "rb") as f:
                raw = f.read()
            rows, cols = np.frombuffer(raw[:8], dtype="<i4")
            results.append(np.frombuffer(raw[8:], dtype="<f8").reshape((rows, cols), order="F").copy())
            i += 1
        return results


class Cases:
    """Runs named checks, reports every failure, exits non-zero on any."""

    def __init__(self):
        self.failed = []
        self.passed = 0

    def check(self, name, fn, *args):
        try:
            fn(*args)
            self.passed += 1
        except Exception:  # report and go on with the next case
            self.failed.append(name)
            print("FAIL %s" % name)
            traceback.print_exc()

    def finish(self):
        print("%d passed, %d failed" % (self.passed, len(self.failed)))
        sys.exit(1 if self.failed else 0)


def assert_exact(name, got, want):
    got = np.asarray(got, dtype=float)
    want = np.asarray(want, dtype=float)
    assert got.shape == want.shape, "%s: shape %s, expected %s" % (name, got.shape, want.shape)
    same = (got == want) | (np.isnan(got) & np.isnan(want))
    if not np.all(same):
        k = np.flatnonzero(~same.ravel(order="F"))[0]
        raise AssertionError("%s: element %d is %r, expected %r (%d differ)" % (
            name, k, got.ravel(order="F")[k], want.ravel(order="F")[k], np.count_nonzero(~same)))


def assert_bits(name, got, want):
    got = np.ascontiguousarray(got, dtype="<f8")
    want = np.ascontiguousarray(want, dtype="<f8")
    assert got.shape == want.shape, "%s: shape %s, expected %s" % (name, got.shape, want.shape)
    assert got.tobytes() == want.tobytes(), "%s: not equal bit for bit" % name


def assert_close(name, got, want, tol):
    """|got - want| <= tol element by element (tol a number or an array)."""
    got = np.asarray(got, dtype=float)
    want = np.asarray(want, dtype=float)
    assert got.shape == want.shape, "%s: shape %s, expected %s" % (name, got.shape, want.shape)
    with np.errstate(invalid="ignore"):
        err = np.abs(got - want)
        bad = ~((err <= tol) | (got == want) | (np.isnan(got) & np.isnan(want)))
    if np.any(bad):
        k = np.flatnonzero(bad.ravel())[0]
        raise AssertionError("%s: element %d is %r, expected %r (error %g, %d outside)" % (
            name, k, got.ravel()[k], want.ravel()[k], err.ravel()[k], np.count_nonzero(bad)))


# --- numpy transcriptions of exact rules ---------------------------------

def eps(v):
    a = abs(v)
    if not math.isfinite(a):
        return math.nan
    return 4.9406564584124654e-324 if a <= REALMIN else float(np.spacing(a))


def hist512_edges(x):
    x = np.asarray(x, dtype=float).ravel(order="F")
    if x.size == 0:
        return np.arange(513, dtype=float)
    finite = x[~np.isnan(x)]
    if finite.size == 0:
        lo = hi = math.nan
    else:
        lo, hi = float(finite.min()), float(finite.max())
    scale = max(abs(lo), abs(hi)) if finite.size else math.nan
    rng = hi - lo
    raw = np.fmax(rng / 512, eps(scale))
    if rng > max(math.sqrt(eps(scale)), REALMIN):
        p = 10.0 ** math.floor(math.log10(raw))
        w = p * math.floor(raw / p)
        left = max(min(w * math.floor(lo / w), lo), -REALMAX)
        ll = (hi - left) / 512
        ul = (hi - left) / 511
        p10 = 10.0 ** math.floor(math.log10(ul - ll))
        w = p10 * math.ceil(ll / p10)
        right = min(max(left + 512 * w, hi), REALMAX)
    else:
        r = np.fmax(1.0, math.ceil(512 * eps(scale))) if math.isfinite(eps(scale)) else 1.0
        left = math.floor(2 * (lo - r / 4)) / 2 if math.isfinite(lo) else math.nan
        right = math.ceil(2 * (hi + r / 4)) / 2 if math.isfinite(hi) else math.nan
        w = (right - left) / 512
    edges = left + np.arange(513) * w
    edges[0] = left
    edges[512] = right
    return edges


def centre_edges(c):
    c = np.asarray(c, dtype=float).ravel()
    mid = c[:-1] + (c[1:] - c[:-1]) * 0.5
    raised = mid + np.array([eps(v) for v in mid])
    return np.concatenate(([-REALMAX], raised, [REALMAX]))


def centre_hist(y, c):
    e = centre_edges(c)
    m = len(e) - 1
    y = np.asarray(y, dtype=float).ravel()
    k = np.searchsorted(e, y, side="right") - 1
    inside = (y >= e[0]) & (y < e[m])
    out = np.bincount(k[inside], minlength=m).astype(float)[:m]
    out[m - 1] += np.count_nonzero(y == e[m])
    return out


def colon(a, d, b):
    """The index row a:d:b of the core."""
    if math.isnan(a) or math.isnan(d) or math.isnan(b):
        return np.array([math.nan])
    if d == 0 or (a < b and d < 0) or (a > b and d > 0):
        return np.zeros(0)
    if a == math.floor(a) and d == math.floor(d):
        n = int(math.floor((b - a) / d)) + 1
        return a + np.arange(n) * d
    m = math.floor((b - a) / d + 0.5)
    last = a + m * d
    over = last - b if d > 0 else b - last
    tol = 4.440892098500626e-16 * max(abs(a), abs(b))
    if abs(over) < tol:
        n = m + 1
        last = b
    elif over > 0:
        n = m
        last = a + (m - 1) * d
    else:
        n = m + 1
    n = max(int(n), 0)
    y = np.zeros(n)
    if n == 0:
        return y
    y[0] = a
    if n >= 2:
        y[n - 1] = last
    h = (n - 1) // 2
    k = np.arange(1, h)
    y[k] = a + k * d
    y[n - 1 - k] = last - k * d
    if (n - 1) % 2 == 1:
        y[h] = a + h * d
        y[h + 1] = last - h * d
    elif n >= 3:
        y[h] = (a + last) / 2
    return y


def tail_quantile(p):
    p = np.asarray(p, dtype=float)

    def upper(pp):
        with np.errstate(divide="ignore", invalid="ignore"):
            t = np.sqrt(-2 * np.log(pp))
            return t - (2.515517 + 0.802853 * t + 0.010328 * t * t) / (
                1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t)

    out = np.full(p.shape, np.inf)
    inside = (p > 0) & (p < 1)
    low = inside & (p < 0.5)
    high = inside & (p >= 0.5)
    out[low] = upper(p[low])
    out[high] = -upper(1 - p[high])
    return out


def seeded_inputs(seed, n):
    """The table of input kinds: normal, uniform, near-constant, with NaN."""
    rng = np.random.default_rng(seed)
    with_nan = rng.normal(0.3, 2.0, n)
    with_nan[rng.choice(n, max(1, n // 20), replace=False)] = np.nan
    with_nan[0] = np.nan
    return {
        "normal": rng.normal(0.0, 1.0, n),
        "uniform": rng.uniform(-3.0, 5.0, n),
        "near-constant": 2.5 + rng.normal(0.0, 1e-15, n),
        "with NaN": with_nan,
    }
