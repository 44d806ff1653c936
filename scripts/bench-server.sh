#!/usr/bin/env bash
# Load figures for vesko-server on 127.0.0.1: the galaxy bundle (reads) and
# save POSTs (each one adds a record, so each is a committed write), with 1
# and 2 worker processes. Prints requests/s and the 99th percentile latency.
#
#   scripts/bench-server.sh                 SQLite in a temporary folder
#   BENCH_DATABASE=postgresql://... scripts/bench-server.sh
#   BENCH_SECONDS=10 BENCH_CONNECTIONS=8    (seconds are capped at 60)
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

seconds="${BENCH_SECONDS:-10}"
connections="${BENCH_CONNECTIONS:-8}"
[ "$seconds" -gt 60 ] && seconds=60
[ "$connections" -gt 64 ] && connections=64

ensure_packages wrk libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev
log "building vesko-server in $BUILD_DIR"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target vesko-server >/dev/null
server_bin="$BUILD_DIR/server/vesko-server"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# wrk script for the save POSTs: every request adds one record to one of 64
# saves, so every request is a write.
cat >"$work/saves.lua" <<'LUA'
local counter = 0
local next_thread = 0
thread_id = 0
setup = function(thread)
  thread:set("thread_id", next_thread)
  next_thread = next_thread + 1
end
request = function()
  counter = counter + 1
  local save = string.format("benchsave%02d%015d", counter % 64, thread_id)
  local body = string.format(
    '{"v":1,"annotations":{"t%d/p%d":{"marked":true,"note":"","label":"x","updated":%d}},"location":{"hash":"x","updated":%d}}',
    thread_id, counter, counter, counter)
  return wrk.format("POST", "/api/saves.php?id=" .. save, {
    ["Content-Type"] = "application/json",
    ["Origin"] = wrk.headers["Origin"],
  }, body)
end
LUA

start_server() {
  local workers="$1" db="$2"
  rm -f "$work/port"
  "$server_bin" --listen 127.0.0.1:0 --port-file "$work/port" --database "$db" --workers "$workers" \
    --access-log "$work/access-$workers.log" --outbox "$work/outbox" --pages "$work/no-pages" &
  server_pid=$!
  for _ in $(seq 1 300); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  [ -s "$work/port" ] || { echo "the server did not start" >&2; exit 1; }
  port="$(cat "$work/port")"
}

stop_server() {
  kill "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

# "requests/s p99" from wrk's --latency output.
figures() {
  awk '/Requests\/sec:/ {rps=$2} /^ +99%/ {p99=$2} END {printf "%s %s\n", rps, p99}'
}

results=()
for workers in 1 2; do
  db="${BENCH_DATABASE:-$work/bench-$workers.sqlite3}"
  start_server "$workers" "$db"
  base="http://127.0.0.1:$port"
  curl -fsS "$base/api/config.php?bundle=galaxy" >/dev/null
  log "workers=$workers: galaxy bundle, ${seconds}s, $connections connections"
  read -r rps p99 < <(wrk -t1 -c"$connections" -d"${seconds}s" --latency "$base/api/config.php?bundle=galaxy" | tee "$work/galaxy-$workers.txt" | figures)
  results+=("galaxy bundle  workers=$workers  ${rps} req/s  p99 ${p99}")
  log "workers=$workers: save POSTs, ${seconds}s, $connections connections"
  read -r rps p99 < <(wrk -t1 -c"$connections" -d"${seconds}s" --latency -H "Origin: $base" -s "$work/saves.lua" "$base" | tee "$work/saves-$workers.txt" | figures)
  non2xx="$(grep -o 'Non-2xx or 3xx responses: [0-9]*' "$work/saves-$workers.txt" || true)"
  results+=("save POST      workers=$workers  ${rps} req/s  p99 ${p99}${non2xx:+  ($non2xx)}")
  stop_server
done

echo
kind=sqlite
[ -n "${BENCH_DATABASE:-}" ] && kind=postgresql
echo "vesko-server on 127.0.0.1, $(nproc) cores, database: $kind"
printf '  %s\n' "${results[@]}"
