#!/usr/bin/env bash
# Runs one benchmark as a smoke test (ctest's label "bench"): it must run to its end. A goal it
# misses is the benchmark's own verdict on speed, measured by running it by hand; it does not fail
# the smoke run. A crash, a signal or a failure before any goal line does.
out=$("$@" 2>&1)
rc=$?
printf '%s\n' "$out"
[ "$rc" -eq 0 ] && exit 0
if [ "$rc" -lt 128 ] && printf '%s\n' "$out" | grep -qE '\(goal|goals: |SLOWER than|ABOVE [0-9]+ ms'; then
  echo "smoke: ran to its end (exit $rc: a goal missed, not asserted here)"
  exit 0
fi
exit "$rc"
