# Sourced by the tests that run the built program under Xvfb and openbox. Set before: patience (how many
# seconds a wait may take) and first_display (the first display number to try; each test its own range).
# Makes $work (a temporary folder, removed at exit with every process listed in processes, last first), the
# waits (wait_until, give_up, which prints $work/program.log), and an X server with openbox on DISPLAY.
work=$(mktemp -d)
processes=()
running() {
  local state
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}
end_process() {
  kill "$1" 2>/dev/null || return 0
  for _ in {1..50}; do running "$1" || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  for ((i = ${#processes[@]} - 1; i >= 0; i--)); do end_process "${processes[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

# Runs the command until it succeeds, for at most the given seconds.
wait_until() {
  local limit=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@"; do
    ((${EPOCHREALTIME/./} < limit)) || return 1
    sleep 0.1
  done
}
give_up() {
  echo "FAILED: $*"
  echo "--- the program's output:"
  cat "$work/program.log"
  exit 1
}

# A display of our own: the first free one from $first_display (Xvfb writes its number when it is ready).
start_x() {
  local n pid
  for ((n = first_display; n < first_display + 30; n++)); do
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$work/display"
    Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pid=$!
    if wait_until "$patience" test -s "$work/display"; then
      processes+=("$pid")
      export DISPLAY=":$n"
      return 0
    fi
    end_process "$pid"
  done
  return 1
}
: >"$work/program.log"
start_x || give_up "no X server could be started: $(cat "$work/xvfb.log")"
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
processes+=($!)
wait_until "$patience" test -e "$work/wm-ready" || give_up "openbox did not start: $(cat "$work/openbox.log")"
