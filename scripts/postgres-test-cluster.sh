#!/usr/bin/env bash
# A throw-away PostgreSQL server on 127.0.0.1 for the server tests.
#
#   postgres-test-cluster.sh start STATE_DIR   writes STATE_DIR/url, or
#                                              STATE_DIR/skip with the reason
#                                              PostgreSQL could not be started
#   postgres-test-cluster.sh stop STATE_DIR
#
# Uses initdb and pg_ctl from PATH or from Debian's postgresql package
# (/usr/lib/postgresql/*/bin), installing that package when it is missing
# and this user may. "start" exits 0 either way so that the tests decide.
set -uo pipefail

cmd="${1:-}"
state="${2:-}"
if [ -z "$cmd" ] || [ -z "$state" ]; then
  echo "usage: $0 start|stop STATE_DIR" >&2
  exit 2
fi

skip() {
  mkdir -p "$state"
  printf '%s\n' "$*" >"$state/skip"
  echo "postgres-test-cluster: $*" >&2
  exit 0
}

find_bin() {
  local initdb
  initdb="$(command -v initdb 2>/dev/null || true)"
  if [ -n "$initdb" ] && command -v pg_ctl >/dev/null 2>&1; then
    dirname "$(readlink -f "$initdb")"
    return 0
  fi
  local dir
  dir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ]; then
    echo "$dir"
    return 0
  fi
  return 1
}

install_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq postgresql >/dev/null
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo -n apt-get update -qq && sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq postgresql >/dev/null
  else
    return 1
  fi
}

# initdb refuses to run as root: hand the cluster to an unprivileged account.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

start() {
  rm -rf "$state"
  mkdir -p "$state"
  local bin
  if ! bin="$(find_bin)"; then
    install_postgres >/dev/null 2>&1 || skip "PostgreSQL is not installed (Debian package postgresql) and this user cannot install it"
    bin="$(find_bin)" || skip "PostgreSQL was installed but initdb and pg_ctl were not found"
  fi

  owner="$(id -un)"
  if [ "$(id -u)" -eq 0 ]; then
    if id postgres >/dev/null 2>&1; then owner=postgres; else owner=nobody; fi
    command -v runuser >/dev/null 2>&1 || skip "running as root and runuser is missing, so initdb cannot run"
  fi

  local data
  data="$(mktemp -d /tmp/vesko-pg.XXXXXX)" || skip "cannot make a temporary folder"
  echo "$data" >"$state/data_dir"
  echo "$owner" >"$state/owner"
  local password
  password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
  printf '%s\n' "$password" >"$data/pwfile"
  chmod 700 "$data"
  [ "$(id -u)" -eq 0 ] && chown -R "$owner" "$data"

  if ! as_owner "$bin/initdb" -D "$data/cluster" -U vesko --pwfile="$data/pwfile" --auth=scram-sha-256 \
    -E UTF8 --locale=C >"$state/initdb.log" 2>&1; then
    skip "initdb failed: $(tail -n 1 "$state/initdb.log")"
  fi
  rm -f "$data/pwfile"

  local port attempt
  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 30000))
    if as_owner "$bin/pg_ctl" -D "$data/cluster" -l "$data/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$data -c fsync=off -c max_connections=200" \
      start >"$state/pg_ctl.log" 2>&1; then
      echo "$bin" >"$state/bin"
      printf 'postgresql://vesko:%s@127.0.0.1:%s/postgres\n' "$password" "$port" >"$state/url"
      chmod 600 "$state/url"
      return 0
    fi
  done
  skip "pg_ctl could not start the server: $(tail -n 1 "$data/server.log" 2>/dev/null)"
}

stop() {
  [ -f "$state/data_dir" ] || exit 0
  local data bin
  data="$(cat "$state/data_dir")"
  owner="$(cat "$state/owner" 2>/dev/null || id -un)"
  if [ -f "$state/bin" ]; then
    bin="$(cat "$state/bin")"
    as_owner "$bin/pg_ctl" -D "$data/cluster" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$data" "$state"
}

case "$cmd" in
  start) start ;;
  stop) stop ;;
  *)
    echo "usage: $0 start|stop STATE_DIR" >&2
    exit 2
    ;;
esac
