// Reads the config tree through a source, each file at most once per page
// life, and hands the files to core.wasm, which builds the world model.
import type { PlanetRecord, SystemRecord, VeskoCore, WorldModel } from '../core';
import { isPlainObject } from './json';
import { galaxyPath, planetPath, planetSlugs, systemPath, systemSlugs } from './slugs';
import type { BundleRequest, ConfigSource } from './sources';

export interface ConfigLoader {
  readonly source: ConfigSource;
  /** The config paths known since the galaxy was loaded. */
  readonly files: readonly string[];
  /** The file's parsed content or null; later reads of a path share the first. */
  read(path: string): Promise<unknown>;
  /** Fills the cache from one bundle request; gives the bundle's file list, if any. */
  prefetch(key: string, request: BundleRequest): Promise<string[] | null>;
  loadGalaxy(): Promise<WorldModel>;
  /** The planet records of one system, in slug order. */
  loadPlanets(system: string | SystemRecord): Promise<PlanetRecord[]>;
}

/**
 * The preset a planet file names, read the way core.wasm reads it: its
 * `biome`, a non-text value by its JSON text, "rocky" when it names none.
 */
export function biomePath(planetFile: unknown): string {
  const biome = isPlainObject(planetFile) ? planetFile.biome : undefined;
  const name = biome === undefined || biome === null ? 'rocky' : typeof biome === 'string' ? biome : JSON.stringify(biome);
  return `biomes/${name}.json`;
}

export function createConfigLoader(source: ConfigSource, core: VeskoCore): ConfigLoader {
  const cache = new Map<string, Promise<unknown>>();
  const bundled = new Set<string>();
  // System bundles on their way, so that a second caller waits for the first.
  const systemBundles = new Map<string, Promise<unknown>>();
  let files: string[] = [];

  function read(path: string): Promise<unknown> {
    let pending = cache.get(path);
    if (!pending) {
      pending = source.readJson(path).catch(() => null);
      cache.set(path, pending);
    }
    return pending;
  }

  async function prefetch(key: string, request: BundleRequest): Promise<string[] | null> {
    if (!source.bundle || bundled.has(key)) return null;
    bundled.add(key);
    const answer = await source.bundle(request).catch(() => null);
    if (!answer) return null;
    for (const [path, value] of Object.entries(answer.data)) cache.set(path, Promise.resolve(value));
    return answer.files ?? null;
  }

  /** Everything read so far, in the form core.wasm takes it. */
  async function contents(): Promise<Record<string, unknown>> {
    const entries = [...cache.entries()];
    const values = await Promise.all(entries.map(([, pending]) => pending));
    return Object.fromEntries(entries.map(([path], i) => [path, values[i]]));
  }

  function planetsOf(system: string): string[] {
    return planetSlugs(files, system).map((planet) => planetPath(system, planet));
  }

  return {
    source,
    get files() {
      return files;
    },
    read,
    prefetch,
    async loadGalaxy() {
      files = (await prefetch('galaxy', 'galaxy')) ?? (await source.listFiles().catch(() => []));
      await read(galaxyPath);
      const systems = systemSlugs(files);
      await Promise.all(systems.map((system) => read(systemPath(system))));
      await Promise.all(systems.flatMap((system) => planetsOf(system).map(read)));
      return core.buildWorld(files, await contents());
    },
    async loadPlanets(system) {
      const slug = typeof system === 'string' ? system : system.slug;
      const planetFiles = planetsOf(slug);
      // The system bundle brings what the planets need in one request: their
      // files and the presets they name. Ask for it once, when something is missing.
      const missing = async () => {
        if (planetFiles.some((path) => !cache.has(path))) return true;
        const planets = await Promise.all(planetFiles.map(read));
        return planets.some((planet) => !cache.has(biomePath(planet)));
      };
      if (source.bundle && !systemBundles.has(slug) && (await missing()) && !systemBundles.has(slug)) {
        systemBundles.set(slug, prefetch(`system:${slug}`, { system: slug }));
      }
      await systemBundles.get(slug);
      await Promise.all(planetFiles.map(async (path) => read(biomePath(await read(path)))));
      return core.planetRecords(files, await contents(), slug) ?? [];
    },
  };
}
