# The stage lines of scripts/test and scripts/play (sourced by both, not run).
#
# stage NAME COMMAND... runs COMMAND with all its output in build/logs/NAME.log and
# gives the stage one line on standard error: its name, while it runs on a terminal
# the build's progress count ([87/163], from the build tool's lines), then the seconds
# it took. A failing stage says so, shows its log (without the lines of tests that
# passed, nor clang-tidy's counts of the warnings it left out) and ends the script
# with the stage's exit status.

stage_logs=build/logs
mkdir -p "$stage_logs"

# Copies a stage's output into its log; on a terminal, shows the progress count.
stage_progress() {
  local name=$1 line
  while IFS= read -r line || [ -n "$line" ]; do
    printf '%s\n' "$line"
    if [ -t 2 ] && [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]]; then
      printf '\r  %-11s [%s]' "$name" "${BASH_REMATCH[1]}" >&2
    fi
  done
}

stage() {
  local name=$1
  shift
  local log="$stage_logs/$name.log" start=$SECONDS status
  printf '  %-11s' "$name" >&2
  # The command runs with -e (a shell function stops at its first failing step); the
  # stage reads its status instead of letting -e end the script before the log is shown.
  set +e
  (
    set -e
    "$@"
  ) 2>&1 | stage_progress "$name" >"$log"
  status=${PIPESTATUS[0]}
  set -e
  local took=$((SECONDS - start))
  [ -t 2 ] && printf '\r\033[K  %-11s' "$name" >&2
  if [ "$status" -eq 0 ]; then
    printf ' %4d s\n' "$took" >&2
    return 0
  fi
  printf ' FAILED after %d s; its log, %s:\n' "$took" "$log" >&2
  grep -v -E '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed |^[0-9]+ warnings? generated\.$' \
    "$log" >&2 || true
  exit "$status"
}
