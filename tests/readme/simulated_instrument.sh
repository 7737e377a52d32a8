#!/usr/bin/env bash
# Runs the README's "A simulated instrument" session exactly as written, from
# the top of the source tree, with a throwaway program folder and free ports,
# and checks it: every command answered without an error, the simulator's
# polarizer where the program believes it after its homing and its sample at
# the angle of incidence asked for, and each of the 3 x 3 scanned points
# equal to "genpoint" of the simulator's own sample within its bars.
#
# A point's bars are the 90 % bars (1.65 sigma) its reduction gives Psi and
# Delta from the detector's noise model, which the demonstration's
# hardware.cnf sets to the simulator's preamplifier. The noise is Gaussian, so
# a point that agrees with the model is further than 2.5 bars (4.1 sigma)
# from it with a chance of 3.7e-5 for each value: 6.7e-4 for the 18 values of
# a run with a fresh noise draw. The simulator's noise is seeded (the same
# seed, the same readings), so a run that passes keeps passing until the
# code changes what is measured.
set -uo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed -n '/<!-- simulated-instrument: begin -->/,/<!-- simulated-instrument: end -->/p' \
  "$root/README.md" | sed -e '/<!-- simulated-instrument/d' -e '/^```/d' >"$work/session.sh"
if ! grep -q 'spectroscan' "$work/session.sh"; then
  echo "README.md: the simulated-instrument block is missing"
  exit 1
fi
# The program's command port and the simulator's link port, each with the
# number after it free too (the status port, the simulator's control port).
read -r port sim < <(python3 "$root/tests/readme/free_ports.py" 2)
cd "$root"
# The deadline only ends a run that hangs; the session itself takes seconds
# once the program and the simulator are built.
ZOLTA_HOME="$work" ZOLTA_PORT="$port" ZOLTA_CTLSIM_PORT="$sim" timeout 900 \
  bash "$work/session.sh" >"$work/out.txt" 2>&1
status=$?
cat "$work/out.txt"
if [ $status -ne 0 ]; then
  echo "the session ended with status $status"
  exit 1
fi
python3 - "$work/out.txt" "$work/hardware.cnf" "$sim" <<'PY'
import re
import sys

out = open(sys.argv[1], encoding="utf-8", errors="replace").read()
fails = []
replies = re.findall(r"^(\S.*?) -> (.*)$", out, re.M)
for cmd, reply in replies:
    if reply.startswith("Error"):
        fails.append("failed: %s -> %s" % (cmd, reply))
for cmd in ("hardinit", "moveaoi(home)", "moveaoi(70)", "hardcal(type=-1, notcal=0)"):
    if (cmd, "OK") not in replies:
        fails.append("%s was not answered OK" % cmd)
if not any(c.startswith("spectroscan(") and r == "OK" for c, r in replies):
    fails.append("the scan was not answered OK")

# scripts/ctlsim wrote the program folder's hardware.cnf naming its port.
cnf = open(sys.argv[2], encoding="cp1252").read()
if not re.search(r"^remote=tcp 127\.0\.0\.1 %s\r?$" % sys.argv[3], cnf, re.M):
    fails.append("hardware.cnf does not name the simulator's port")

# After "movepol(home)" the simulator's polarizer stands where the program
# believes (the demonstration declares no true offset), and after
# "moveaoi(70)" its sample is measured at 70 degrees.
pol = [r for c, r in replies if c == "movepol(home)"]
m = re.search(r"Pol=\s*(-?[0-9.]+)", pol[0]) if pol else None
truth = re.search(r"^simulator: wvl=(\S+) angle=(\S+) pol=(\S+)$", out, re.M)
if not m or not truth:
    fails.append("no polarizer position from the program or the simulator")
else:
    believed, true_pol = float(m.group(1)), float(truth.group(3))
    # The reply has three decimals; one motor step is 0.005 degrees.
    if abs(true_pol - believed) > 0.0005 + 1e-9:
        fails.append("polarizer: the program believes %g, it stands at %g" % (believed, true_pol))
    if abs(float(truth.group(2)) - 70) > 1e-9:
        fails.append("the sample is measured at %s degrees, not 70" % truth.group(2))

# Each measured point, followed by "genpoint" of the same wavelength and angle.
pairs = re.findall(
    r"^measured (\S+) nm, (\S+) deg: Psi=(\S+) ± (\S+), Delta=(\S+) ± (\S+)\n"
    r"genpoint\(wvl=(\S+), ang=(\S+)\) -> GenPsi=([-0-9.eE+]+), GenDelta=([-0-9.eE+]+)",
    out, re.M)
grid = sorted((float(p[0]), float(p[1])) for p in pairs)
want = sorted((w, a) for w in (400.0, 600.0, 800.0) for a in (65.0, 70.0, 75.0))
if grid != want:
    fails.append("the points measured are %s, not 400, 600, 800 nm at 65, 70, 75 deg" % grid)
K = 2.5  # bars, 4.1 sigma
for p in pairs:
    wvl, ang, psi, dpsi, delta, ddelta, _, _, gpsi, gdelta = (float(v) for v in p)
    # A rotating analyzer does not see the sign of Delta.
    for name, v, bar, ref in (("Psi", psi, dpsi, gpsi), ("Delta", abs(delta), ddelta, abs(gdelta))):
        if not 0 < bar < 0.5:
            fails.append("%g nm, %g deg: %s bar %g (0 to 0.5 expected)" % (wvl, ang, name, bar))
        elif abs(v - ref) > K * bar:
            fails.append("%g nm, %g deg: %s %g, the model %g: off by %.1f bars"
                         % (wvl, ang, name, v, ref, abs(v - ref) / bar))
for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
PY
