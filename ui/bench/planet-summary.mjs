// Reads the planet benchmark results, wasm (vitest bench's JSON) and
// optionally native (Google Benchmark's JSON), and prints per raster size the
// median over the planets of each planet's median CPU time; with both, also
// per-planet figures, the wasm/native ratio and the targets.
//
//   node bench/planet-summary.mjs WASM.json [NATIVE.json]
//
// Exits 1 when a file is unreadable, a planet failed, or the two runs did
// not time the same planets; missing a target is reported, not an error.

import { readFileSync } from 'node:fs';

const NATIVE_TARGET_SIZE = '360x720';
const NATIVE_TARGET_MS = 100;
const WASM_RATIO_TARGET = 1.6;
// A planet this many times its size's median is worth a look.
const OUTLIER_FACTOR = 2;

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const n = v.length;
  if (n === 0) return Number.NaN;
  return n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

function fail(message) {
  console.error(`planet-summary: ${message}`);
  process.exit(1);
}

function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch (error) {
    fail(`cannot read ${path}: ${error.message}`);
  }
}

const MS_PER = { ns: 1e-6, us: 1e-3, ms: 1, s: 1000 };

/** Map "size" -> Map "system/planet" -> ms, from Google Benchmark's output. */
function nativeTimes(report) {
  const bySize = new Map();
  const runs = report.benchmarks ?? [];
  // With one repetition there are no aggregates and the run itself is the figure.
  const useAggregates = runs.some((r) => r.run_type === 'aggregate');
  for (const run of runs) {
    // "360x720/dalvoro/sunaya/iterations:1/repeats:5/process_time"
    const [size, system, planet] = run.run_name.split('/');
    if (run.error_occurred) fail(`native ${size}/${system}/${planet}: ${run.error_message}`);
    const wanted = useAggregates ? run.run_type === 'aggregate' && run.aggregate_name === 'median' : true;
    if (!wanted) continue;
    if (!bySize.has(size)) bySize.set(size, new Map());
    bySize.get(size).set(`${system}/${planet}`, run.cpu_time * MS_PER[run.time_unit]);
  }
  return bySize;
}

/** Map "size" -> Map "system/planet" -> ms, from vitest bench's output. */
function wasmTimes(report) {
  const bySize = new Map();
  for (const file of report.files ?? []) {
    for (const group of file.groups) {
      // "bench/planet-wasm.bench.ts > 360x720"
      const size = group.fullName.split(' > ').at(-1);
      const planets = new Map();
      for (const b of group.benchmarks) {
        if (!(b.sampleCount > 0)) fail(`wasm ${size}/${b.name}: no samples`);
        planets.set(b.name, b.median);
      }
      bySize.set(size, planets);
    }
  }
  return bySize;
}

const fmt = (ms) => ms.toFixed(1).padStart(8);

function printPlanets(native, wasm) {
  for (const [size, nativePlanets] of native) {
    const wasmPlanets = wasm.get(size) ?? new Map();
    const nativeMedian = median(nativePlanets.values());
    console.log(`\n${size}: per planet, median CPU ms`);
    console.log(`  ${'planet'.padEnd(22)}  ${'native'.padStart(8)}  ${'wasm'.padStart(8)}  ratio`);
    for (const [planet, nativeMs] of nativePlanets) {
      const wasmMs = wasmPlanets.get(planet);
      if (wasmMs === undefined) fail(`wasm has no figure for ${size}/${planet}`);
      const note = nativeMs > OUTLIER_FACTOR * nativeMedian ? `  <- over ${OUTLIER_FACTOR}x the median` : '';
      console.log(
        `  ${planet.padEnd(22)}  ${fmt(nativeMs)}  ${fmt(wasmMs)}  ${(wasmMs / nativeMs).toFixed(2)}${note}`,
      );
    }
    if (wasmPlanets.size !== nativePlanets.size) {
      fail(`${size}: native timed ${nativePlanets.size} planets, wasm ${wasmPlanets.size}`);
    }
  }
}

/** One line of the table: size, planets, native, wasm, wasm/native. */
function tableRow(size, planets, native, wasm, ratio) {
  const cells = [size.padEnd(9), planets.padStart(7), native.padStart(8), wasm.padStart(8), ratio.padStart(11)];
  return `  ${cells.join('  ')}`;
}

function printTable(native, wasm) {
  console.log("\nmedian over the factory planets of each planet's median, CPU ms");
  console.log(tableRow('size', 'planets', 'native', 'wasm', 'wasm/native'));
  const verdicts = [];
  for (const [size, nativePlanets] of native) {
    const nativeMs = median(nativePlanets.values());
    const wasmMs = median(wasm.get(size).values());
    const ratio = wasmMs / nativeMs;
    console.log(tableRow(size, String(nativePlanets.size), fmt(nativeMs), fmt(wasmMs), ratio.toFixed(2)));
    const verdict = (met) => (met ? 'met' : 'MISSED');
    if (size === NATIVE_TARGET_SIZE) {
      verdicts.push(
        `native median at ${size} < ${NATIVE_TARGET_MS} ms: ${verdict(nativeMs < NATIVE_TARGET_MS)} ` +
          `(${nativeMs.toFixed(1)} ms)`,
      );
    }
    verdicts.push(
      `wasm <= ${WASM_RATIO_TARGET}x native at ${size}: ${verdict(ratio <= WASM_RATIO_TARGET)} (${ratio.toFixed(2)}x)`,
    );
  }
  console.log('targets');
  for (const line of verdicts) console.log(`  ${line}`);
}

function printWasmMedians(wasm) {
  for (const [size, planets] of wasm) {
    const entries = [...planets].sort((a, b) => a[1] - b[1]);
    const [fastest, slowest] = [entries[0], entries.at(-1)];
    console.log(
      `wasm median over ${planets.size} planets at ${size}: ${median(planets.values()).toFixed(2)} ms cpu ` +
        `(fastest ${fastest[0]} ${fastest[1].toFixed(2)} ms, slowest ${slowest[0]} ${slowest[1].toFixed(2)} ms)`,
    );
  }
}

const [wasmPath, nativePath] = process.argv.slice(2);
if (!wasmPath) fail('usage: node bench/planet-summary.mjs WASM.json [NATIVE.json]');
const wasm = wasmTimes(readJson(wasmPath));
if (wasm.size === 0) fail(`${wasmPath} holds no planet figures`);
printWasmMedians(wasm);
if (nativePath) {
  const native = nativeTimes(readJson(nativePath));
  if (native.size === 0) fail(`${nativePath} holds no planet figures`);
  for (const size of native.keys()) if (!wasm.has(size)) fail(`wasm has no figures at ${size}`);
  printPlanets(native, wasm);
  printTable(native, wasm);
}
