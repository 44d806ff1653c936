#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program:
# the desktop window when there is a display, else the served mode
# (pages and api/ on http://127.0.0.1:8787 with SQLite). Force the served
# mode with --serve.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

setup
build_all

desktop="$BUILD_DIR/host/vesko-map"
server="$BUILD_DIR/server/vesko-server"

if [ "${1:-}" != "--serve" ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$desktop" ]; then
  log "starting the desktop program: $desktop"
  exec "$desktop"
fi

if [ "${1:-}" != "--serve" ]; then
  log "no display: starting the served mode instead (pass --serve to choose it)"
fi
data_dir="${VESKO_DATA_DIR:-$ROOT/build/served}"
mkdir -p "$data_dir"
log "starting vesko-server on http://127.0.0.1:8787 (database $data_dir/vesko-server.sqlite3)"
log "first editor account: $server adduser --admin you@example.org --database $data_dir/vesko-server.sqlite3"
exec "$server" --listen 127.0.0.1:8787 --database "$data_dir/vesko-server.sqlite3" \
  --pages "$ROOT/ui/dist" --import-config "$ROOT/config"
