# Shared by the end-to-end scripts here (sourced): stopping with a reason, and waiting for a
# condition that the program under test brings about in its own time.

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for() {  # wait_for <seconds> <command...>
  local limit=$1; shift
  for _ in $(seq $((limit * 5))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}
