#!/usr/bin/env bash
# A release build trusts only a real update key and talks only to real
# servers, over https unless plain http is allowed: configuring one without
# them fails and says what is missing.
#
# usage: release_build_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

demo_key=$(grep -E '^[0-9a-f]{64}$' "$source_dir/server/sample-job-key.pub" | head -n 1)
real_key=$(printf '%064d' 7 | tr 0 a)
real_servers=(-DZORVA_SERVER_1=https://a.example -DZORVA_SERVER_2=https://b.example
  -DZORVA_SERVER_3=https://c.example/xinxi50)
plain_servers=(-DZORVA_SERVER_1=http://a.example -DZORVA_SERVER_2=http://192.168.1.10:8080
  -DZORVA_SERVER_3=https://c.example/xinxi50)

n=0
configure() {  # configure EXPECTED_EXIT EXPECTED_TEXT CMAKE_ARGS...
  local want=$1 text=$2 code=0
  shift 2
  n=$((n + 1))
  cmake -S "$source_dir" -B "$tmp/$n" -G Ninja -DZORVA_RELEASE=ON -DZORVA_BUILD_TESTS=OFF "$@" \
    >"$tmp/$n.log" 2>&1 || code=$?
  # CMake wraps its messages: the text is looked for in the joined lines.
  if [ $((code != 0)) != "$want" ] || ! tr -s ' \n' ' ' <"$tmp/$n.log" | grep -qF -- "$text"; then
    echo "FAIL: cmake $* gave code $code, expected $([ "$want" = 1 ] && echo failure || echo success) with \"$text\"" >&2
    cat "$tmp/$n.log" >&2
    exit 1
  fi
}

configure 1 "needs a real update key" "${real_servers[@]}"
configure 1 "needs a real update key" -DZORVA_DEMO_UPDATE_KEY=ON "${real_servers[@]}"
configure 1 "published demo key" -DZORVA_UPDATE_PUBLIC_KEY="$demo_key" "${real_servers[@]}"
configure 1 "needs real server candidates" -DZORVA_UPDATE_PUBLIC_KEY="$real_key"
configure 1 "needs real server candidates" -DZORVA_UPDATE_PUBLIC_KEY="$real_key" \
  -DZORVA_SERVER_1=http://a.example -DZORVA_SERVER_2=http://localhost:8081 \
  -DZORVA_SERVER_3=http://c.example
configure 0 "Update key: $real_key" -DZORVA_UPDATE_PUBLIC_KEY="$real_key" "${real_servers[@]}"
configure 0 "Plain http servers: refused" -DZORVA_UPDATE_PUBLIC_KEY="$real_key" \
  "${real_servers[@]}"

# Plain http only when the builder says so, and then the build says it.
configure 1 "ZORVA_SERVER_1 is \"http://a.example\": plain http" \
  -DZORVA_UPDATE_PUBLIC_KEY="$real_key" "${plain_servers[@]}"
configure 0 "Plain http servers: allowed (ZORVA_ALLOW_PLAIN_HTTP=ON)" \
  -DZORVA_UPDATE_PUBLIC_KEY="$real_key" -DZORVA_ALLOW_PLAIN_HTTP=ON "${plain_servers[@]}"

# Every spelling of this machine is refused, plain http allowed or not.
while IFS='|' read -r candidate why; do
  configure 1 "ZORVA_SERVER_2 is \"$candidate\": $why" -DZORVA_UPDATE_PUBLIC_KEY="$real_key" \
    -DZORVA_ALLOW_PLAIN_HTTP=ON -DZORVA_SERVER_1=https://a.example \
    -DZORVA_SERVER_2="$candidate" -DZORVA_SERVER_3=https://c.example
done <<'EOF'
http://LOCALHOST:8080|its host localhost is this machine
http://0.0.0.0:8080|its host 0.0.0.0 is this machine
http://0:8080|its host 0.0.0.0 is this machine
http://2130706433:8080|its host 127.0.0.1 is this machine
http://[::ffff:127.0.0.1]:8080|its host ::ffff:127.0.0.1 is this machine
HTTP://127.0.0.1:8080|its host 127.0.0.1 is this machine
https://[::1]:8443|its host ::1 is this machine
http://u@127.0.0.1:8080|user information in a server address
EOF
echo "PASS: a release build needs a real key and real servers, over https unless allowed"
