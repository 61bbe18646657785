#!/bin/sh
# POP3 intake under crashes: the monitor killed (SIGKILL) at random moments of its sessions while
# it takes N distinct messages of varied size from a local Dovecot, and restarted; every message
# must end as exactly one item with its files. Long (a kill during a store holds the database until
# the server drops the abandoned transaction, a minute): not in ctest.
#
#   scripts/kill-check.sh [build folder=build] [N=200] [kills=20] [limit s per mode=2400]
#
# `kills`: how many kills must land while messages are being fetched and stored, per mode. Runs
# the check twice: messages deleted from the host, then copies kept on the host; prints each run,
# then one summary line per mode. VD_KILL_SEED=<seed> repeats a run's messages and draws.
set -u
BUILD=$(cd "${1:-build}" && pwd) || exit 1
N=${2:-200}
KILLS=${3:-20}
LIMIT=${4:-2400}
PROG="$BUILD/bench/kill_check_pop3"
[ -x "$PROG" ] || { echo "build $PROG first (cmake --build $BUILD)" >&2; exit 1; }
OUT=$(mktemp) || exit 1
trap 'rm -f "$OUT"' EXIT
status=0
for copies in 0 1; do
  echo "=== copies kept on the host: $copies ==="
  "$PROG" "$BUILD" "$N" "$copies" "$KILLS" "$LIMIT" | tee -a "$OUT"
  [ "$(grep -c '^SUMMARY .* PASS$' "$OUT")" -eq $((copies + 1)) ] || status=1
done
echo
grep '^SUMMARY' "$OUT" | sed 's/^SUMMARY //'
exit $status
