#!/usr/bin/env bash
# Builds the console programs for Windows with mingw-w64 and checks them under
# wine against the Linux build: the compiler's six files and messages, the
# assembler, the script interpreter and the simulator's log must be
# byte-identical. Installs mingw-w64 and wine when they are missing.
#
# Usage: scripts/windows-check.sh   (from anywhere; build dirs build-win and
# build-winref under the source tree)
set -euo pipefail

start=$(date +%s)
root=$(cd "$(dirname "$0")/.." && pwd)
win=$root/build-win
ref=$root/build-winref
work=$win/check

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix)
wine=$(command -v wine || command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true)
[ -n "$wine" ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
    sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing ${need[*]}"
    $sudo apt-get install -y --no-install-recommends "${need[@]}" ||
        { $sudo apt-get update && $sudo apt-get install -y --no-install-recommends "${need[@]}"; }
    wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
fi

jobs=${JOBS:-2}
programs=(zlkcomp2 zlkasm zlkesc zlkrun)
[ -f "$win/build.ninja" ] ||
    cmake -S "$root/cmake/windows" -B "$win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
cmake --build "$win" -j"$jobs" --target "${programs[@]}"
[ -f "$ref/build.ninja" ] ||
    cmake -S "$root" -B "$ref" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZLK_BUILD_GUI=OFF -DZLK_BUILD_TESTS=OFF -DZLK_BUILD_BENCH=OFF
cmake --build "$ref" -j"$jobs" --target "${programs[@]}"

export WINEPREFIX=$win/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX" ] || "$wine" cmd /c exit >/dev/null 2>&1 || true
# The server of this prefix runs on its own, so that what it prints never
# lands in the standard error of the program that would start it.
wineserver=$(command -v wineserver || command -v wineserver64 || echo "$(dirname "$wine")/wineserver")
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -p >/dev/null 2>&1
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

# One program run on both systems in its own copy of the inputs. A run's
# files, its standard output and error and its exit status are kept.
#   run NAME PROGRAM ARGS...   (inputs already copied to linux/NAME, windows/NAME)
run()
{
    local name=$1 program=$2
    shift 2
    local exe dir
    for side in linux windows; do
        dir=$work/$side/$name
        if [ $side = linux ]; then
            exe=$(find "$ref/bin" -name "$program" -type f | head -1)
            (cd "$dir" && set +e; "$exe" "$@" >stdout.txt 2>stderr.txt; echo $? >status.txt)
        else
            exe=$(find "$win/bin" -name "$program.exe" -type f | head -1)
            (cd "$dir" && set +e; "$wine" "$exe" "$@" >stdout.txt 2>stderr.txt </dev/null; echo $? >status.txt)
        fi
    done
}

prepare()  # prepare NAME FILES...: fresh copies of the inputs on both sides
{
    local name=$1
    shift
    for side in linux windows; do
        rm -rf "$work/$side/$name"
        mkdir -p "$work/$side/$name"
        cp "$@" "$work/$side/$name/"
    done
}

rm -rf "$work"
mkdir -p "$work/inputs"

# The blinky project's compiler input, as its build makes it: the
# preprocessor's output with its marker lines emptied.
(cd "$root/examples/blinky" && cpp -w -nostdinc -o "$work/inputs/blinky.zlkprep" main.zlc)
sed 's/^#.*$//' "$work/inputs/blinky.zlkprep" >"$work/inputs/blinky.zlk"
printf 'function main() {\n    local a;\n    a = ;\n}\n' >"$work/inputs/broken.zlk"

prepare primes "$root/examples/primes.zlk"
run primes zlkcomp2 primes.zlk
prepare blinky "$work/inputs/blinky.zlk" "$root/examples/blinky/blinky.esc"
run blinky zlkcomp2 blinky.zlk
prepare broken "$work/inputs/broken.zlk"
run broken zlkcomp2 broken.zlk
prepare missing "$work/inputs/broken.zlk"
run missing zlkcomp2 nothere.zlk

# The assembler: disassemble the compiled header, assemble that text again.
for side in linux windows; do
    mkdir -p "$work/$side/disasm" "$work/$side/asm"
    cp "$work/linux/blinky/blinky.hdr" "$work/$side/disasm/"
done
run disasm zlkasm --disasm blinky.hdr
for side in linux windows; do
    cp "$work/linux/disasm/stdout.txt" "$work/$side/asm/blinky.zlasm"
done
run asm zlkasm blinky.zlasm

# The script interpreter: one function of a script, called with arguments.
prepare esc "$root/examples/primes.esc"
run esc zlkesc primes.esc function1 25 4660

# The simulator: the blinky program with its script, the project's sizes.
prepare simulate "$root/examples/blinky/blinky.esc"
for side in linux windows; do
    cp "$work/linux/blinky/blinky.hdr" "$work/$side/simulate/"
done
run simulate zlkrun --pgm-size 4096 --ram-size 512 --script blinky.esc blinky.hdr

# The Win32 serial port: wine maps COM12 to a pseudo-terminal that plays
# the device; the script opens it as "com12" (so under the device-namespace
# prefix), sends a line and waits for the answer.
serial=$work/serial
mkdir -p "$serial"
cp "$work/linux/primes/primes.hdr" "$serial/"
cat >"$serial/serial.esc" <<'ESC'
initSimulation() { SetGlobal(0, 0); }
function0(n) {
    if (GetGlobal(0) == 0) {
        SetGlobal(0, 1);
        Print("open " + to_string(SerialOpen("com12", 9600, 0, 8, 0)) + "\r\n");
        SerialWrite("ping\n");
        Print("line [" + SerialWaitLine(5000) + "]\r\n");
        SerialClose();
    }
    return 0;
}
function1(count, checksum) { return count; }
ESC
serial_log=$(cd "$serial" && python3 - "$wine" "$(find "$win/bin" -name zlkrun.exe | head -1)" <<'PY'
import os, pty, select, subprocess, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "com12")
if os.path.lexists(link):
    os.remove(link)
os.symlink(os.ttyname(slave), link)
run = subprocess.Popen([sys.argv[1], sys.argv[2], "--timeout", "30", "--script", "serial.esc", "primes.hdr"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
got, end = b"", time.time() + 20
while b"\n" not in got and time.time() < end:
    if select.select([master], [], [], 0.2)[0]:
        got += os.read(master, 100)
if got == b"ping\n":
    os.write(master, b"pong\r\n")
out = run.communicate(timeout=40)[0].decode(errors="replace")
os.remove(link)
print("device received", "ping" if got == b"ping\n" else repr(got))
print(out)
PY
)
if grep -q "^open 1" <<<"$serial_log" && grep -q "^line \[pong" <<<"$serial_log" &&
    grep -q "^device received ping$" <<<"$serial_log"; then
    echo "serial port under wine: COM12 opened, line sent and answered"
else
    echo "SERIAL PORT CHECK FAILED:"
    head -20 <<<"$serial_log"
    serial_failed=1
fi

failed=0
[ -z "${serial_failed:-}" ] || failed=1
report=$(cd "$work/linux" && find . -type f | sort)
for file in $report; do
    if ! cmp -s "$work/linux/$file" "$work/windows/$file"; then
        echo "DIFFERENT: $file"
        diff <(od -c "$work/linux/$file") <(od -c "$work/windows/$file") | head -10 || true
        failed=1
    fi
done
extra=$(cd "$work/windows" && find . -type f | sort | comm -13 <(echo "$report") - || true)
if [ -n "$extra" ]; then
    echo "ONLY ON WINDOWS: $extra"
    failed=1
fi
count=$(echo "$report" | wc -l)
elapsed=$(($(date +%s) - start))
if [ $failed -eq 0 ]; then
    echo "windows check: $count files identical under wine ($elapsed s)"
else
    echo "windows check FAILED ($elapsed s)"
fi
exit $failed
