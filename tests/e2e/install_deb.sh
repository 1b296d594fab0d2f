#!/usr/bin/env bash
# The Debian package as a person installs it: built with CPack, installed
# (with dpkg as root; else unpacked into a scratch root), then kelvra and
# kelvra-tool used from the installed paths only: the version, a new show
# made from the installed demo's pictures and sounds, check, and the installed
# demo played headless. Removed again with nothing left behind.
#
# usage: bash install_deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
installed_by_us=0
cleanup() {
  if [ "$installed_by_us" = 1 ]; then dpkg --purge kelvra > /dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the package"; }
deb=$(ls "$work"/pkg/kelvra_*.deb)
echo "ok: built $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q libsdl2 || fail "the package does not depend on SDL"

if [ "$(id -u)" = 0 ] && ! dpkg -s kelvra > /dev/null 2>&1; then
  dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
  installed_by_us=1
  root=""
  echo "ok: installed with dpkg -i"
else
  dpkg-deb -x "$deb" "$work/root"
  root="$work/root"
  echo "ok: unpacked into a scratch root (not root, or kelvra already installed)"
fi
bin="$root/usr/bin"
share="$root/usr/share"

"$bin/kelvra" --version | grep -qx "kelvra [0-9.]*" || fail "kelvra --version"
"$bin/kelvra-tool" --version | grep -qx "kelvra-tool [0-9.]*" || fail "kelvra-tool --version"
for page in "$share/man/man6/kelvra.6.gz" "$share/man/man1/kelvra-tool.1.gz"; do
  [ -f "$page" ] || fail "no manual page $page"
  warnings=$(man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
for entry in kelvra.desktop kelvra-show.desktop; do
  [ -f "$share/applications/$entry" ] || fail "no desktop entry $entry"
  desktop-file-validate "$share/applications/$entry" || fail "the desktop entry $entry is not valid"
done
grep -qx "Exec=kelvra --demo" "$share/applications/kelvra.desktop" || fail "the menu's entry does not play the demo"
# A show's kelvra.doc opens with kelvra, as a desktop finds it: the
# package's type and entry in a data folder of their own (as dpkg's
# triggers would update the system's), asked through GLib.
xdg="$work/xdg"
mkdir -p "$xdg/mime/packages" "$xdg/applications" "$work/data-home"
cp "$share/mime/packages/kelvra.xml" "$xdg/mime/packages/"
cp "$share/applications/kelvra-show.desktop" "$xdg/applications/"
update-mime-database "$xdg/mime"
update-desktop-database "$xdg/applications"
mkdir -p "$work/a show"
echo "notes" > "$work/a show/KELVRA.DOC"
as_desktop() { env PATH="$bin:$PATH" XDG_DATA_HOME="$work/data-home" XDG_DATA_DIRS="$xdg:/usr/share" "$@"; }
type=$(as_desktop gio info -a standard::content-type "$work/a show/KELVRA.DOC" | sed -n 's/.*standard::content-type: //p')
[ "$type" = application/x-kelvra-show ] || fail "a show's kelvra.doc is $type, not application/x-kelvra-show"
as_desktop gio mime application/x-kelvra-show | grep -q "^Default application.*kelvra-show.desktop" ||
  fail "kelvra-show.desktop does not open a show: $(as_desktop gio mime application/x-kelvra-show)"
[ -f "$share/icons/hicolor/256x256/apps/kelvra.png" ] || fail "no icon"
for program in kelvra kelvra-tool; do
  bash -n "$share/bash-completion/completions/$program" || fail "the completion of $program is not bash"
done
echo "ok: version, manual pages, both desktop entries, a kelvra.doc's type and its opener, icon and completion"

demo="$share/kelvra/demo"
show="$work/my show"
"$bin/kelvra-tool" new "$show" > /dev/null || fail "kelvra-tool new"
if "$bin/kelvra-tool" new "$show" > /dev/null 2>&1; then fail "new replaced a show's files without --force"; fi
for slot in 0 1 2 3 4 5 6 7; do
  "$bin/kelvra-tool" unpack-picture "$demo/kelvra.00$slot" "$work/p$slot.png" > /dev/null || fail "unpack-picture $slot"
  "$bin/kelvra-tool" pack-picture "$work/p$slot.png" "$show/kelvra.00$slot" --slot "$slot" > /dev/null ||
    fail "pack-picture $slot"
done
for sample in 8 9 a; do
  "$bin/kelvra-tool" unpack-sample "$demo/kelvra.00$sample" "$work/s$sample.wav" > /dev/null || fail "unpack-sample"
  "$bin/kelvra-tool" pack-sample "$work/s$sample.wav" "$show/kelvra.00$sample" > /dev/null || fail "pack-sample"
done
"$bin/kelvra-tool" check "$show" > "$work/check.txt" || { cat "$work/check.txt"; fail "check of the new show"; }
echo "ok: a show made with the installed tool passes check"

"$bin/kelvra-tool" run --dir "$demo" --keys "2 +8s space +8s esc" > "$work/run.txt" ||
  fail "the installed demo did not play headless"
grep -q "Allocating memory" "$work/run.txt" || fail "the demo did not load"
echo "ok: the installed demo plays headless on the D/A path"

# The web page, where the build made one: the installed tool finds it.
if [ -f "$build/share/kelvra/web/kelvra.wasm" ]; then
  [ -f "$share/kelvra/web/kelvra.wasm" ] || fail "the web page was built but not installed"
  "$bin/kelvra-tool" web --single-file "$work/page.html" --show "$show" > /dev/null ||
    fail "kelvra-tool web from the package"
  grep -q '"show":{' "$work/page.html" || fail "the single page holds no show"
  echo "ok: the installed tool writes the web page"
fi

if [ "$installed_by_us" = 1 ]; then
  dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\.||' | grep -v '/$' > "$work/files.txt"
  dpkg --purge kelvra > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge failed"; }
  installed_by_us=0
  while read -r f; do [ ! -e "$f" ] || fail "$f is left after removal"; done < "$work/files.txt"
  [ ! -d /usr/share/kelvra ] || fail "/usr/share/kelvra is left after removal"
  echo "ok: removed, nothing left"
fi
