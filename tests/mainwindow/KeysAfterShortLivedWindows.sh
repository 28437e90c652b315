#!/usr/bin/env bash
# The main window holds the keyboard after a short-lived window of the program closes. Offscreen, the toolkit
# moves the focus at once; a real X server with a window manager answers late, and that is where the keys
# got lost. So the built program runs under Xvfb and openbox and is driven from outside with xdotool: ten
# times an open through the menu, the delete question answered, a save with the toolbar's button. After each,
# Down has to move the current row (the window's picture changes) and Ctrl+E has to open the export window.
# The program logs where each key goes (kadrolix.focus): a key counts as lost when it reaches a hidden window
# or none, or does nothing in the main window, within limits a busy machine meets; one that only takes long is
# reported as late. Every check is counted; a failed one is followed by what brings the keys back by hand
# (opening a menu), and three failed checks end the run. So does the time: no new step starts once
# KADROLIX_KEYS_SECONDS (the test's time-out less a margin; 420 by default) have passed since the start, so
# that a run that goes wrong on a slow machine still ends with its counts and the program's log.
# Arguments: the program and the demo catalogue's folder. Everything runs on copies in a temporary folder,
# which is also the program's folder (Config.ini) and the home folder (the file dialog's settings).
set -uo pipefail
readonly program=$1 demo=$2 rounds=10
# How long a key, what it does, or a window may take on a busy machine before the test gives up on it, and
# after how long a key's work is reported as late.
readonly patience=30 late_after=3
readonly time_limit=${KADROLIX_KEYS_SECONDS:-420}

for tool in Xvfb openbox xdotool import md5sum; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh installs it)"; exit 1; }
done

# The temporary folder, the processes ended at exit, the waits, and an X server with openbox on it.
readonly first_display=70
source "$(dirname "${BASH_SOURCE[0]}")/XSession.sh"

mkdir -p "$work/program" "$work/home" "$work/runtime" "$work/a" "$work/b"
chmod 700 "$work/runtime"
ln "$program" "$work/program/Kadrolix" 2>/dev/null || cp "$program" "$work/program/Kadrolix"
cp -R "$demo/." "$work/a/"
cp -R "$demo/." "$work/b/"
: >"$work/program.log"
# The program logs where the keyboard goes (the keys it gets, windows shown and hidden, the focus window).
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  QT_LOGGING_RULES="kadrolix.focus.debug=true" QT_MESSAGE_PATTERN="%{message}%{if-category} @%{time process}%{endif}" \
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

wait_until "$patience" shown "$(caption "$work/a/DemoDataBase.kxb")" || give_up "the main window did not come up"
main=$(window "$(caption "$work/a/DemoDataBase.kxb")")

