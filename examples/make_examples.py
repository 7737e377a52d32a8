#!/usr/bin/python3
"""Writes the sample files of examples/: the material tables and the sample
data set.

Materials come from published optical constants as kept in the public-domain
refractiveindex.info database (CC0), in its YAML layout: a table of
wavelength (um), n, k, or a Sellmeier formula n^2 - 1 = sum B lam^2 / (lam^2 - C^2)
with lam and C in um. Each .mat file names its source on its first line.

sio2_on_si.dat is a synthetic measurement, not a measured one: Psi and Delta
of thermal oxide 1023.4 A thick on silicon, at 65, 70 and 75 degrees, 300 to
800 nm every 10 nm, from the characteristic matrices of Born & Wolf
(Principles of Optics, section 1.6) with the same tables, interpolated
linearly in wavelength as the program does, plus Gaussian noise of 0.01
degrees in Psi and 0.02 degrees in Delta (fixed seed). Delta is -arg(rp/rs)
(docs/optics-conventions.md), written as its magnitude in [0, 180] as a
rotating-analyzer instrument measures it and as the plain Psi/Delta data type
holds it.

Run: python3 make_examples.py [path/to/materials]   (the folder of the .yml files)
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    here, "..", "..", "shared", "data", "materials")

TRUE_OXIDE = 1023.4  # Angstrom
ANGLES = (65.0, 70.0, 75.0)
NM = np.arange(300.0, 801.0, 10.0)


def read_yml(name):
    """The first DATA block: ('table', rows) or ('sellmeier', coefficients)."""
    with open(os.path.join(src, name)) as f:
        lines = f.read().splitlines()
    rows, texts, coeffs, inside = [], [], None, False
    for line in lines:
        s = line.strip()
        if s.startswith("coefficients:"):
            coeffs = [float(v) for v in s.split(":", 1)[1].split()]
        if s.startswith("data: |"):
            inside = True
            continue
        if inside:
            parts = s.split()
            if len(parts) == 3:
                rows.append([float(v) for v in parts])
                texts.append(" ".join(parts))
            else:
                inside = False
    if coeffs is not None:
        return "sellmeier", coeffs
    return "table", (np.array(rows), texts)


def sellmeier(coeffs, um):
    n2 = 1.0 + np.zeros_like(um)
    c = coeffs[1:]
    for b, cc in zip(c[0::2], c[1::2]):
        n2 += b * um ** 2 / (um ** 2 - cc ** 2)
    return np.sqrt(n2)


def write_mat(path, title, unit, lines):
    with open(path, "w", newline="\r\n") as f:
        f.write(title + "\n" + unit + "\nNK\n")
        for line in lines:
            f.write(line + "\n")


MATERIALS = [
    # file, source, title
    ("Si", "Si-Aspnes.yml", "Si, crystalline; Aspnes and Studna, Phys. Rev. B 27, 985 (1983)"),
    ("SiO2", "SiO2-Malitson.yml", "SiO2, fused silica; Malitson, J. Opt. Soc. Am. 55, 1205 (1965)"),
    ("Si3N4", "Si3N4-Luke.yml", "Si3N4; Luke et al., Opt. Lett. 40, 4823 (2015)"),
    ("TiO2", "TiO2-Sarkar.yml", "TiO2 film; Sarkar et al., ACS Appl. Mater. Interfaces 11, 13752 (2019)"),
    ("Au", "Au-Johnson.yml", "Au; Johnson and Christy, Phys. Rev. B 6, 4370 (1972)"),
]

tables = {}
for name, yml, title in MATERIALS:
    kind, data = read_yml(yml)
    if kind == "table":
        # Tables keep the published digits.
        rows, texts = data
        write_mat(os.path.join(here, name + ".mat"), title, "um", texts)
        tables[name] = (rows[:, 0] * 1000.0, rows[:, 1] + 1j * rows[:, 2])
    else:
        # Sellmeier forms are tabulated every 10 nm over their stated range
        # within 210-1700 nm; they hold no absorption.
        lo = 210.0 if name == "SiO2" else 310.0
        nm = np.arange(lo, 1701.0, 10.0)
        n = sellmeier(data, nm / 1000.0)
        n = np.round(n, 6)
        write_mat(os.path.join(here, name + ".mat"), title, "nm",
                  ["%.0f %.6f 0.0" % (w, v) for w, v in zip(nm, n)])
        tables[name] = (nm, n + 0j)


def index(name, nm):
    x, n = tables[name]
    return np.interp(nm, x, n.real) + 1j * np.interp(nm, x, n.imag)


def kz(n, n0, theta0):
    v = np.sqrt(n * n - (n0 * np.sin(theta0)) ** 2 + 0j)
    if v.imag < 0 or (v.imag == 0 and v.real < 0):
        v = -v
    return v


def psi_delta(wvl, angle_deg, substrate, layers):
    """layers: (N, d) from the substrate upward, d and wvl in one unit."""
    n0 = 1.0
    th0 = np.deg2rad(angle_deg)
    out = {}
    for pol in ("s", "p"):
        def adm(n):
            c = kz(n, n0, th0)
            return c if pol == "s" else c / (n * n)
        m = np.eye(2, dtype=complex)
        for n, d in reversed(layers):
            b = 2 * np.pi * d * kz(n, n0, th0) / wvl
            p = adm(n)
            m = m @ np.array([[np.cos(b), -1j * np.sin(b) / p], [-1j * p * np.sin(b), np.cos(b)]])
        ps, p0 = adm(substrate), adm(n0 + 0j)
        bb = m[0, 0] + m[0, 1] * ps
        cc = m[1, 0] + m[1, 1] * ps
        out[pol] = (bb * p0 - cc) / (bb * p0 + cc)
    rho = out["p"] / out["s"]
    return np.degrees(np.arctan(abs(rho))), -np.degrees(np.angle(rho))


rng = np.random.default_rng(20261215)
with open(os.path.join(here, "sio2_on_si.dat"), "w", newline="\r\n") as f:
    f.write("Synthetic Psi/Delta: SiO2 1023.4 A on Si (examples/make_examples.py)\nnm\n")
    for ang in ANGLES:
        for nm in NM:
            psi, delta = psi_delta(nm * 10.0, ang, index("Si", nm), [(index("SiO2", nm), TRUE_OXIDE)])
            psi += rng.normal(0.0, 0.01)
            delta = abs(delta) + rng.normal(0.0, 0.02)
            f.write("%.0f\t%.0f\t%.4f\t%.4f\t0.01\t0.02\n" % (nm, ang, psi, delta))
