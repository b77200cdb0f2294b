#!/usr/bin/env bash
# End to end: certificates the programs must refuse, under Xvfb with the
# real zorva and zorva-server serving https.
# 1. libcurl trusts the test's authority (CURL_CA_BUNDLE) and the web engine
#    does not (a fresh home, no NSS database holding it): sign-in works, the
#    announcement window shows the engine's error page, the log names the
#    refused certificate, and the page is never requested.
# 2. A self-signed server: the probe fails before any request, the login
#    dialog stays with its "no server" line, and the log says why.
#
# usage: https_refused_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
user=tlsuser
password=tls-Pass1
e2e_begin https_refused_failure.png

"$(dirname "$0")/../../server/make-certificates" "$work/tls" --faulty ||
  e2e_fail "the test certificates could not be made"
export CURL_CA_BUNDLE=$work/tls/ca.pem
export HOME=$work/home
mkdir -p "$HOME"

"$server" add-user "$user" "$password" --db "$work/zorva.db" >/dev/null
e2e_start_listening "$work/server.out" "$work/server.log" \
  "$server" serve --listen 127.0.0.1:0 --content "$content" --db "$work/zorva.db" \
  --cert "$work/tls/server.pem" --key "$work/tls/server.key"
case $base in https://*) ;; *) e2e_fail "the server does not serve https: $base" ;; esac
export ZORVA_SERVER_CANDIDATES=$base
client_dir=$work/client
e2e_prepare_client_dir "$client_dir" "$content/zorva.xml" "$help_page"
e2e_start_client "$client_dir"
e2e_sign_in "$user" "$password"
e2e_find_main_frame
e2e_find_window Dialog >/dev/null || e2e_fail "the announcement window did not appear"
for _ in $(seq 100); do
  grep -q 'certificate refused' "$work/client.log" && break
  sleep 0.2
done
grep -q "web page $base/gonggao.htm: certificate refused: " "$work/client.log" ||
  e2e_fail "the web view did not say that it refused the certificate"
sleep 1
e2e_shot https_refused_announcement.png
grep -q 'GET /gonggao.htm' "$work/server.log" &&
  e2e_fail "the announcement page was requested over a refused certificate"
kill "$client_pid"
wait "$client_pid" 2>/dev/null || true

# A self-signed server in place of the real one.
e2e_start_listening "$work/self.out" "$work/self.log" \
  "$server" serve --listen 127.0.0.1:0 --content "$content" --db "$work/zorva.db" \
  --cert "$work/tls/self-signed.pem" --key "$work/tls/self-signed.key"
self_base=$base
export ZORVA_SERVER_CANDIDATES=$self_base
e2e_start_client "$client_dir" "$work/client2.log"
e2e_sign_in --replace-name "$user" "$password"
for _ in $(seq 100); do
  grep -q 'not reached' "$work/client2.log" && break
  sleep 0.2
done
grep -q "server $self_base not reached: SSL certificate problem: self-signed certificate" \
  "$work/client2.log" || e2e_fail "the log does not say why the server was not reached: $(cat "$work/client2.log")"
sleep 1
e2e_shot https_refused_login.png
e2e_find_window '欢迎您进入Zorva学习娱乐空间' 0 >/dev/null || e2e_fail "the login dialog went away"
e2e_find_window "Zorva学习娱乐空间 版本2.0" 0 >/dev/null && e2e_fail "signed in over a self-signed certificate"
grep -q 'GET ' "$work/self.log" && e2e_fail "a request reached the self-signed server: $(cat "$work/self.log")"

echo "PASS: the web view and the probe refuse certificates they cannot check"
echo "screenshots: $artifacts/https_refused_announcement.png $artifacts/https_refused_login.png"
