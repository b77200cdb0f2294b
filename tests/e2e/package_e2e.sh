#!/usr/bin/env bash
# The Debian package as a user's distribution checks it and as a user meets
# it: cpack builds zorva_<version>_amd64.deb; it holds what the README lists
# (the player's own page, the manual page), depends on what its binaries
# need and what the program runs, and on no build tool; its desktop entry
# passes desktop-file-validate, its manual page formats without a warning,
# and `lintian --pedantic` reports nothing but the tags allowed, with their
# reasons, in lintian-allowed.txt. Unpacked into a scratch root (dpkg -x),
# its launcher, with a fresh home, signs in against zorva-server and plays a
# lesson through to its end, installs a program item through the updater
# and takes a program update.
#
# usage: package_e2e.sh BUILD_DIR ZORVA_SERVER ZORVA_TOOL SERVER_DIR ARTIFACT_DIR
set -euo pipefail
source "$(dirname "$0")/e2e_common.sh"
source "$(dirname "$0")/installed_common.sh"
e2e_take_args "BUILD_DIR ZORVA_SERVER ZORVA_TOOL SERVER_DIR ARTIFACT_DIR" \
  "build server tool server_dir artifacts" "$@"
e2e_begin e2e_package_failure.png
shot_prefix=e2e_package
here=$(cd "$(dirname "$0")" && pwd)

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.out" 2>&1 ||
  e2e_fail "cpack failed"
deb=$(ls "$work"/out/zorva_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || e2e_fail "no zorva_<version>_amd64.deb"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "zorva_${version}_amd64.deb" ] || e2e_fail "the package is named $(basename "$deb")"

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's:^\./:/:' >"$work/contents.out"
for f in /usr/bin/zorva /usr/lib/zorva/zorva /usr/lib/zorva/zupdate.exe /usr/lib/zorva/zorva.xml \
  /usr/lib/zorva/help/help.htm /usr/lib/zorva/player/player.html /usr/lib/zorva/player/player.js \
  /usr/lib/zorva/player/ruffle.js /usr/lib/zorva/player/LICENSE_MIT \
  /usr/lib/zorva/player/LICENSE_APACHE /usr/share/applications/zorva.desktop \
  /usr/share/icons/hicolor/scalable/apps/zorva.svg /usr/share/man/man1/zorva.1.gz \
  /usr/share/doc/zorva/copyright /usr/share/doc/zorva/changelog.gz; do
  grep -qx "$f" "$work/contents.out" || e2e_fail "the package does not hold $f"
done
grep -q '^/usr/lib/zorva/player/.*\.wasm$' "$work/contents.out" || e2e_fail "the package holds no player .wasm"
! grep -q '\.map$\|node_modules\|\.copied$' "$work/contents.out" || e2e_fail "the package holds build-only files"

# The libraries, and what the program runs: the web engine's helper process
# and xdg-open (the help and registration pages).
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 libqt6webenginewidgets6 libcurl4 libnettle8 libhogweed6 fonts-noto-cjk \
  libqt6webenginecore6-bin xdg-utils; do
  grep -q "\b$d\b" <<<"$depends" || e2e_fail "Depends lacks $d: $depends"
done
! grep -qE '\b(nodejs|npm|cmake|ninja-build)\b' <<<"$depends" || e2e_fail "Depends names a build tool: $depends"

# Nothing runs when the package is installed or removed: removing it
# (apt remove or purge) leaves every user's folder as it is.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control.out"
! grep -E 'inst$|rm$' "$work/control.out" || e2e_fail "the package has maintainer scripts"

dpkg-deb -x "$deb" "$work/root"
grep -q 'usr/lib/zorva/player' "$work/root/usr/share/doc/zorva/copyright" ||
  e2e_fail "the copyright file does not name the player"
desktop-file-validate "$work/root/usr/share/applications/zorva.desktop" >"$work/desktop.out" 2>&1 ||
  e2e_fail "desktop-file-validate: $(cat "$work/desktop.out")"
[ ! -s "$work/desktop.out" ] || e2e_fail "desktop-file-validate: $(cat "$work/desktop.out")"
grep -qx 'Exec="/usr/bin/zorva"' "$work/root/usr/share/applications/zorva.desktop" ||
  e2e_fail "the desktop entry does not start /usr/bin/zorva"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$work/root/usr/share/man/man1/zorva.1.gz" \
  >"$work/man.out" 2>"$work/man-warnings.out" || e2e_fail "man could not format the manual page"
[ ! -s "$work/man-warnings.out" ] || e2e_fail "the manual page: $(cat "$work/man-warnings.out")"
grep -q 'XDG_DATA_HOME' "$work/man.out" || e2e_fail "the manual page does not name the user's folder"

# lintian as a distribution runs it, pedantic and informational tags too.
# The test build is not built with Debian's hardening flags (scripts/package
# builds the package so): that build's package may lack them.
code=0
lintian --pedantic --display-info --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 || code=$?
# 1 stands for tags of level error; anything above, for a run that failed.
[ "$code" -le 1 ] || e2e_fail "lintian did not run (code $code): $(cat "$work/lintian.out")"
allowed=$(sed -n 's/^\([a-z0-9][a-z0-9-]*\) .*/\1/p' "$here/lintian-allowed.txt")
if ! grep -q '^CMAKE_CXX_FLAGS:STRING=.*_FORTIFY_SOURCE' "$build/CMakeCache.txt"; then
  allowed+=$'\nhardening-no-fortify-functions\nhardening-no-bindnow'
fi
unexplained=$(grep -E '^[EWIPX]: ' "$work/lintian.out" | while read -r line; do
  tag=$(awk '{print $3}' <<<"$line")
  grep -qx -- "$tag" <<<"$allowed" || echo "$line"
done)
[ -z "$unexplained" ] || e2e_fail "lintian reports tags not allowed: $unexplained"
echo "ok: contents, dependencies, desktop entry, manual page and lintian ($(grep -c '^[EWIPX]: ' "$work/lintian.out") allowed tags)"

# The launcher of the unpacked package, as a user with a fresh home.
installed_begin "$work/root/usr/bin/zorva" "$build" "$server_dir" "$tool"
installed_play_lesson
cmp -s "$package/zorva" "$user_dir/zorva" || e2e_fail "the program was not copied into $user_dir"
echo "ok: a lesson played through to its end from the unpacked package"
installed_program_item
echo "ok: a program item installed through the updater and started"
installed_program_update
echo "PASS: $(basename "$deb") passes its checks, plays a lesson, installs an item and updates"
