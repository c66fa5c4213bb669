#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a
# temporary root with dpkg-deb -x and runs the installed programs from there:
# the compiler and the simulator on the example primes.zlk, zlkbuild on a
# template, and ZelkorIDE offscreen through its bin/ link, driven by a
# preloaded library (New project from a template, Build, Exit). Checks the
# layout, the control fields, the manual pages, the desktop files and, when
# lintian is there, that it finds no errors.
# Usage: package_test.sh BUILD_DIR VERSION DRIVE_HOOK.so
set -euo pipefail

fail() { echo "package_test: $*" >&2; exit 1; }
[ $# -eq 3 ] || fail "usage: $0 BUILD_DIR VERSION DRIVE_HOOK.so"
build=$(realpath "$1")
version=$2
hook=$(realpath "$3")
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
[ -f "$hook" ] || fail "no drive hook $hook"
for tool in cpack dpkg-deb file; do
  command -v "$tool" >/dev/null || fail "missing $tool (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start=$SECONDS
phase() { echo "package_test: $1 after $((SECONDS - start)) s"; }

# ---- the package
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/cpack/zelkor_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zelkor_*.deb in $work/cpack"
deb=${debs[0]}
phase "package $(basename "$deb") ($(stat -c %s "$deb") bytes) built"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zelkor ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Section)" = devel ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
for dep in cpp libc6 libstdc++6 libqt6core6 libqt6widgets6 libqscintilla2-qt6; do
  [[ ", $depends," == *", $dep"* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(field Description | wc -l)" -gt 2 ] || fail "no extended description"

root=$work/root
dpkg-deb -x "$deb" "$root"
usr=$root/usr
lib=$usr/lib/zelkor
for f in bin/zlkcomp2 bin/zlkasm bin/zlkesc bin/zlkrun bin/zlkbuild bin/ZelkorIDE \
         lib/zelkor/ZelkorIDE lib/zelkor/zlkbuild lib/zelkor/toolchain/zlkcomp2; do
  [ -x "$usr/$f" ] && [ -f "$usr/$f" ] || fail "no program usr/$f"
done
for f in lib/zelkor/zelkor-installed lib/zelkor/temp/minimal/minimal.zlkprj \
         share/zelkor/core/zlk_vm.h share/zelkor/core/zlk_vm.c share/zelkor/examples/primes.zlk \
         share/doc/zelkor/copyright share/doc/zelkor/changelog.gz \
         share/applications/zelkoride.desktop share/icons/hicolor/scalable/apps/zelkoride.svg \
         share/mime/packages/zelkor.xml; do
  [ -f "$usr/$f" ] || fail "no file usr/$f"
done
for link in bin/ZelkorIDE:../lib/zelkor/ZelkorIDE bin/zlkbuild:../lib/zelkor/zlkbuild \
            bin/zlkcomp2:../lib/zelkor/toolchain/zlkcomp2; do
  [ "$(readlink "$usr/${link%%:*}")" = "${link#*:}" ] || fail "usr/${link%%:*} is no link to ${link#*:}"
done
# The preprocessor link must name the system's cpp once installed.
cpp_link=$(readlink "$lib/toolchain/zlkcpp2") || fail "no link usr/lib/zelkor/toolchain/zlkcpp2"
case $cpp_link in
  /*) cpp_target=$cpp_link ;;
  *) cpp_target=$(realpath -m -s "/usr/lib/zelkor/toolchain/$cpp_link") ;;
esac
[ "$(readlink -f "$cpp_target")" = "$(readlink -f "$(command -v cpp)")" ] \
  || fail "toolchain/zlkcpp2 -> $cpp_link does not reach the system cpp"
# In the temporary root a relative link reaches root/usr/bin/cpp: there stands
# the system's, as the dependency on cpp puts it in an installed system.
if [ "${cpp_link#/}" = "$cpp_link" ]; then
  ln -s "$cpp_target" "$root$cpp_target"
fi
find "$usr/bin" "$lib" -type f -perm -u+x -print0 | xargs -0 file | grep -v ", stripped" \
  && fail "unstripped programs above"
for page in zlkcomp2 zlkasm zlkesc zlkrun zlkbuild ZelkorIDE; do
  gz=$usr/share/man/man1/$page.1.gz
  [ -f "$gz" ] || fail "no manual page $page.1.gz"
  zcat "$gz" | grep -q "^\.SH DESCRIPTION" || fail "$page.1 has no DESCRIPTION"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/share/applications/zelkoride.desktop" || fail "desktop entry invalid"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$usr/share/mime/packages/zelkor.xml" "$usr/share/icons/hicolor/scalable/apps/zelkoride.svg" \
    || fail "MIME type or icon is no well-formed XML"
fi
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt" >&2; fail "lintian found errors"; }
  sed 's/^/package_test: lintian: /' "$work/lintian.txt"
fi
phase "layout and lintian checked"

# ---- the console programs, from the temporary root
for program in zlkcomp2 zlkasm zlkesc zlkrun zlkbuild; do
  out=$("$usr/bin/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $version" ] || fail "$program --version: $out"
  "$usr/bin/$program" --help | grep -q "^Usage: $program" || fail "$program --help has no usage line"
done

mkdir "$work/primes"
cp "$usr/share/zelkor/examples/primes.zlk" "$usr/share/zelkor/examples/primes.esc" "$work/primes/"
( cd "$work/primes" && "$usr/bin/zlkcomp2" primes.zlk ) || fail "zlkcomp2 primes.zlk failed"
for ext in bin hdr sym ihx dbg ast; do
  [ -s "$work/primes/primes.$ext" ] || [ "$ext" = ast ] || fail "zlkcomp2 wrote no primes.$ext"
done
"$usr/bin/zlkrun" --script "$work/primes/primes.esc" "$work/primes/primes.hdr" >"$work/primes/log.txt" \
  || fail "zlkrun primes.hdr failed"
# The primes below 60 (17 of them, summing to 440) and the greeting's
# checksum: "Zelkor" folded as sum * 31 + byte in 16 bits is 0x256D.
primes=$(tr -d '\r' <"$work/primes/log.txt" | sed -n 's/^prime //p' | tr '\n' ' ')
[ "$primes" = "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 " ] \
  || { cat "$work/primes/log.txt" >&2; fail "zlkrun logged the primes $primes"; }
grep -qx $'count 17, sum 440, checksum 256d\r' "$work/primes/log.txt" \
  || { cat "$work/primes/log.txt" >&2; fail "zlkrun's log lacks the summary line"; }
grep -qx $'(Program stopped.)\r' "$work/primes/log.txt" \
  || { cat "$work/primes/log.txt" >&2; fail "the program did not stop normally"; }

cp -R "$lib/temp/minimal" "$work/minimal"
"$usr/bin/zlkbuild" "$work/minimal/minimal.zlkprj" >"$work/minimal.log" \
  || { cat "$work/minimal.log" >&2; fail "zlkbuild on the minimal template failed"; }
grep -q "Code space utilization" "$work/minimal.log" || fail "zlkbuild log lacks the code space line"
phase "console programs ran"

# ---- the workbench, offscreen, started through bin/ZelkorIDE
mkdir -p "$work/cwd" "$work/home" "$work/new"
( cd "$work/cwd" && env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" HOME="$work/home" \
    LD_PRELOAD="$hook" ZLK_IDE_DRIVE_REPORT="$work/drive.txt" ZLK_IDE_DRIVE_PROJECT="$work/new/app.zlkprj" \
    timeout -k 5 90 "$usr/bin/ZelkorIDE" >"$work/ide.log" 2>&1 ) \
  || { cat "$work/ide.log" "$work/drive.txt" >&2; fail "ZelkorIDE did not end with status 0"; }
report=$(cat "$work/drive.txt")
if grep -q "^error\|^message" "$work/drive.txt"; then
  cat "$work/drive.txt" >&2
  fail "the drive through the workbench failed"
fi
grep -qx "template minimal /usr/lib/zelkor/temp/minimal/minimal.zlkprj" <(sed "s|$root||" "$work/drive.txt") \
  || { echo "$report" >&2; fail "the templates were not found in the installed program folder"; }
grep -q "^log .*Code space utilization" "$work/drive.txt" \
  || { echo "$report" >&2; fail "the workbench's build did not succeed"; }
[ -s "$work/new/build/main.hdr" ] || fail "the workbench's build wrote no build/main.hdr"
ini=$work/config/zelkor/ZelkorIDE.ini
[ -f "$ini" ] || fail "no settings file $ini"
[ "$(grep -c $'\r$' "$ini")" -eq 8 ] || fail "the settings file has not eight lines"
grep -q "^COMPILER_RELATIVE_FP = toolchain/zlkcomp2"$'\r$' "$ini" || fail "settings: $(cat "$ini")"
[ ! -e "$work/cwd/ZelkorIDE.ini" ] || fail "an installed copy wrote ZelkorIDE.ini into the current folder"
[ -z "$(find "$root" -newer "$deb" -name ZelkorIDE.ini)" ] || fail "settings written into the installed tree"
phase "workbench drove a build"

echo "package_test: passed in $((SECONDS - start)) s ($(stat -c %s "$deb") bytes)"
