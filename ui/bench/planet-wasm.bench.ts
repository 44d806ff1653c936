// core.planetModel for every factory planet under Node, at the viewer's
// raster size and at twice it: the counterpart of the native planet_bench
// (tools/bench). Each planet is built VESKO_BENCH_REPETITIONS times (5 unless
// set), timed in process CPU time as the native figures are, so that other
// work on a shared machine does not count. Map images are decoded before
// timing, as the viewer decodes them before it calls the core.
//
//   npx vitest bench --run bench/planet-wasm.bench.ts --outputJson out.json
//   node bench/planet-summary.mjs out.json
//
// VESKO_BENCH_WASM names the module to time (ui/public/core.wasm by default).

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { loadCore, type PlanetModelInputs } from '../core';
import { mapImagePath } from '../surface/build';
import { decodePngInNode, listConfigFiles, readConfigData, repoRoot, wasmPath } from '../tests/core/support';

const SIZES = [
  { h: 360, w: 720 },
  { h: 720, w: 1440 },
] as const;

function repetitionsFromEnv(): number {
  const text = process.env.VESKO_BENCH_REPETITIONS ?? '5';
  const n = Number(text);
  if (!Number.isInteger(n) || n < 1 || n > 1000) {
    throw new Error(`VESKO_BENCH_REPETITIONS takes a whole number from 1 to 1000, not ${JSON.stringify(text)}`);
  }
  return n;
}

/** Milliseconds of CPU time this process has used. */
function cpuMillis(): number {
  const used = process.cpuUsage();
  return (used.user + used.system) / 1000;
}

interface BenchPlanet {
  name: string;
  inputs: Omit<PlanetModelInputs, 'h' | 'w'>;
}

const configRoot = join(repoRoot, 'config');
const repetitions = repetitionsFromEnv();
const core = await loadCore(readFileSync(process.env.VESKO_BENCH_WASM || wasmPath));

async function loadPlanets(): Promise<BenchPlanet[]> {
  const files = listConfigFiles(configRoot);
  const data = readConfigData(configRoot, files);
  const planets: BenchPlanet[] = [];
  for (const system of core.buildWorld(files, data).systems) {
    for (const record of core.planetRecords(files, data, system.slug) ?? []) {
      const path = mapImagePath(record);
      const image = path === null ? null : await decodePngInNode(new Blob([readFileSync(join(configRoot, path))]));
      const inputs = { config: record.config, slug: record.slug, image };
      planets.push({ name: `${system.slug}/${record.slug}`, inputs });
    }
  }
  if (planets.length === 0) throw new Error(`no planets found in ${configRoot}`);
  return planets;
}

const planets = await loadPlanets();

// Results go somewhere the engine cannot see through.
let consumed = 0;
function build(inputs: PlanetModelInputs): void {
  const model = core.planetModel(inputs);
  // A warning means the map image was not used: not the viewer's build.
  if (model.warning !== undefined) throw new Error(model.warning);
  consumed += model.population + model.terrain.length + model.regions.length;
}

// One untimed build first, so that the first planet does not pay for the
// engine's compilation of the module.
build({ ...planets[0]!.inputs, ...SIZES[0] });

for (const size of SIZES) {
  describe(`${size.h}x${size.w}`, () => {
    for (const planet of planets) {
      // An async body spares the extra untimed call tinybench makes to tell
      // whether a body is async; there is no warm-up per planet, as natively.
      bench(
        planet.name,
        async () => {
          build({ ...planet.inputs, ...size });
        },
        { time: 0, iterations: repetitions, warmupTime: 0, warmupIterations: 0, now: cpuMillis },
      );
    }
  });
}

export { consumed };
