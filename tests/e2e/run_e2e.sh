#!/usr/bin/env bash
# Runs end-to-end test groups against the real program inside Xvfb and a
# private D-Bus session, with a private home and runtime folder.
#   run_e2e.sh QUENLITH QNL GROUP...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
quenlith=$1 qnl=$2
shift 2
groups=()
for g in "$@"; do groups+=(--group "$g"); done
work=$(mktemp -d "${TMPDIR:-/tmp}/quenlith-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
screenshots=${QUENLITH_E2E_SCREENSHOTS:-}
# Debian's own python3 holds pyatspi; a python3 earlier on PATH may not.
# A random first display number keeps parallel runs from racing for the same one;
# without -noreset the server resets whenever its last client leaves, and a
# program that connects meanwhile fails.
xvfb-run -a -n $((RANDOM % 400 + 100)) -s "-noreset -screen 0 1366x900x24" dbus-run-session -- \
  /usr/bin/python3 "$here/e2e.py" --quenlith "$quenlith" --qnl "$qnl" --work "$work" \
  --screenshots "$screenshots" "${groups[@]}"
