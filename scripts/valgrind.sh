#!/usr/bin/env bash
# Builds the viewer normally (in build-valgrind) and runs one session of it
# under valgrind's memcheck in a pseudo-terminal of 80x25: the banner and
# its key, the picture, a few keys (Right, B, 2, H, X, Left), Q and Y, and
# the key after the closing banner. Fails on any memory error and on
# definite or indirect leaks; what ncurses keeps until exit by design
# ("still reachable") is reported but does not count.
# Usage: scripts/valgrind.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-valgrind}
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libpulse-dev libansilove-dev libpng-dev zlib1g-dev libdeflate-dev valgrind python3
cmake -S . -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target duzazida >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$build/valgrind.log"
rm -f "$log"

status=0
python3 - "$build/app/duzazida" "$work/two.lvl" "$log" <<'PYTHON' || status=$?
import fcntl, os, pty, select, struct, sys, termios, time

viewer, level_path, log_path = sys.argv[1:4]

# Two levels: the codes with a table entry in turn and two codes without
# one (each beeps for 200 ms on every draw), then walls and blanks.
RECORD = 2048
CODES = bytes([32, 33, 35, 42, 43, 45, 46, 47, 49, 50, 51, 58, 59, 61, 64, 65, 66, 67, 68, 69,
               70, 73, 75, 76, 80, 81, 82, 83, 84, 85, 86, 87, 88, 90, 92, 96, 178]) + b"abcxyz"
first = bytearray(CODES[i % len(CODES)] for i in range(RECORD))
first[23] = 1
first[23 + 78 * 22 + 63] = 200
with open(level_path, "wb") as level:
    level.write(first)
    level.write(bytes((35 if (i // 7) % 2 else 32) for i in range(RECORD)))

command = ["valgrind", "--tool=memcheck", "--leak-check=full",
           "--show-leak-kinds=definite,indirect,possible",
           "--errors-for-leak-kinds=definite,indirect",
           "--error-exitcode=99", "--track-origins=yes",
           "--log-file=" + log_path, viewer, level_path]

pid, master = pty.fork()
if pid == 0:
    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    os.execvpe(command[0], command, env)

fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
seen = bytearray()

def wait_for(text, occurrence, seconds=60.0):
    """Reads the terminal until text has appeared occurrence times."""
    deadline = time.monotonic() + seconds
    while seen.count(text) < occurrence:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit("valgrind.sh: no %r on the terminal within %d s; the last bytes: %r"
                     % (text, seconds, bytes(seen[-300:])))
        ready, _, _ = select.select([master], [], [], left)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                sys.exit("valgrind.sh: the viewer ended before %r" % text)
            seen.extend(chunk)

def drain(seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], deadline - time.monotonic())
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return
            if not chunk:
                return
            seen.extend(chunk)

def send(keys):
    os.write(master, keys)

wait_for(b"Press any key to continue.", 1)
send(b" ")
wait_for(b"Zubaq viewer", 1)
for key in [b"\x1b[C", b"b", b"2", b"h", b"x", b"\x1b[D"]:
    drain(0.5)
    send(key)
drain(0.5)
send(b"q")
wait_for(b"Are you sure (Y/N)?", 1)
drain(0.5)
send(b"y")
wait_for(b"Press any key to continue.", 2)
send(b" ")

deadline = time.monotonic() + 60
while True:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        break
    if time.monotonic() > deadline:
        os.kill(pid, 9)
        sys.exit("valgrind.sh: the viewer did not end after the last key")
    drain(0.2)
code = os.waitstatus_to_exitcode(status)
print("viewer under valgrind ended with status %d" % code)
sys.exit(0 if code == 0 else 1)
PYTHON
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|suppressed:|in use at exit' "$log" | sed 's/^==[0-9]*== *//' || true
[ $status -eq 0 ] || echo "valgrind.sh: FAILED (log: $log)" >&2
exit $status
