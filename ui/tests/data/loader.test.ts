import { beforeAll, describe, expect, it } from 'vitest';
import type { VeskoCore } from '../../core';
import { biomePath, createConfigLoader } from '../../data/loader';
import type { BundleRecord, BundleRequest, ConfigSource } from '../../data/sources';
import { loadBuiltCore } from '../core/support';

let core: VeskoCore;
beforeAll(async () => {
  core = await loadBuiltCore();
});

/** A config tree in memory that counts every request made of it. */
function memorySource(tree: Record<string, unknown>, bundles?: (request: BundleRequest) => BundleRecord | null) {
  const reads: string[] = [];
  const bundleRequests: BundleRequest[] = [];
  let lists = 0;
  const gates: (() => void)[] = [];
  const source: ConfigSource = {
    async listFiles() {
      lists += 1;
      return Object.keys(tree).sort();
    },
    async readJson(path) {
      reads.push(path);
      // Each read waits for the test to let it finish.
      await new Promise<void>((resolve) => gates.push(resolve));
      return tree[path] ?? null;
    },
    assetUrl: (path) => path,
  };
  if (bundles) {
    source.bundle = async (request) => {
      bundleRequests.push(request);
      return bundles(request);
    };
  }
  const releaseAll = () => {
    while (gates.length > 0) gates.shift()?.();
  };
  return { source, reads, bundleRequests, lists: () => lists, releaseAll };
}

