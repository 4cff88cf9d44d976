# Shared by the end-to-end tests of this folder: sourced after scripts/gui-harness.sh.
# Everything runs in the harness's prefix; the programs are the real installers of build/out.

out_dir="$gui_root/build/out"
shots="$gui_root/build/screenshots"
driver_exe="$gui_root/build/out/tools/window-driver.exe"
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass_or_fail() { [ "$failures" -eq 0 ] && echo "PASS" || { echo "$failures failures"; exit 1; }; }

driver() { "$gui_root/scripts/wine-run" "$driver_exe" "$@"; }

# use_powershell real|standin: what the prefix has as its system PowerShell from now on (every
# wine-run after it keeps it). Only while none of this test's programs run. The installers' real
# child is the real PowerShell; the stand-in only where a run must misbehave or pause on purpose.
use_powershell() { KAVORU_POWERSHELL=$1 "$gui_root/scripts/wine-run" --prepare; }
# keep_desktop / stop_desktop: Wine starts the desktop's process (explorer.exe /desktop) for the
# first program of the prefix that needs the desktop, and that process keeps the handles it
# inherited for as long as it lives. Started by the real PowerShell of a quiet run, it holds the
# installer's output pipe open, and the installer waits for the script's end of output for ever.
# On Windows the desktop is always there: here an idle window driver keeps it from before the
# first run to the end of the test. Needs $work.
desktop_keeper=""
keep_desktop() {
  local waited=0
  driver wait-file "$(winepath_of "$work/desktop-kept")" 36000000 >/dev/null 2>&1 &
  desktop_keeper=$!
  until grep -F 'explorer.exe /desktop' <<<"$(prefix_command_lines)" >/dev/null; do
    [ "$waited" -ge 1200 ] && { fail "the prefix's desktop process did not start"; return 1; }
    sleep 0.1
    waited=$((waited + 1))
  done
}
stop_desktop() {
  [ -n "$desktop_keeper" ] || return 0
  touch "$work/desktop-kept"
  wait "$desktop_keeper" 2>/dev/null
  desktop_keeper=""
}
# expect_real_powershell: the prefix's powershell.exe is PowerShell 7.6.9 for Windows, not the
# stand-in (started with a console, as the installer starts it).
expect_real_powershell() {
  local version
  version=$("$gui_root/scripts/wine-run" "$out_dir/standins/test-child.exe" "hidden-exit-code-to:$(winepath_of "$work/powershell-version.code")" \
    'C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe' -NoLogo -NoProfile -NonInteractive -Command '$PSVersionTable.PSVersion.ToString()' \
    </dev/null 2>/dev/null | tr -d '\r')
  [ "$version" = 7.6.9 ] || fail "the prefix's powershell.exe reports \"$version\", not 7.6.9"
  cmp -s "$out_dir/standins/powershell.exe" "$KAVORU_WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe" &&
    fail "the prefix's powershell.exe is the stand-in"
  return 0
}

# Driver output fields are escaped (\\ \t \n \r); printf %b undoes exactly those because every
# literal backslash arrives doubled.
unescape() { printf '%b' "$1"; }
# field TAG N OUTPUT: field N of the first record TAG.
field() { awk -F'\t' -v tag="$1" -v n="$2" '$1 == tag { print $n; exit }' <<<"$3"; }

