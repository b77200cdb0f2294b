#!/usr/bin/env bash
# An installed user's whole life under Xvfb: `cmake --install` into a
# temporary prefix; the launcher, with a fresh home, copies the program into
# the user's folder and starts the client there; the user signs in against
# zorva-server and plays a lesson through to its end, installs and starts a
# program item through the updater, and accepts a program update that
# replaces the client binary with a newer build; then an upgrade of the
# installation to a still newer version wins over the self-update at the
# next start through the launcher, and a further upgrade waits until the
# running client has ended.
#
# usage: install_update_e2e.sh BUILD_DIR ZORVA_SERVER ZORVA_TOOL SERVER_DIR ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
source "$(dirname "$0")/installed_common.sh"
e2e_take_args "BUILD_DIR ZORVA_SERVER ZORVA_TOOL SERVER_DIR ARTIFACT_DIR" \
  "build server tool server_dir artifacts" "$@"
e2e_begin e2e_install_update_failure.png
shot_prefix=e2e_install_update

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.out" 2>&1 ||
  e2e_fail "cmake --install failed"
installed_begin "$prefix/bin/zorva" "$build" "$server_dir" "$tool"

installed_play_lesson
for f in zorva zupdate.exe zorva.xml help/help.htm player/player.html player/ruffle.js; do
  cmp -s "$package/$f" "$user_dir/$f" || e2e_fail "$f was not copied into $user_dir"
done
grep -q " info: start .* in $user_dir\$" "$user_dir/zorva.log" ||
  e2e_fail "the client did not start in $user_dir"
echo "ok: installed, started through the launcher, a lesson played through to its end"
installed_program_item
echo "ok: a program item installed through the updater and started"
installed_program_update
echo "ok: updated to 2.1 with a new client binary"

# A package at 3.0 wins over the 2.1 self-update; the user's own files stay.
installed_version_file 3.0 >"$package/zorva.xml"
printf "saved" >"$user_dir/someone.dat"
installed_start
e2e_find_main_frame 3.0
cmp -s "$package/zorva" "$user_dir/zorva" || e2e_fail "the package's client did not replace 2.1's"
cmp -s "$package/zorva.xml" "$user_dir/zorva.xml" || e2e_fail "the version file is not 3.0's"
[ "$(cat "$user_dir/someone.dat")" = saved ] || e2e_fail "a user's file was touched"
[ -f "$user_dir/zorva_user.xml" ] || e2e_fail "the users file is gone"
echo "ok: the package upgrade to 3.0 won over the self-update"

# An upgrade to 3.5 while that client runs: a second start copies nothing
# under it and brings it to the front; the start after it ended copies.
installed_version_file 3.5 >"$package/zorva.xml"
printf 'new in 3.5\n' >"$package/player/new.js"
code=0
timeout 60 "$launcher" >"$work/second.out" 2>&1 || code=$?
[ "$code" = 0 ] || e2e_fail "the second start ended with code $code"
grep -q "a client runs in the working directory: the package's program (3.5) is copied at the next start" \
  "$user_dir/zorva.log" || e2e_fail "the second start did not say why it copied nothing"
grep -q "a client already runs in $user_dir; its windows come to the front" "$user_dir/zorva.log" ||
  e2e_fail "the second start did not bring the running client to the front"
grep -q '<zorva>3.0</zorva>' "$user_dir/zorva.xml" || e2e_fail "3.5 was copied under the running client"
[ ! -e "$user_dir/player/new.js" ] || e2e_fail "a file of 3.5 was copied under the running client"
kill -0 "$client_pid" 2>/dev/null || e2e_fail "the running client ended"
installed_stop
installed_start
e2e_find_main_frame 3.5
cmp -s "$package/player/new.js" "$user_dir/player/new.js" || e2e_fail "3.5 was not copied at the next start"
echo "PASS: a package upgrade waited for the running client to end"
