#!/usr/bin/env python3
"""The two-thickness fit of bench/fit_regression.cpp (BM_TwoThicknessFit) in
numpy + lmfit, as a reference for its time: the same stack (n = 2.4, 800 A
over n = 1.46, 1500 A on a 3.875 + 0.016i substrate), the same 1,500 points
(500 wavelengths from 3000 to 10000 A at 65, 70 and 75 degrees), the same
error bars (0.02 in Psi, 0.1 in Delta), data the model's own values stored
as floats, and the same start (1650 A, 880 A). The optics are the
characteristic-matrix (Airy) form of an isotropic stack, vectorised over all
points. Prints the median of 5 whole fits and the fitted thicknesses.

    /usr/bin/python3 bench/two_thickness_lmfit.py
"""
import statistics
import time

import lmfit
import numpy as np

WVL = np.tile(3000.0 + 7000.0 * np.arange(500) / 499.0, 3)
ANGLE = np.repeat([65.0, 70.0, 75.0], 500)
N_SUB = 3.875 + 0.016j
N_FILMS = (1.46, 2.4)  # substrate side first
SIGMA_PSI, SIGMA_DELTA = 0.02, 0.1


def psi_delta(d_films):
    """Psi and Delta in degrees of every point for the film thicknesses."""
    s0 = np.sin(np.radians(ANGLE))
    c0 = np.cos(np.radians(ANGLE))
    eps_sub = N_SUB * N_SUB
    q_sub = np.sqrt(eps_sub - s0 * s0 + 0j)
    result = []
    for pol in ("s", "p"):
        # Characteristic matrix of the films, ambient side first.
        m11 = np.ones_like(WVL, dtype=complex)
        m12 = np.zeros_like(m11)
        m21 = np.zeros_like(m11)
        m22 = np.ones_like(m11)
        for n, d in reversed(list(zip(N_FILMS, d_films))):
            q = np.sqrt(n * n - s0 * s0 + 0j)
            eta = q if pol == "s" else n * n / q
            phi = 2.0 * np.pi * d * q / WVL
            c, s = np.cos(phi), np.sin(phi)
            a11, a12, a21, a22 = c, -1j * s / eta, -1j * eta * s, c
            m11, m12, m21, m22 = (m11 * a11 + m12 * a21, m11 * a12 + m12 * a22,
                                  m21 * a11 + m22 * a21, m21 * a12 + m22 * a22)
        eta0 = c0 if pol == "s" else 1.0 / c0
        eta_sub = q_sub if pol == "s" else eps_sub / q_sub
        b = m11 + m12 * eta_sub
        cc = m21 + m22 * eta_sub
        result.append((eta0 * b - cc) / (eta0 * b + cc))
    rs, rp = result
    rho = rp / rs
    return np.degrees(np.arctan(np.abs(rho))), np.degrees(np.angle(rho))


def wrap(x):
    return (x + 180.0) % 360.0 - 180.0


def main():
    psi, delta = psi_delta((1500.0, 800.0))
    psi = psi.astype(np.float32).astype(float)
    delta = delta.astype(np.float32).astype(float)

    def residual(params):
        p, dl = psi_delta((params["d1"].value, params["d2"].value))
        return np.concatenate([(psi - p) / SIGMA_PSI, wrap(delta - dl) / SIGMA_DELTA])

    times, out = [], None
    for _ in range(5):
        params = lmfit.Parameters()
        params.add("d1", value=1650.0, min=0.0, max=5000.0)
        params.add("d2", value=880.0, min=0.0, max=5000.0)
        start = time.perf_counter()
        out = lmfit.minimize(residual, params, method="leastsq")
        times.append(time.perf_counter() - start)
    print(f"lmfit two-thickness fit, 1500 points: median of 5 {1e3 * statistics.median(times):.1f} ms "
          f"(runs {', '.join(f'{1e3 * t:.1f}' for t in times)} ms), {out.nfev} evaluations, "
          f"d1 = {out.params['d1'].value:.6f}, d2 = {out.params['d2'].value:.6f}")


if __name__ == "__main__":
    main()