# Command lines of this test's Windows processes, one per line: those whose environment holds its
# prefix, so a test running beside it in another prefix is not seen. Wine shows a process's Windows
# command line as its Unix argv, padding what it rewrote with blanks.
prefix_command_lines() {
  local environ
  # One grep reads every process's environment: a loop of a few programs per process took seconds
  # on a loaded machine, long enough to miss a short-lived child between two looks.
  { grep -lxzF "WINEPREFIX=$KAVORU_WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null || true; } |
    while read -r environ; do
      tr '\0' ' ' 2>/dev/null <"${environ%/environ}/cmdline" | sed 's/ *$//'
      echo
    done
}

# wait_programs_gone PROGRAM...: waits until no process of this prefix runs one of these programs
# (file names as on the command line); false when some still run after two minutes.
wait_programs_gone() {
  local tries=0 pattern
  pattern=$(printf '(^|[\\/ ])%s( |$)|' "$@")
  pattern=${pattern%|}
  # The list is read whole first: grep -q would end the pipe early, which pipefail counts as a failure.
  while grep -qiE "$pattern" <<<"$(prefix_command_lines)"; do
    [ "$tries" -ge 1200 ] && return 1
    sleep 0.1
    tries=$((tries + 1))
  done
}

# expect_window_log_file NAME FILE VIEW: the --log FILE (a Unix path) of a window's run, whose
# processes have all ended: every line its log view showed (VIEW), in order, then the transcript.
expect_window_log_file() {
  local name=$1 file=$2 view=$3 shown
  [ -s "$file" ] || { fail "$name: no log file $file"; return; }
  shown=$(tr -d '\r' <"$file" | sed '/^Installation transcript .*install\.log:$/,$d')
  [ "$shown" = "$view" ] || fail "$name: the log file's lines are not the log view's: $(diff <(echo "$view") <(echo "$shown") | head -n 8)"
  grep -qE '^Installation transcript [A-Z]:\\.*\\install\.log:$' <(tr -d '\r' <"$file") ||
    fail "$name: the log file has no transcript: $(tail -n 3 "$file")"
}

# The Windows process id of the one installer window of the class, or of the window of a process
# other than $1 when two are open.
window_pids() { driver windows KavoruNativeSetup 2>/dev/null | awk -F'\t' '$1 == "WINDOW" { print $3 }'; }

# Waits until the started program (GUI_PID) has ended: the first instance closes itself after it
# handed the work to the elevated one.
wait_first_instance_gone() {
  local tries=0
  # A limit for a hung run only: the relaunch under load takes its time.
  while kill -0 "$GUI_PID" 2>/dev/null && [ "$tries" -lt 1200 ]; do sleep 0.1; tries=$((tries + 1)); done
  ! kill -0 "$GUI_PID" 2>/dev/null
}

# wait_other_window "PIDS" [SECONDS]: prints the process id of an installer window of a process
# not among PIDS (one per line): the elevated instance, which opens its window a moment after the
# first instance closed, or a new installer while older ones are still open.
wait_other_window() {
  local excluded=$1 seconds=${2:-60} waited=0 pid
  while [ "$waited" -lt $((seconds * 2)) ]; do
    pid=$(window_pids | grep -vxF -e "${excluded:-none}" | head -n 1)
    [ -n "$pid" ] && { echo "$pid"; return 0; }
    sleep 0.5
    waited=$((waited + 1))
  done
  return 1
}

# on_window PID COMMANDS...: driver commands against the installer window of that process.
on_window() { local pid=$1; shift; driver wait-window KavoruNativeSetup 20000 "$pid" "$@"; }

# text_of PID REF: the control's text, unescaped.
text_of() { unescape "$(field TEXT 2 "$(on_window "$1" text "$2")")"; }

# The window's log (edit 111), one line per line. A driver run now and then ends without an
# answer on a busy machine (see wait_text), and a window that has just finished may be busy with
# the desktop shell for a while; the log of a window that has started its work is never empty, so
# the log is asked for until it answers (at most 30 driver runs), and the last refusal is printed.
log_of() {
  local text="" tries=0
  while [ "$tries" -lt 30 ]; do
    text=$(text_of "$1" 111 2>/dev/null)
    [ -n "$text" ] && break
    tries=$((tries + 1))
  done
  [ -n "$text" ] || echo "log_of: window $1 did not give its log: $(on_window "$1" text 111 2>&1 | grep -v '^fixme' | head -c 300)" >&2
  tr -d '\r' <<<"$text"
}

# need_staging PID: sets $staging to the staging directory the window's log names (STAGING=), as a
# Unix path. When the log names none, fails the test and sets a path that does not exist, so that
# no check looks at the prefix's drive in its place. (Not in a command substitution: the failure
# would be counted in a subshell.)
need_staging() {
  local line
  line=$(log_of "$1" | sed -n 's/^STAGING=//p' | head -n 1)
  if [ -n "$line" ]; then
    staging=$(unix_path "$line")
    return 0
  fi
  fail "the log of window $1 names no staging directory; it begins: $(log_of "$1" | head -n 4 | tr "\n" "|")"
  staging=/nonexistent/kavoru-staging-not-named
  return 1
}

# wait_text PID REF TEXT SECONDS: polled with short driver runs, so one run that ends without an
# answer (seen now and then while a window builds its form) does not decide the wait.
wait_text() {
  local waited=0
  until [ "$(text_of "$1" "$2" 2>/dev/null)" = "$3" ]; do
    [ "$waited" -ge $(($4 * 2)) ] && return 1
    sleep 0.5
    waited=$((waited + 1))
  done
}

# Visible buttons of the window: "id text" per line.
visible_buttons() {
  on_window "$1" tree | awk -F'\t' '$1 == "CONTROL" && $5 == "Button" && $8 == 1 { print $4, $12 }'
}

# Screenshot of the window of that process (the class is shared, so the process picks it).
shot_of() { gui_screenshot "$2" KavoruNativeSetup "$1" || fail "screenshot $2 of process $1"; }

# Unix path of a Windows path inside the harness's prefix (C: only).
unix_path() {
  local p=${1#[Cc]:}
  printf '%s/drive_c%s' "$KAVORU_WINEPREFIX" "$(tr '\\' '/' <<<"$p")"
}

# reg_value KEY VALUE: the data of a string value of the 64-bit view, or nothing. Read through an
# exported .reg file (UTF-16): reg query prints through the console code page, which loses Chinese.
reg_value() {
  local file
  file=$(mktemp "${TMPDIR:-/tmp}/kavoru-reg.XXXXXX")
  if "$gui_root/scripts/wine-run" reg export "$1" "$(winepath_of "$file")" /y /reg:64 >/dev/null 2>&1; then
    iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
      awk -v v="\"$2\"=" 'index($0, v) == 1 {
        s = substr($0, length(v) + 2); sub(/"$/, "", s)
        # .reg escapes a backslash and a quote with a backslash
        t = ""; for (i = 1; i <= length(s); i++) { c = substr(s, i, 1); if (c == "\\") c = substr(s, ++i, 1); t = t c }
        print t; exit }'
  fi
  rm -f "$file"
}
# reg_dword KEY VALUE: a DWORD value of the 64-bit view in decimal, or nothing.
reg_dword() {
  local file hex
  file=$(mktemp "${TMPDIR:-/tmp}/kavoru-reg.XXXXXX")
  if "$gui_root/scripts/wine-run" reg export "$1" "$(winepath_of "$file")" /y /reg:64 >/dev/null 2>&1; then
    hex=$(iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' | sed -n "s/^\"$2\"=dword:\([0-9a-f]\{8\}\)\$/\1/p" | head -n 1)
    [ -n "$hex" ] && echo $((16#$hex))
  fi
  rm -f "$file"
}
# The Windows path of a Unix file (the Z: drive).
winepath_of() { printf 'Z:%s' "$(tr '/' '\\' <<<"$1")"; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KavoruGateway'

# Quiet runs, as a deployment tool makes them; the test sets $work, a folder of its own.
# quiet NAME PROGRAM ARGS...: one run, its output in $work/NAME.out and .err and its whole exit code
# in $work/NAME.code: the test child starts it and writes the code (a Unix shell sees only its low
# byte).
quiet() {
  local name=$1 program=$2
  shift 2
  case "$program" in /*) program=$(winepath_of "$program") ;; esac
  "$gui_root/scripts/wine-run" "$out_dir/standins/test-child.exe" "exit-code-to:$(winepath_of "$work/$name.code")" \
    "$program" "$@" >"$work/$name.out" 2>"$work/$name.err"
  # For a run that left no exit code: how the Unix side of the start ended.
  echo "$?" >"$work/$name.wine-status"
}
# The run's standard output and error, without the carriage returns of the script's lines.
# Wine 8 adds its own line to the Unix standard error of every run of the real PowerShell (the .NET
# runtime asks for the Z: drive's volume): it is no output of the installer's.
out_of() { tr -d '\r' <"$work/$1.out"; }
err_of() { tr -d '\r' <"$work/$1.err" | sed '/^wine: Read access denied for device L"\\\\??\\\\Z:\\\\", FS volume label and serial are not available\.$/d'; }
# expect_code NAME CODE
expect_code() {
  local code
  code=$(cat "$work/$1.code" 2>/dev/null || echo "none (wine-run ended with $(cat "$work/$1.wine-status" 2>/dev/null || echo '?'))")
  # The last lines of standard output say where a failed run stopped (the log's own lines).
  [ "$code" = "$2" ] || fail "$1: exit $code, not $2: $(err_of "$1" | head -c 600)
  last output lines: $(out_of "$1" | tail -n 8 | head -c 1600)"
}
# expect_manifest_files DIR: the installation in DIR (a Unix path) holds exactly the files its
# MANIFEST-SHA256.txt lists, each with its digest.
expect_manifest_files() {
  local listed present
  [ -f "$1/MANIFEST-SHA256.txt" ] || { fail "$1 has no MANIFEST-SHA256.txt"; return; }
  (cd "$1" && tr -d '\r' <MANIFEST-SHA256.txt | awk '{ $1 = tolower($1); print }' OFS='  ' | sha256sum -c --quiet >/dev/null 2>&1) ||
    fail "$1: files do not match MANIFEST-SHA256.txt"
  listed=$(tr -d '\r' <"$1/MANIFEST-SHA256.txt" | sed 's/^[0-9A-F]\{64\}  //' | sort)
  present=$(cd "$1" && find . -type f ! -name MANIFEST-SHA256.txt -printf '%P\n' | sort)
  [ "$listed" = "$present" ] || fail "$1: files not as listed: $(diff <(echo "$listed") <(echo "$present") | head -c 400)"
}
# expect_line NAME LINE: the run's standard output has that line.
# grep reads from a process substitution, not a pipe: it stops at the first match, and the writer
# then ended by SIGPIPE would make a pipe fail under pipefail although the line is there.
expect_line() { grep -xF -- "$2" <(out_of "$1") >/dev/null || fail "$1: standard output lacks \"$2\""; }

# end_process_tree PROGRAM...: ends at once (SIGKILL, no chance to clean up) every process of this
# prefix whose program has one of these file names, as a power cut or a deployment tool's
# time-out ends an installer's process tree. All of them get their signal from one `kill`, in the
# order of the names (the installer before its children): Wine tells a parent that a child killed
# by a signal ended with code 0, so a child killed while its parents still run would read as
# succeeded, and the installation could go on.
end_process_tree() {
  local p command program wanted environ i
  local -a found=()
  for environ in $(grep -lxzF "WINEPREFIX=$KAVORU_WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null); do
    p=${environ%/environ}
    # Wine puts the Windows command line in the argv area: the program is what comes before the
    # first ".exe".
    command=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline")
    command=${command,,}
    [[ "$command" == *.exe* ]] || continue
    program=${command%%.exe*}
    program=${program##*[\\/\"]}.exe
    i=0
    for wanted in "$@"; do
      [ "$program" = "${wanted,,}" ] && found[i]+=" ${p#/proc/}"
      i=$((i + 1))
    done
  done
  # shellcheck disable=SC2068 # the lists are pids, split on purpose
  [ ${#found[@]} -gt 0 ] && kill -KILL ${found[@]} 2>/dev/null
  return 0
}
