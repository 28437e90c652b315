#!/usr/bin/env bash
# The main window opens where it was closed, start after start. Left and Top in Config.ini are the corner of
# the window's frame; under a real window manager the frame is known only once the window has been framed,
# so this runs the built program under Xvfb and openbox: for each stored place, three starts on a catalogue
# (which makes the native window before it is shown), each closed by the window manager (Alt+F4). After
# each start the frame has to stand at the stored place, and after each close Config.ini has to hold it
# again. Waits are for states (the window shown, the frame there, the program ended), within limits a busy
# machine meets. Exit 77 (skipped) where Xvfb, openbox or the X tools are missing.
# Arguments: the program and the demo catalogue's folder. Everything runs on copies in a temporary folder.
set -uo pipefail
readonly program=$1 demo=$2 starts=3 patience=30

for tool in Xvfb openbox xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (tools/install-deps.sh installs it)"; exit 77; }
done

# The temporary folder, the processes ended at exit, the waits, and an X server with openbox on it.
readonly first_display=40
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

mkdir -p "$work/program" "$work/home" "$work/runtime" "$work/catalogue"
chmod 700 "$work/runtime"
ln "$program" "$work/program/Kadrolix" 2>/dev/null || cp "$program" "$work/program/Kadrolix"
cp -R "$demo/." "$work/catalogue/"
readonly config="$work/program/Config.ini" catalogue="$work/catalogue/DemoDataBase.kxb"

# The stored place, read from Config.ini (CR LF lines) as "Left Top".
stored() { awk -F= '{ sub(/\r$/, "") } /^\[/ { main = ($0 == "[Main]") } main && $1 == "Left" { l = $2 } main && $1 == "Top" { t = $2 }
                    END { print l + 0, t + 0 }' "$config"; }
# The corner of the window's frame on the screen, "X Y", once the window manager has framed it.
frame_corner() {
  local extents x y
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *[0-9]*, *\([0-9]*\), *[0-9]*$/\1 \2/p')
  [ -n "$extents" ] || return 1
  x=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Absolute upper-left Y: *//p')
  [ -n "$x" ] && [ -n "$y" ] || return 1
  set -- $extents
  echo "$((x - $1)) $((y - $2))"
}
frame_at() { [ "$(frame_corner "$1")" = "$2" ]; }
main_frame_at() {
  local window
  window=$(main_window "$1")
  [ -n "$window" ] && frame_at "$window" "$2"
}
caption() { printf '^Kadrolix 2\\.5\\.722   \\[%s\\]$' "$(sed 's/[]*.^$()+?{}|[\]/\\&/g' <<<"$catalogue")"; }
main_window() { xdotool search --onlyvisible --pid "$1" --name "$(caption)" 2>/dev/null | tail -1; }
shown() { [ -n "$(main_window "$1")" ]; }
replaced() { [ "$(stat -c %i "$config" 2>/dev/null)" != "$1" ]; }

# Alt+F4 to the main window until the program ends. A key the window manager took before it was ready to act
# on it is sent again; a window of the program's own left in front (a question, a message) is a failure
# that names it.
close_by_window_manager() {
  local try window others
  for try in 1 2 3; do
    window=$(main_window "$1")
    [ -n "$window" ] && xdotool windowactivate --sync "$window" key alt+F4
    wait_until $((patience / 3)) bash -c "! kill -0 $1 2>/dev/null" && return 0
    others=$(for w in $(xdotool search --onlyvisible --pid "$1" --name . 2>/dev/null); do
      [ "$w" = "$window" ] || xdotool getwindowname "$w"
    done)
    [ -z "$others" ] || give_up "$2: after Alt+F4 the program shows: $others"
  done
  give_up "$2: the program did not end after Alt+F4"
}

# One start and close at the stored place; the round's name goes into the messages.
start_and_close() {
  local place app window before corner
  place=$(stored)
  before=$(stat -c %i "$config")
  env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb "$work/program/Kadrolix" "-db:$catalogue" >>"$work/program.log" 2>&1 &
  app=$!
  processes+=("$app")
  wait_until "$patience" shown "$app" || give_up "$1: the main window did not come up"
  # Looked up at each try: the window first found may be replaced by another while the program starts.
  if ! wait_until "$patience" main_frame_at "$app" "$place"; then
    window=$(main_window "$app")
    corner=$([ -n "$window" ] && frame_corner "$window")
    give_up "$1: the window's frame stands at ${corner:-an unknown place}, not at the stored $place"
  fi
  close_by_window_manager "$app" "$1"
  wait "$app" 2>/dev/null
  unset 'processes[-1]'  # ended: its number may be reused
  replaced "$before" || give_up "$1: Config.ini was not written at exit"
  [ "$(stored)" = "$place" ] || give_up "$1: Config.ini holds $(stored) after a start at $place"
  echo "$1: at $place"
}

for place in "300 300" "10 10"; do
  set -- $place
  printf '[Main]\nIsSaveWindowPosition=1\nIsMaximized=0\nLeft=%s\nTop=%s\nWidth=800\nHeight=560\n' "$1" "$2" >"$config"
  printf '[BackUp]\nIsRemindAboutBackupOnExit=0\n[Update]\nIsAutoCheckUpdates=0\n' >>"$config"
  for ((start = 1; start <= starts; start++)); do start_and_close "Left=$1 Top=$2, start $start"; done
done
echo "the window kept its place over $starts starts each"
