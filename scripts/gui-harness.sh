# GUI harness for scripts and tests: sourced, not run.
#   source scripts/gui-harness.sh
#   gui_require_display "$@"                      # re-runs the caller under Xvfb when no display
#   gui_prefix NAME [--dpi N] [--desktop WxH]     # a Wine prefix of its own with those settings
#   gui_start EXE [ARGS...]                       # starts a program in that prefix, in background
#   gui_wait_window CLASS [SECONDS]               # waits for its window (fails early if it exits)
#   gui_drive COMMAND [ARGS...] ...               # window-driver commands (docs/window-driver.md)
#   gui_screenshot FILE.png [CLASS [PID]]         # the screen, or only that window (of that process)
#   gui_stop                                      # closes the window, ends the program
# See docs/gui-harness.md.

gui_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
gui_driver="$gui_root/build/out/tools/window-driver.exe"
GUI_PID=""
GUI_CLASS=""
GUI_OUTPUT=""

# Wine turns command-line arguments into UTF-16 with the Unix locale: Chinese texts given to the
# driver need a UTF-8 one.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

gui_require_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
  fi
}

# Settings such as the DPI and the virtual desktop are prefix-wide, so each combination gets a
# prefix of its own below build/gui-prefixes (made once from the template, about a second; under
# scripts/run-wine-test removed again when the test passes).
gui_prefix() {
  local name=$1 dpi=96 desktop=""
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --dpi) dpi=$2; shift 2 ;;
      --desktop) desktop=$2; shift 2 ;;
      *) echo "gui_prefix: unknown option $1" >&2; return 2 ;;
    esac
  done
  export KAVORU_WINEPREFIX="$gui_root/build/gui-prefixes/$name"
  "$gui_root/scripts/make-wineprefix"
  # A running wineserver keeps the old desktop and DPI: start afresh with the new settings.
  "$gui_root/scripts/wine-run" --shutdown
  gui_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
  if [ -n "$desktop" ]; then
    gui_reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
    gui_reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$desktop" /f
  else
    gui_reg delete 'HKCU\Software\Wine\Explorer' /v Desktop /f
  fi
  # Even reg.exe starts the desktop: stop again so the next program meets the new settings (the
  # wineserver writes the registry out as it stops).
  "$gui_root/scripts/wine-run" --shutdown
  return 0
}

gui_reg() {
  "$gui_root/scripts/wine-run" reg "$@" >/dev/null 2>&1
}

gui_start() {
  GUI_OUTPUT=$(mktemp -d "${TMPDIR:-/tmp}/kavoru-gui.XXXXXX")
  "$gui_root/scripts/wine-run" "$@" >"$GUI_OUTPUT/stdout" 2>"$GUI_OUTPUT/stderr" &
  GUI_PID=$!
}

# The program's standard output and error so far (for a program that ended without a window).
gui_program_output() {
  [ -n "$GUI_OUTPUT" ] && cat "$GUI_OUTPUT/stdout" "$GUI_OUTPUT/stderr" 2>/dev/null
}

gui_wait_window() {
  local class=$1 seconds=${2:-30} waited=0
  GUI_CLASS=$class
  while [ "$waited" -lt "$seconds" ]; do
    if "$gui_root/scripts/wine-run" "$gui_driver" wait-window "$class" 2000 >/dev/null 2>&1; then
      return 0
    fi
    if [ -n "$GUI_PID" ] && ! kill -0 "$GUI_PID" 2>/dev/null; then
      echo "gui_wait_window: the program ended without a $class window: $(gui_program_output | tail -n 3)" >&2
      return 1
    fi
    waited=$((waited + 2))
  done
  echo "gui_wait_window: no $class window after ${seconds}s" >&2
  return 1
}

# Runs driver commands against the window gui_wait_window found (its class is selected first).
gui_drive() {
  "$gui_root/scripts/wine-run" "$gui_driver" ${GUI_CLASS:+wait-window "$GUI_CLASS" 5000} "$@"
}

gui_screenshot() {
  local file=$1 class=${2:-} pid=${3:-}
  mkdir -p "$(dirname "$file")"
  if [ -z "$class" ]; then
    import -window root "$file"
    return
  fi
  local rect
  # A window is found as soon as it is shown, before its first paint. It answers a sent message
  # only from its message loop, after that paint; Wine copies the drawing to the X screen shortly
  # after.
  rect=$("$gui_root/scripts/wine-run" "$gui_driver" wait-window "$class" 20000 $pid send main WM_NULL 0 0 sleep 300 rect main | awk -F'\t' '$1 == "RECT" { print $3 }') || return 1
  [ -n "$rect" ] || { echo "gui_screenshot: no $class window" >&2; return 1; }
  local left top right bottom
  IFS=, read -r left top right bottom <<<"$rect"
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$file"
}

gui_stop() {
  if [ -n "$GUI_PID" ] && kill -0 "$GUI_PID" 2>/dev/null; then
    [ -n "$GUI_CLASS" ] && "$gui_root/scripts/wine-run" "$gui_driver" find-window "$GUI_CLASS" close >/dev/null 2>&1
    local tries=0
    while kill -0 "$GUI_PID" 2>/dev/null && [ "$tries" -lt 50 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill "$GUI_PID" 2>/dev/null
  fi
  [ -n "$GUI_PID" ] && wait "$GUI_PID" 2>/dev/null
  GUI_PID=""
  [ -n "$GUI_OUTPUT" ] && rm -rf "$GUI_OUTPUT"
  GUI_OUTPUT=""
  # Only our own prefixes are shut down: the build's prefix may be serving tests in parallel.
  case "${KAVORU_WINEPREFIX:-}" in
    "$gui_root"/build/gui-prefixes/*) "$gui_root/scripts/wine-run" --shutdown ;;
  esac
  return 0
}
