#!/usr/bin/env bash
# The real workbench under a virtual X server: open a copy of a template
# project, build it with F7, take a screenshot, leave with Ctrl+X and check
# that the settings file was written. Every wait is bounded.
# Usage: ide_xvfb_test.sh ZELKORIDE TEMPLATE_DIR [SCREENSHOT.png]
set -euo pipefail

fail() { echo "ide_xvfb_test: $*" >&2; exit 1; }

[ $# -ge 2 ] || fail "usage: $0 ZELKORIDE TEMPLATE_DIR [SCREENSHOT.png]"
ide=$(realpath "$1")
template=$(realpath "$2")
shot=$(realpath -m "${3:-$PWD/main-window-xvfb.png}")
[ -x "$ide" ] || fail "not an executable: $ide"
[ -d "$template" ] || fail "not a folder: $template"
for tool in xvfb-run xdotool xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || fail "missing $tool (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$template" "$work/project"
shopt -s nullglob
projects=("$work"/project/*.zlkprj)
[ ${#projects[@]} -eq 1 ] || fail "expected one .zlkprj in $template"
mkdir "$work/cwd"
cd "$work/cwd"

# The part that needs the display; its variables come through the environment.
cat >"$work/inner.sh" <<'EOF'
set -uo pipefail
fail() { echo "ide_xvfb_test: $*" >&2; [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null; exit 1; }

"$IDE" "$PROJECT" >"$WORK/ide.log" 2>&1 &
pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name "^Zelkor Editor" 2>/dev/null | head -n 1)
[ -n "$win" ] || fail "no visible 'Zelkor Editor' window within 30 s"
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win" \
  || fail "cannot focus the main window"

xdotool key --window "$win" F7 || fail "cannot send F7"
hdr="$(dirname "$PROJECT")/build/main.hdr"
for _ in $(seq 300); do
  [ -s "$hdr" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the IDE ended during the build"
  sleep 0.1
done
[ -s "$hdr" ] || fail "F7 wrote no $hdr within 30 s"
sleep 0.5  # let the build's messages paint before the picture

xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOT" && [ -s "$SHOT" ] \
  || fail "cannot take the screenshot $SHOT"

# The window may close on the key press, before xdotool sends the releases
# (BadWindow then); whether the IDE ends is the check.
xdotool key --window "$win" ctrl+x 2>/dev/null || true
for _ in $(seq 150); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  fail "the IDE did not end within 15 s of Ctrl+X"
fi
wait "$pid"
status=$?
[ "$status" -eq 0 ] || { cat "$WORK/ide.log" >&2; fail "the IDE ended with status $status"; }
EOF

IDE="$ide" PROJECT="${projects[0]}" WORK="$work" SHOT="$shot" \
  timeout -k 5 100 xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" \
  || fail "the session under xvfb-run failed"

[ -s "$work/cwd/ZelkorIDE.ini" ] || fail "no ZelkorIDE.ini in the current folder"
echo "ide_xvfb_test: passed (screenshot $shot)"