/** Runs a loader call while letting every read through as it comes. */
async function settle<T>(work: Promise<T>, releaseAll: () => void): Promise<T> {
  let done = false;
  void work.finally(() => (done = true));
  while (!done) {
    releaseAll();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return work;
}

const tree = {
  'galaxy.json': { galaxy_shape: { layout_seed: 7 } },
  'biomes/frozen.json': { lore: 'cold', size: 3 },
  'biomes/rocky.json': { lore: 'stone' },
  'systems/readme.json': { note: 'not a system' },
  'systems/bastians_rest/system.json': {},
  'systems/bastians_rest/planets/ice/planet.json': { biome: 'frozen' },
  'systems/bastians_rest/planets/ice2/planet.json': { biome: 'frozen', parent: 'ice' },
  'systems/bastians_rest/planets/plain/planet.json': { name: 'Plain' },
  'systems/only_map/map.png': null,
  'systems/only_map/planets/bare/map.png': null,
};

describe('config loader', () => {
  it('reads galaxy.json, every system.json and every planet.json once and lets core.wasm build the world', async () => {
    const { source, reads, releaseAll } = memorySource(tree);
    const loader = createConfigLoader(source, core);
    const world = await settle(loader.loadGalaxy(), releaseAll);

    expect([...reads].sort()).toEqual([
      'galaxy.json',
      'systems/bastians_rest/planets/ice/planet.json',
      'systems/bastians_rest/planets/ice2/planet.json',
      'systems/bastians_rest/planets/plain/planet.json',
      'systems/bastians_rest/system.json',
      'systems/only_map/planets/bare/planet.json',
      'systems/only_map/system.json',
    ]);
    expect(reads[0]).toBe('galaxy.json');
    expect(world.systems.map((s) => [s.slug, s.name])).toEqual([
      ['bastians_rest', 'Bastians Rest'],
      ['only_map', 'Only Map'],
    ]);
    expect(world.systems[0]?.planetInfo.ice2?.parent).toBe('ice');
    expect(world.systems[1]?.planetSlugs).toEqual(['bare']);
    expect(loader.files).toContain('systems/only_map/map.png');
    // The same files give the same world, wherever core.wasm builds it.
    expect(world).toEqual(core.buildWorld(Object.keys(tree), tree));
  });

  it('shares a pending read and remembers a missing file as null', async () => {
    const { source, reads, releaseAll } = memorySource(tree);
    const loader = createConfigLoader(source, core);
    const first = loader.read('biomes/none.json');
    const second = loader.read('biomes/none.json');
    expect(second).toBe(first);
    releaseAll();
    expect(await first).toBeNull();
    expect(await loader.read('biomes/none.json')).toBeNull();
    expect(reads).toEqual(['biomes/none.json']);
  });

  it('layers each planet over the preset its file names, reading each preset once', async () => {
    const { source, reads, releaseAll } = memorySource(tree);
    const loader = createConfigLoader(source, core);
    await settle(loader.loadGalaxy(), releaseAll);
    reads.length = 0;
    const planets = await settle(loader.loadPlanets('bastians_rest'), releaseAll);
    expect([...reads].sort()).toEqual(['biomes/frozen.json', 'biomes/rocky.json']);
    expect(planets.map((p) => [p.slug, p.config.lore, p.config.size])).toEqual([
      ['ice', 'cold', 3],
      ['ice2', 'cold', 0.3],
      ['plain', 'stone', 1],
    ]);
    reads.length = 0;
    await settle(loader.loadPlanets('bastians_rest'), releaseAll);
    expect(reads).toEqual([]);
  });

  it.each([
    [{ biome: 'frozen' }, 'biomes/frozen.json'],
    [{}, 'biomes/rocky.json'],
    [{ biome: null }, 'biomes/rocky.json'],
    [null, 'biomes/rocky.json'],
    [[1], 'biomes/rocky.json'],
    [{ biome: 5 }, 'biomes/5.json'],
  ])('names the preset of %j as %s, like core.wasm', async (planet, path) => {
    expect(biomePath(planet)).toBe(path);
    const preset = { lore: 'from the preset' };
    const [record] = core.planetRecords(['systems/s/planets/p/planet.json'], { 'systems/s/planets/p/planet.json': planet, [path]: preset }, 's') ?? [];
    expect(record?.config.lore).toBe('from the preset');
  });

  it('gives an empty galaxy when the file list cannot be had', async () => {
    const source: ConfigSource = {
      listFiles: async () => [],
      readJson: async () => null,
      assetUrl: (p) => p,
    };
    const world = await createConfigLoader(source, core).loadGalaxy();
    expect(world.name).toBe('Local Galaxy');
    expect(world.systems).toEqual([]);
  });

  describe('with bundles', () => {
    const galaxyBundle = (): BundleRecord => {
      const keys = Object.keys(tree).filter((p) => p === 'galaxy.json' || /\/(system|planet)\.json$/.test(p));
      return { files: Object.keys(tree), data: Object.fromEntries(keys.map((k) => [k, tree[k as keyof typeof tree]])) };
    };
    const systemBundle = (): BundleRecord => ({
      data: { 'biomes/frozen.json': { lore: 'bundled cold' }, 'biomes/rocky.json': { lore: 'bundled stone' } },
    });

    it('fills the galaxy from one request and each system’s presets from one more', async () => {
      const { source, reads, lists, bundleRequests, releaseAll } = memorySource(tree, (r) =>
        r === 'galaxy' ? galaxyBundle() : systemBundle(),
      );
      const loader = createConfigLoader(source, core);
      const world = await settle(loader.loadGalaxy(), releaseAll);
      expect(world.systems.map((s) => s.slug)).toEqual(['bastians_rest', 'only_map']);
      expect(lists()).toBe(0);
      // The galaxy bundle carries no planet.json for the folder with only a picture.
      expect(reads).toEqual(['systems/only_map/system.json', 'systems/only_map/planets/bare/planet.json']);

      reads.length = 0;
      const [first, again] = await settle(
        Promise.all([loader.loadPlanets('bastians_rest'), loader.loadPlanets('bastians_rest')]),
        releaseAll,
      );
      expect(first?.map((p) => p.config.lore)).toEqual(['bundled cold', 'bundled cold', 'bundled stone']);
      expect(again).toEqual(first);
      expect(bundleRequests).toEqual(['galaxy', { system: 'bastians_rest' }]);
      expect(reads).toEqual([]);
    });

    it('falls back to single reads when a bundle gives nothing, and asks for each bundle once', async () => {
      const { source, reads, lists, bundleRequests, releaseAll } = memorySource(tree, () => null);
      const loader = createConfigLoader(source, core);
      await settle(loader.loadGalaxy(), releaseAll);
      expect(lists()).toBe(1);
      await settle(loader.loadPlanets('bastians_rest'), releaseAll);
      await settle(loader.loadPlanets('bastians_rest'), releaseAll);
      expect(bundleRequests).toEqual(['galaxy', { system: 'bastians_rest' }]);
      expect(reads.filter((p) => p.startsWith('biomes/')).sort()).toEqual(['biomes/frozen.json', 'biomes/rocky.json']);
      expect(await loader.prefetch('galaxy', 'galaxy')).toBeNull();
      expect(bundleRequests).toHaveLength(2);
    });

    it('lets a bundle replace what the cache held', async () => {
      const { source, releaseAll } = memorySource(tree, () => ({ files: ['x'], data: { 'galaxy.json': { from: 'bundle' } } }));
      const loader = createConfigLoader(source, core);
      const before = loader.read('galaxy.json');
      releaseAll();
      await before;
      expect(await loader.prefetch('galaxy', 'galaxy')).toEqual(['x']);
      expect(await loader.read('galaxy.json')).toEqual({ from: 'bundle' });
    });
  });
});
