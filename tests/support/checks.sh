# The checks of the shell tests: each failure is told and counted, and finish ends
# the step with its verdict. Sourced by tests/install/installed.sh and
# tests/monitoring/monitoring.sh.
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
  echo "all checks passed"
}
