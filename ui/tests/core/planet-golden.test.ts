// Every factory planet's surface model must come out the same from core.wasm
// (through the pages' build, map image decoded in Node) and from the native
// command line: the JSON text and the three rasters, byte for byte.

import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, describe, expect, it } from 'vitest';
import type { PlanetModel, PlanetModelSummary, PlanetRecord } from '../../core';
import type { FetchLike } from '../../data/json';
import { buildPlanetModel, mapImagePath } from '../../surface';
import {
  decodePngInNode,
  firstDifference,
  listConfigFiles,
  loadBuiltCore,
  nativeBinary,
  readConfigData,
  repoRoot,
} from './support';

const run = promisify(execFile);
const root = join(repoRoot, 'config');
const files = listConfigFiles(root);
const data = readConfigData(root, files);
const core = await loadBuiltCore();
const world = core.buildWorld(files, data);
const planetsBySystem = world.systems.map((system) => ({
  system: system.slug,
  records: core.planetRecords(files, data, system.slug) ?? [],
}));
const scratch = mkdtempSync(join(tmpdir(), 'vesko-planet-golden-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

/** Config files read from the folder, as a config source would serve them. */
const source = { assetUrl: (path: string) => join(root, path) };
const readFromFolder: FetchLike = async (path) => {
  try {
    return new Response(await readFile(path));
  } catch {
    return new Response(null, { status: 404 });
  }
};

/** Little-endian bytes of int16 values, whatever the machine's byte order. */
function int16le(values: Int16Array): Buffer {
  const out = Buffer.alloc(values.length * 2);
  values.forEach((value, i) => out.writeInt16LE(value, 2 * i));
  return out;
}

interface Pair {
  wasm: PlanetModel;
  native: PlanetModelSummary;
}

/** Builds one planet on both sides and compares everything they write. */
async function comparePlanet(record: PlanetRecord): Promise<Pair> {
  const name = `${record.systemSlug}/${record.slug}`;
  const out = (what: string) => join(scratch, `${record.systemSlug}.${record.slug}.${what}`);
  // The command runs in its own process while the module builds here.
  const nativeRun = run(
    nativeBinary(),
    ['planet', root, record.systemSlug, record.slug,
      '--raster-out', out('terrain'), '--regions-out', out('regions'), '--sectors-out', out('sectors')],
    { encoding: 'utf8', maxBuffer: 256 * 1024 * 1024 },
  );
  const wasm = await buildPlanetModel(record, world.config, source, {
    core,
    fetch: readFromFolder,
    decodeImage: decodePngInNode,
  });
  const { stdout, stderr } = await nativeRun;

  expect(firstDifference(`${wasm.text}\n`, stdout), `${name} JSON`).toBeNull();
  expect(stderr, `${name} warning`).toBe(wasm.warning === undefined ? '' : `${wasm.warning}\n`);
  expect(Buffer.compare(readFileSync(out('terrain')), Buffer.from(wasm.terrain)), `${name} terrain`).toBe(0);
  expect(Buffer.compare(readFileSync(out('regions')), int16le(wasm.regionId)), `${name} region ids`).toBe(0);
  expect(Buffer.compare(readFileSync(out('sectors')), int16le(wasm.sectorIndex)), `${name} sector indices`).toBe(0);
  if (mapImagePath(record) !== null) {
    // Both sides falling back to generated terrain would agree as well.
    expect(wasm.warning, `${name} map image`).toBeUndefined();
    expect(wasm.borderHint, `${name} border hints`).not.toBeNull();
  }
  return { wasm, native: JSON.parse(stdout) as PlanetModelSummary };
}

describe('planet models: native and wasm agree', () => {
  it('at the factory galaxy raster size, on every planet file', () => {
    expect([world.config.raster_height, world.config.raster_width]).toEqual([360, 720]);
    const onDisk = files
      .map((path) => /^systems\/([^/]+)\/planets\/([^/]+)\/planet\.json$/.exec(path))
      .flatMap((match) => (match ? [`${match[1]}/${match[2]}`] : []));
    const compared = planetsBySystem.flatMap(({ records }) => records.map((r) => `${r.systemSlug}/${r.slug}`));
    expect(compared.sort()).toEqual(onDisk.sort());
    expect(onDisk.length).toBeGreaterThan(0);
  });

  it.each(planetsBySystem)('in system $system', async ({ records }) => {
    for (const record of records) await comparePlanet(record);
  });

  it('on the map planet, with its six regions and twelve named cities', async () => {
    const sunaya = planetsBySystem.find((s) => s.system === 'dalvoro')?.records.find((r) => r.slug === 'sunaya');
    expect(sunaya && mapImagePath(sunaya)).toBe('systems/dalvoro/planets/sunaya/map.png');
    const { wasm, native } = await comparePlanet(sunaya as PlanetRecord);
    for (const [side, model] of [['wasm', wasm], ['native', native]] as const) {
      expect(model.regions.length, `${side} regions`).toBe(6);
      expect(model.cities.filter((city) => !city.landmark).length, `${side} named cities`).toBe(12);
    }
  });
});
