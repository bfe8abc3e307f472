# A CUPS scheduler of the test's own for the terminal tests: cupsd in the foreground on a
# private socket with private configuration and spool folders, and a raw queue to a listener of
# the test (byte_sink). Source it after tmux_lib.sh; both are stopped by their process ids when
# the test ends.
PATH=/usr/sbin:/sbin:$PATH
CUPS_PID=""
SINK_PID=""

cups_cleanup() {
  local pid
  for pid in $CUPS_PID $SINK_PID; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  e2e_cleanup
}
trap cups_cleanup EXIT

# cups_start DIR: the scheduler's files under DIR; its socket is then $CUPS_SOCKET.
cups_start() {
  local dir=$1
  mkdir -p "$dir"/{conf,spool,cache,state,tmp,log}
  chmod 755 "$dir" "$(dirname "$dir")"
  CUPS_SOCKET="$dir/cups.sock"
  cat > "$dir/conf/cupsd.conf" <<CONF
LogLevel warn
Listen $CUPS_SOCKET
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat > "$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup root
CONF
  cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" > "$dir/log/cupsd.out" 2>&1 &
  CUPS_PID=$!
  local end=$((SECONDS + 30))
  # lpstat -r exits 0 either way: its words tell.
  until [ "$(lpstat -h "$CUPS_SOCKET" -r 2>/dev/null)" = "scheduler is running" ]; do
    kill -0 "$CUPS_PID" 2>/dev/null || e2e_fail "cupsd ended: $(cat "$dir"/log/*)"
    [ $SECONDS -lt $end ] || e2e_fail "cupsd did not come up: $(cat "$dir"/log/*)"
    sleep 0.05
  done
}

# sink_start DIR: a listener whose jobs land in DIR/job-N; its port is then $SINK_PORT.
sink_start() {
  local dir=$1
  mkdir -p "$dir"
  "$LABLET_BUILD/byte_sink" "$dir" &
  SINK_PID=$!
  local end=$((SECONDS + 20))
  until [ -s "$dir/port" ]; do
    [ $SECONDS -lt $end ] || e2e_fail "byte_sink did not start"
    sleep 0.05
  done
  SINK_PORT=$(cat "$dir/port")
}

# sink_wait_job FILE: until the job file has arrived whole.
sink_wait_job() {
  local end=$((SECONDS + E2E_DEADLINE_S))
  until [ -e "$1" ]; do
    [ $SECONDS -lt $end ] || e2e_fail "no job arrived as $1"
    sleep 0.05
  done
}