picture() { import -silent -window "$main" -depth 8 rgb:- 2>/dev/null | md5sum; }
# The window's picture once two looks in a row agree, within the patience.
settled_picture() {
  local last current limit=$((${EPOCHREALTIME/./} + patience * 1000000))
  last=$(picture)
  while ((${EPOCHREALTIME/./} < limit)); do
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
late=0

# The program logs every key that reaches one of its windows: "key <key> to <id> '<title>' shown|hidden".
log_size() { stat -c %s "$work/program.log"; }
# The window the key reached after the log's byte From, as "<id> shown|hidden", or nothing.
key_target() {
  tail -c +$(($1 + 1)) "$work/program.log" | awk -v line="key $2 to " '
    index($0, line) == 1 { for (i = NF; i > 4; i--) if ($i == "shown" || $i == "hidden") { print $4, $i; exit } }'
}
key_arrived() { [ -n "$(key_target "$1" "$2")" ]; }

# Presses the key (xdotool's name; Name as the program logs it) and waits until the log says where it went;
# then, when the main window has it, until Effect (a command) holds. Prints "late" or "lost" and what
# happened, and answers 0 when the key did its work in the main window, 1 when it was lost (then it is
# pressed once more after a pause, to tell the log where that one goes), 2 when another shown window of the
# program had it (the program was still busy: not the main window's keyboard).
press() {
  local key=$1 name=$2 from started target elapsed
  shift 2
  again_target=""
  from=$(log_size)
  started=${EPOCHREALTIME/./}
  xdotool key "$key"
  if ! wait_until "$patience" key_arrived "$from" "$name"; then
    echo "lost: $name reached no window of the program in $patience s"
    press_again "$key" "$name"
    return 1
  fi
  target=$(key_target "$from" "$name")
  if [ "${target% *}" != "$main" ]; then
    [ "${target#* }" = shown ] && { echo "busy: $name went to another shown window ($target)"; return 2; }
    echo "lost: $name went to a hidden window ($target)"
    press_again "$key" "$name"
    return 1
  fi
  if ! wait_until "$patience" "$@"; then
    echo "lost: $name reached the main window but did nothing in $patience s"
    return 1
  fi
  elapsed=$(((${EPOCHREALTIME/./} - started) / 1000))
  if ((elapsed > late_after * 1000)); then
    echo "late: $name did its work after $elapsed ms"
    late=$((late + 1))
  fi
  return 0
}
# Where the key pressed once more went ("<id> shown|hidden", or nothing) is kept in again_target.
again_target=""
press_again() {
  local from
  sleep 1
  from=$(log_size)
  xdotool key "$1"
  if wait_until 5 key_arrived "$from" "$2"; then
    again_target=$(key_target "$from" "$2")
    echo "  pressed again after a pause: $2 went to $again_target"
  else
    again_target=""
    echo "  pressed again after a pause: $2 reached no window either"
  fi
}

# The program's windows other than the main one are gone for a while (nothing was still on its way).
settle() { wait_until "$patience" quiet || give_up "a window of the program stayed up after $1"; }

close_export() {
  local dialog
  dialog=$(window '^Экспорт$')
  wait_until "$patience" focused "$dialog" || give_up "the export window did not get the keys"
  xdotool key Escape
  wait_until "$patience" gone '^Экспорт$' || give_up "the export window did not close"
}

# The keys reach the main window: Down moves the current row (the window's picture changes), Ctrl+E opens
# the export window, and Home (which takes the row back to the top for the next check, so that Down always
# has a row to move to) reaches it too. A key that another window of the program took (the program was still
# busy) is tried again once it is quiet.
check_keys() {
  local before dialog failed="" result
  checks=$((checks + 1))
  running "$app" || give_up "the program ended after $1"
  for attempt in 1 2 3; do
    settle "$1"
    before=$(settled_picture) || give_up "the main window did not settle after $1"
    press Down Down differs "$before"
    result=$?
    ((result == 2)) && continue
    ((result == 1)) && failed="Down did not move the current row"
    press ctrl+e Ctrl+E shown '^Экспорт$'
    result=$?
    ((result == 2)) && continue
    if ((result == 0)); then
      close_export
    else
      failed="${failed:+$failed; }Ctrl+E opened no export window"
      # Ctrl+E pressed once more may have opened it: closed again, so that the run goes on.
      if [ "${again_target% *}" = "$main" ] && wait_until "$patience" shown '^Экспорт$' || shown '^Экспорт$'; then
        close_export
      fi
    fi
    settle "the export window"
    press Home Home true
    result=$?
    ((result == 2)) && continue
    ((result == 1)) && failed="${failed:+$failed; }Home was lost"
    break
  done
  ((result == 2)) && give_up "the program stayed busy after $1"
  [ -z "$failed" ] && return 0
  failures=$((failures + 1))
  echo "after $1: $failed"
  ((failures < 3)) || finish
  # What brings the keys back by hand: a menu opened and closed.
  xdotool mousemove --window "$main" "${menu_base[@]}" click 1
  wait_until "$patience" others_shown && xdotool key Escape
  settle "the menu"
}

# База > Загрузить with the mouse, and the file typed into the file dialog.
open_through_menu() {
  local menu dialog
  xdotool mousemove --window "$main" "${menu_base[@]}" click 1
  wait_until "$patience" others_shown || give_up "the menu База did not open"
  menu=$(others | tail -1)
  xdotool mousemove --window "$menu" "${item_load[@]}" click 1
  wait_until "$patience" shown '^Открыть$' || give_up "Загрузить showed no file dialog"
  dialog=$(window '^Открыть$')
  wait_until "$patience" focused "$dialog" || give_up "the file dialog did not get the keys"
  xdotool type --delay 1 "$1"
  xdotool key Return
  wait_until "$patience" shown "$(caption "$1")" || give_up "$1 was not opened"
  settle "the open"
}

# The toolbar's delete button, and "Да" to its question.
delete_record() {
  local question
  xdotool mousemove --window "$main" "${button_delete[@]}" click 1
  wait_until "$patience" shown '^Удаление записей$' || give_up "the delete button asked nothing"
  question=$(window '^Удаление записей$')
  wait_until "$patience" focused "$question" || give_up "the delete question did not get the keys"
  xdotool key Return
  wait_until "$patience" gone '^Удаление записей$' || give_up "the delete question did not close"
  settle "the deletion"
}

# The toolbar's save button; the save replaces the file.
replaced() { [ "$(stat -c %i "$1" 2>/dev/null)" != "$2" ]; }
save_catalogue() {
  local before
  before=$(stat -c %i "$1")
  xdotool mousemove --window "$main" "${button_save[@]}" click 1
  wait_until "$patience" replaced "$1" "$before" || give_up "the save did not write $1"
  settle "the save"
}

finish() {
  echo "$failures of $checks checks failed, $late keys late ($((SECONDS - started)) s)"
  ((checks == 0)) && echo "FAILED: no check was done in $time_limit s"
  ((failures == 0 && checks > 0)) && exit 0
  echo "--- the program's output:"
  cat "$work/program.log"
  exit 1
}

# Runs the step with its arguments unless the time is up; then the run ends here.
step() {
  if ((SECONDS >= time_limit)); then
    echo "time is up after $SECONDS s: stopped in round $round of $rounds"
    finish
  fi
  "$@"
}

started=$SECONDS
for ((round = 1; round <= rounds; round++)); do
  file="$work/a/DemoDataBase.kxb"
  ((round % 2 == 0)) && file="$work/b/DemoDataBase.kxb"
  step open_through_menu "$file"
  step check_keys "open $round"
  step delete_record
  step check_keys "delete question $round"
  step save_catalogue "$file"
  step check_keys "save $round"
done
finish
