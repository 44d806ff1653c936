# Shared by the run and test commands: install what is missing, then build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_DIR="${VESKO_BUILD_DIR:-$ROOT/build}"

# Debian packages the build, the tests and the program need.
VESKO_PACKAGES=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
  libcpp-httplib-dev libsqlite3-dev libsodium-dev libpq-dev postgresql wrk
  nodejs npm
  chromium libpng-dev libspng-dev
  libwebkit2gtk-4.1-dev zlib1g-dev xvfb xauth
)

log() { printf '==> %s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# Node's own npm may be newer than Debian's; keep whichever is there.
ensure_node() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    ensure_packages nodejs npm
  fi
}

ensure_ui_modules() {
  local stamp="$ROOT/ui/node_modules/.vesko-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$ROOT/ui/package-lock.json" "$stamp"; then
    log "installing the pages' npm packages"
    (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$ROOT/ui/package-lock.json" "$stamp"
  fi
}

build_all() {
  log "configuring and building in $BUILD_DIR"
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j "$(nproc)"
}

setup() {
  local pkgs=()
  local pkg
  for pkg in "${VESKO_PACKAGES[@]}"; do
    # node and npm may come from elsewhere than Debian
    if [ "$pkg" = nodejs ] || [ "$pkg" = npm ]; then continue; fi
    pkgs+=("$pkg")
  done
  ensure_packages "${pkgs[@]}"
  ensure_node
  ensure_ui_modules
}
