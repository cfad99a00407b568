# Sourced by scripts/view.sh and scripts/web.sh: build steps that say what
# they do, in one line each, and keep the build tools' own output back
# (shown only when a step fails). A step that finds nothing to do says
# nothing, so that a second run of a script with nothing to build is quiet.

# build_step MESSAGE COMMAND...: runs a CMake build command; MESSAGE is
# printed as soon as it starts on a file (a line of the build's progress),
# before the work, not after.
build_step() {
  local message=$1 log status
  shift
  log=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$log" | awk -v message="$message" '
    !said && /^\[ *[0-9]+%\] / && !/\] Built target / { print message; said = 1; fflush() }'
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "$message: failed (status $status)" >&2
  fi
  rm -f "$log"
  return "$status"
}

# configure_step MESSAGE COMMAND...: runs a CMake configure command,
# saying MESSAGE first; its output is shown only when it fails.
configure_step() {
  local message=$1 output
  shift
  echo "$message"
  if ! output=$("$@" 2>&1); then
    printf '%s\n' "$output" >&2
    echo "$message: failed" >&2
    return 1
  fi
}
