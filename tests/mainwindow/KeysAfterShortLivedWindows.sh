#!/usr/bin/env bash
# The main window holds the keyboard after a short-lived window of the program closes. Offscreen, the toolkit
# moves the focus at once; a real X server with a window manager answers late, and that is where the keys
# got lost. So the built program runs under Xvfb and openbox and is driven from outside with xdotool: ten
# times an open through the menu, the delete question answered, a save with the toolbar's button. After each,
# Down has to move the current row (the window's picture changes) and Ctrl+E has to open the export window.
# Every check is counted; a failed one is followed by what brings the keys back by hand (opening a menu).
# Arguments: the program and the demo catalogue's folder. Everything runs on copies in a temporary folder,
# which is also the program's folder (Config.ini) and the home folder (the file dialog's settings).
set -uo pipefail
readonly program=$1 demo=$2 rounds=10

for tool in Xvfb openbox xdotool import md5sum; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh installs it)"; exit 1; }
done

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

# A display of our own: the first free one from :70 (Xvfb writes its number when it is ready).
start_x() {
  local n pid
  for n in {70..99}; do
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$work/display"
    Xvfb ":$n" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    pid=$!
    if wait_until 10 test -s "$work/display"; then
      processes+=("$pid")
      export DISPLAY=":$n"
      return 0
    fi
    end_process "$pid"
  done
  return 1
}
start_x || give_up "no X server could be started: $(cat "$work/xvfb.log")"
openbox --sm-disable --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
processes+=($!)
wait_until 10 test -e "$work/wm-ready" || give_up "openbox did not start: $(cat "$work/openbox.log")"

mkdir -p "$work/program" "$work/home" "$work/runtime" "$work/a" "$work/b"
chmod 700 "$work/runtime"
ln "$program" "$work/program/Kadrolix" 2>/dev/null || cp "$program" "$work/program/Kadrolix"
cp -R "$demo/." "$work/a/"
cp -R "$demo/." "$work/b/"
: >"$work/program.log"
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  QT_QPA_PLATFORM=xcb "$work/program/Kadrolix" "-db:$work/a/DemoDataBase.kxb" >>"$work/program.log" 2>&1 &
app=$!
processes+=("$app")

# Windows are found by their titles; a title given as text is matched whole.
pattern() { printf '^%s$' "$(sed 's/[]*.^$()+?{}|[\]/\\&/g' <<<"$1")"; }
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# The program's windows other than the main one (menus, progress and other windows without a title too).
others() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -vx "$main"; }
others_shown() { [ -n "$(others)" ]; }
# No other window for a few looks in a row: a progress window that flashes up has gone again.
quiet() {
  for _ in 1 2 3; do
    others_shown && return 1
    sleep 0.1
  done
}
caption() { pattern "Kadrolix 2.5.722   [$1]"; }

wait_until 30 shown "$(caption "$work/a/DemoDataBase.kxb")" || give_up "the main window did not come up"
main=$(window "$(caption "$work/a/DemoDataBase.kxb")")

picture() { import -silent -window "$main" -depth 8 rgb:- 2>/dev/null | md5sum; }
# The window's picture once two looks in a row agree.
settled_picture() {
  local last current
  last=$(picture)
  for _ in {1..30}; do
    sleep 0.1
    current=$(picture)
    [ "$current" = "$last" ] && { echo "$current"; return 0; }
    last=$current
  done
  return 1
}
differs() { [ "$(picture)" != "$1" ]; }

# Where the mouse clicks, in the window's own pixels with the default toolbar: the menu bar's first menu
# (База) and its third item (Загрузить), the toolbar's save button and its delete button.
readonly menu_base=(20 10) item_load=(60 57) button_save=(57 45) button_delete=(229 45)

checks=0
failures=0
# The keys reach the main window: Down moves the current row, Ctrl+E opens the export window.
check_keys() {
  local before dialog failed=""
  checks=$((checks + 1))
  running "$app" || give_up "the program ended after $1"
  xdotool key Home
  before=$(settled_picture) || give_up "the main window did not settle after $1"
  xdotool key Down
  wait_until 3 differs "$before" || failed="Down did not move the current row"
  xdotool key ctrl+e
  if wait_until 3 shown '^Экспорт$'; then
    dialog=$(window '^Экспорт$')
    wait_until 5 focused "$dialog" || give_up "the export window did not get the keys"
    xdotool key Escape
    wait_until 5 gone '^Экспорт$' || give_up "the export window did not close"
  else
    failed="${failed:+$failed; }Ctrl+E opened no export window"
  fi
  [ -z "$failed" ] && return 0
  failures=$((failures + 1))
  echo "after $1: $failed"
  # What brings the keys back by hand: a menu opened and closed.
  xdotool mousemove --window "$main" "${menu_base[@]}" click 1
  wait_until 5 others_shown && xdotool key Escape
  wait_until 5 quiet || give_up "the menu did not close"
}

# База > Загрузить with the mouse, and the file typed into the file dialog.
open_through_menu() {
  local menu dialog
  xdotool mousemove --window "$main" "${menu_base[@]}" click 1
  wait_until 5 others_shown || give_up "the menu База did not open"
  menu=$(others | tail -1)
  xdotool mousemove --window "$menu" "${item_load[@]}" click 1
  wait_until 10 shown '^Открыть$' || give_up "Загрузить showed no file dialog"
  dialog=$(window '^Открыть$')
  wait_until 5 focused "$dialog" || give_up "the file dialog did not get the keys"
  xdotool type --delay 1 "$1"
  xdotool key Return
  wait_until 30 shown "$(caption "$1")" || give_up "$1 was not opened"
  wait_until 10 quiet || give_up "a window stayed after the open"
}

# The toolbar's delete button, and "Да" to its question.
delete_record() {
  local question
  xdotool mousemove --window "$main" "${button_delete[@]}" click 1
  wait_until 5 shown '^Удаление записей$' || give_up "the delete button asked nothing"
  question=$(window '^Удаление записей$')
  wait_until 5 focused "$question" || give_up "the delete question did not get the keys"
  xdotool key Return
  wait_until 10 gone '^Удаление записей$' || give_up "the delete question did not close"
  wait_until 10 quiet || give_up "a window stayed after the deletion"
}

# The toolbar's save button; the save replaces the file.
replaced() { [ "$(stat -c %i "$1" 2>/dev/null)" != "$2" ]; }
save_catalogue() {
  local before
  before=$(stat -c %i "$1")
  xdotool mousemove --window "$main" "${button_save[@]}" click 1
  wait_until 30 replaced "$1" "$before" || give_up "the save did not write $1"
  wait_until 10 quiet || give_up "a window stayed after the save"
}

started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  file="$work/a/DemoDataBase.kxb"
  ((round % 2 == 0)) && file="$work/b/DemoDataBase.kxb"
  open_through_menu "$file"
  check_keys "open $round"
  delete_record
  check_keys "delete question $round"
  save_catalogue "$file"
  check_keys "save $round"
done
echo "$failures of $checks checks failed ($((SECONDS - started)) s)"
[ "$failures" -eq 0 ]
