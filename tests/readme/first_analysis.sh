#!/usr/bin/env bash
# Runs the README's "First analysis" session exactly as written, from the top
# of the source tree, with a throwaway program folder and a free port, and
# checks its result against the thickness the sample data were computed for
# (examples/make_examples.py: 1023.4 A).
set -uo pipefail
root="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sed -n '/<!-- first-analysis: begin -->/,/<!-- first-analysis: end -->/p' "$root/README.md" |
  sed -e '/<!-- first-analysis/d' -e '/^```/d' >"$work/session.sh"
if ! grep -q 'fitnormal' "$work/session.sh"; then
  echo "README.md: the first-analysis block is missing"
  exit 1
fi
port="$(python3 "$root/tests/readme/free_ports.py" 1)"
cd "$root"
# The deadline only ends a run that hangs; the session itself takes seconds.
ZOLTA_HOME="$work" ZOLTA_PORT="$port" timeout 600 bash "$work/session.sh" >"$work/out.txt" 2>&1
status=$?
cat "$work/out.txt"
if [ $status -ne 0 ]; then
  echo "the session ended with status $status"
  exit 1
fi
python3 - "$work/out.txt" "$work/first_analysis.rtf" <<'PY'
import re
import sys

out = open(sys.argv[1], encoding="utf-8", errors="replace").read()
fails = []
for line in out.splitlines():
    if " -> " in line and not line.startswith(("fitget ->", "rtffit ->", "rtfcreate ->", "listparms ->")):
        if not line.endswith("-> OK"):
            fails.append("not OK: " + line)
m = re.search(r"^fitget -> MSE=([0-9.]+), Thick\.1=([0-9.]+)±([0-9.]+)$", out, re.M)
if not m:
    fails.append("no fit result line")
else:
    mse, thick, err = (float(v) for v in m.groups())
    if abs(thick - 1023.4) > 0.05:
        fails.append("thickness %g, not 1023.4" % thick)
    if not 0.5 < mse < 2.0:
        fails.append("MSE %g: the noise of the data gives about 1" % mse)
if not re.search(r"^listparms -> 2 Thick\.1 Thick\.2 ?$", out, re.M):
    fails.append("the second model's two fit parameters are not listed")
try:
    rtf = open(sys.argv[2], encoding="cp1252").read()
    if not rtf.startswith("{\\rtf1") or "Thick.1=1023.4" not in rtf or "\\pict" not in rtf:
        fails.append("the report lacks the fit result or the model picture")
except OSError as e:
    fails.append("no report: %s" % e)
for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
PY
