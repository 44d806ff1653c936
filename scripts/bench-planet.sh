#!/usr/bin/env bash
# Planet model build times for every factory planet at 360x720 and 720x1440,
# natively (tools/bench/planet_bench) and in core.wasm under Node
# (ui/bench/planet-wasm.bench.ts), then a table of the medians, the
# wasm/native ratio and the targets. Figures are process CPU time, median of
# each planet's repetitions, then median over the planets.
#
#   scripts/bench-planet.sh
#   BENCH_REPETITIONS=3 scripts/bench-planet.sh     (5 unless set, at most 50)
#   VESKO_BENCH_BUILD_DIR=...                        (build-bench unless set)
#
# The release build has a folder of its own; core.wasm is timed from there and
# ui/public/core.wasm is left as it is.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"

repetitions="${BENCH_REPETITIONS:-5}"
if ! [[ "$repetitions" =~ ^[0-9]+$ ]] || [ "$repetitions" -lt 1 ] || [ "$repetitions" -gt 50 ]; then
  echo "BENCH_REPETITIONS takes a whole number from 1 to 50" >&2
  exit 2
fi
# Absolute, because the wasm run starts in ui/.
bench_dir="$(realpath -m "${VESKO_BENCH_BUILD_DIR:-$ROOT/build-bench}")"
out="$bench_dir/planet-bench"

ensure_packages cmake g++ ninja-build pkg-config libbenchmark-dev libpng-dev nlohmann-json3-dev \
  clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
ensure_node
ensure_ui_modules

# Ninja can build core.wasm by its file name, which leaves out the copy into
# ui/public that the vesko_wasm target makes.
log "building planet_bench and core.wasm (Release) in $bench_dir"
mkdir -p "$out"
if ! { cmake -S "$ROOT" -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVESKO_BUILD_SERVER=OFF -DVESKO_BUILD_TESTS=OFF &&
  cmake --build "$bench_dir" -j 2 --target planet_bench wasm/core.wasm; } >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  exit 1
fi
[ -x "$bench_dir/tools/bench/planet_bench" ] || {
  echo "planet_bench was not built: is Google Benchmark (libbenchmark-dev) installed?" >&2
  exit 1
}
rm -f "$out/native.json" "$out/wasm.json"

log "native: $repetitions repetitions per planet and size"
"$bench_dir/tools/bench/planet_bench" --repetitions="$repetitions" \
  --benchmark_out="$out/native.json" --benchmark_out_format=json

log "wasm under Node: $repetitions repetitions per planet and size (vitest output in $out/wasm.log)"
if ! (cd "$ROOT/ui" && VESKO_BENCH_WASM="$bench_dir/wasm/core.wasm" VESKO_BENCH_REPETITIONS="$repetitions" \
  npx vitest bench --run bench/planet-wasm.bench.ts --outputJson "$out/wasm.json") >"$out/wasm.log" 2>&1; then
  tail -n 40 "$out/wasm.log" >&2
  exit 1
fi

echo
node "$ROOT/ui/bench/planet-summary.mjs" "$out/wasm.json" "$out/native.json"
