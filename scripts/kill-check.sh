#!/bin/sh
# POP3 intake under crashes: the monitor killed (SIGKILL) at random moments of the intake of N
# distinct messages and restarted; every message must end as exactly one item. Long: not in ctest.
#
#   scripts/kill-check.sh [build folder=build] [N=200] [max kills=40] [limit s=600]
#
# Runs the check twice: messages deleted from the host, then copies kept on the host.
set -u
BUILD=$(cd "${1:-build}" && pwd) || exit 1
N=${2:-200}
KILLS=${3:-40}
LIMIT=${4:-600}
PROG="$BUILD/bench/kill_check_pop3"
[ -x "$PROG" ] || { echo "build $PROG first (cmake --build $BUILD)" >&2; exit 1; }
status=0
for copies in 0 1; do
  echo "=== copies kept on the host: $copies ==="
  "$PROG" "$BUILD" "$N" "$copies" "$KILLS" "$LIMIT" || status=1
done
exit $status
