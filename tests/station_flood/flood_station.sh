# Sourced by the scripts that run the station on a LAN of its own beside one
# test camera and a host flooding it with search announcements.

# A station folder in $1/app with the given setup.ini text (none when empty),
# the deployment keys and the login pair (readable by their owner only, found
# through the environment) and the test camera's password beside it.
make_station() {
  local work=$1 setup=$2
  mkdir -p "$work/app/config"
  cp "$zendrel" "$work/app/zendrel"
  [ -z "$setup" ] || printf '%b' "$setup" >"$work/app/config/setup.ini"
  (
    umask 077
    printf '[deploy]\npacketKey=0f0e0d0c0b0a09080706050403020100\npasswordKey=8899aabbccddeeff0011223344556677\n' \
      >"$work/deploy.ini"
    printf 'packageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n' >>"$work/deploy.ini"
    printf '[logins]\nDevUserName=admin\nDevPassword=flood-pass\nStreamProto1UserName=streamer\nStreamProto1Password=flood-pass\n' \
      >"$work/logins.ini"
    printf 'flood-pass\n' >"$work/pass.txt"
  )
  export ZENDREL_DEPLOY_CONF="$work/deploy.ini" ZENDREL_LOGINS_CONF="$work/logins.ini"
}

# The real camera FLOOD-REAL at 127.0.0.2, announcing itself on lo; its
# process id in cam.
start_real_camera() {
  printf '{"SerialNo":"FLOOD-REAL","Address":"127.0.0.2","NetProtocolSet":128}\n' >"$work/search.json"
  "$testcam" --port 9101 --address 127.0.0.2 --deploy "$ZENDREL_DEPLOY_CONF" --password-file "$work/pass.txt" \
    --user admin --search-if lo --search-json "$work/search.json" --announce-ms 200 \
    --record "$work/requests.jsonl" >"$work/cam.txt" 2>&1 &
  cam=$!
}

# Until the station ($pid) has logged in to it: the camera's first request.
wait_logged_in() {
  local deadline=$((SECONDS + 90))
  until [ -s "$work/requests.jsonl" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the test camera was not logged in within 90 s"
    kill -0 "$pid" 2>/dev/null || fail "the station ended early"
    sleep 0.2
  done
}
