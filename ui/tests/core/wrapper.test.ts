import { beforeAll, describe, expect, it } from 'vitest';
import { bindCore, VeskoCoreError, type CoreExports, type JsonObject, type VeskoCore } from '../../core';
import { loadBuiltCore } from './support';

let core: VeskoCore;
beforeAll(async () => {
  core = await loadBuiltCore();
});

describe('typed calls', () => {
  it('deepMerge merges objects key by key and drops comment keys at every level', () => {
    const base = { a: 1, nested: { keep: true, swap: [1, 2] } };
    const overlay = {
      _comment: 'editor only',
      b_note: 'editor only',
      nested: { swap: [3], extra_note: 'editor only', added: 'x' },
    };
    expect(core.deepMerge(base, overlay)).toEqual({
      a: 1,
      nested: { keep: true, swap: [3], added: 'x' },
    });
  });

  it('deepMerge keeps the base when the overlay is not an object', () => {
    for (const overlay of [null, undefined, [1], 'text', 5]) {
      expect(core.deepMerge({ a: 1 }, overlay)).toEqual({ a: 1 });
    }
  });

  it.each([
    ['bastians_rest', 'Bastians Rest'],
    ['anvar', 'Anvar'],
    ['a_b_c9', 'A B C9'],
    ['', ''],
  ])('displayName(%j) is %j', (slug, name) => {
    expect(core.displayName(slug)).toBe(name);
  });

  it.each([
    ['a moon gets the moon orbit and size', { parent: 'x' }, null, { radius: 70, speed: 18 }, 0.3],
    ['a moon keeps its own orbit values', { parent: 'x', orbit: { radius: 5 } }, null, { radius: 5, speed: 18 }, 0.3],
    ['a moon keeps its own size', { parent: 'x', size: 2 }, null, { radius: 70, speed: 18 }, 2],
    ['an empty parent is no moon', { parent: '' }, null, { radius: 150, speed: 6 }, 1],
    ['the preset lies under the file', { name: 'P' }, { size: 3, orbit: { speed: 9 } }, { radius: 150, speed: 9 }, 3],
    ['a missing file gives the defaults', null, null, { radius: 150, speed: 6 }, 1],
  ])('effectivePlanet: %s', (_, planet, preset, orbit, size) => {
    const effective = core.effectivePlanet(planet, preset);
    expect(effective.orbit).toEqual(orbit);
    expect(effective.size).toBe(size);
  });

  it('text outside ASCII crosses both ways intact', () => {
    const name = 'Ångström 🚀 – Ωmega';
    expect(core.deepMerge({ name: 'x' }, { name, [name]: 1 })).toEqual({ name, [name]: 1 });
  });

  it('buildWorld and planetRecords read the bundle they are given', () => {
    const files = ['galaxy.json', 'systems/sol/planets/terra/planet.json', 'systems/sol/system.json'];
    const data = {
      'galaxy.json': null,
      'systems/sol/system.json': { name: 'Sol', pos: [1, 2, 3] },
      'systems/sol/planets/terra/planet.json': { biome: 'oceanic' },
      'biomes/oceanic.json': { size: 2.5 },
    };
    const world = core.buildWorld(files, data);
    expect(world.name).toBe('Local Galaxy');
    expect(world.systems.map((s) => [s.slug, s.name, s.pos])).toEqual([['sol', 'Sol', [1, 2, 3]]]);
    expect(world.systems[0]?.planetInfo.terra).toEqual({
      name: 'Terra',
      color: [200, 200, 200],
      biome: 'oceanic',
      parent: null,
      station: null,
    });
    const records = core.planetRecords(files, data, 'sol');
    expect(records?.map((r) => [r.slug, r.systemSlug, r.biome, r.config.size])).toEqual([
      ['terra', 'sol', 'oceanic', 2.5],
    ]);
    expect(core.planetRecords(files, data, 'nowhere')).toBeNull();
  });
});

describe('memory', () => {
  it('an input larger than the current memory grows it and still round-trips', () => {
    const big = 'x'.repeat(core.memoryBytes + 1_000_000);
    expect(core.deepMerge({}, { big })).toEqual({ big });
    expect(core.displayName('after_growth')).toBe('After Growth');
  });

  it('inputs and results are freed', () => {
    const payload = { text: 'y'.repeat(500_000) };
    core.deepMerge({}, payload);
    const before = core.memoryBytes;
    for (let i = 0; i < 60; i++) core.deepMerge({}, payload);
    // 60 leaked inputs and results alone would take 60 MB.
    expect(core.memoryBytes - before).toBeLessThan(10_000_000);
  });
});

describe('bad input', () => {
  it.each([
    ['text that is not JSON', 'deep_merge', '{"base": ', 'input is not valid JSON'],
    ['a list instead of an object', 'world_build', '[1, 2]', 'input must be a JSON object'],
    ['a system slug that is not text', 'planet_records', '{"files": [], "system": 5}', 'system must be a string'],
    ['a slug that is not text', 'display_name', '{"slug": null}', 'slug must be a string'],
    ['nesting deeper than the module allows', 'deep_merge', `{"base": ${'['.repeat(600)}${']'.repeat(600)}}`, 'nested more than 512'],
  ] as const)('%s gives a clear error', (_, operation, input, message) => {
    expect(() => core.callText(operation, input)).toThrowError(VeskoCoreError);
    expect(() => core.callText(operation, input)).toThrowError(message);
  });

  it('nesting just inside the bound merges and returns whole', () => {
    // Counting the request as depth 0, the leaf's value sits at 512, then 513.
    const nest = (depth: number, leaf: unknown): unknown => (depth === 0 ? leaf : { k: nest(depth - 1, leaf) });
    expect(core.deepMerge(nest(510, { a: 1 }), nest(510, { b: 2 }))).toEqual(nest(510, { a: 1, b: 2 }));
    expect(() => core.deepMerge(nest(511, { a: 1 }), {})).toThrowError('nested more than 512');
  });

  it('a rejected input leaves the module usable', () => {
    expect(() => core.callText('deep_merge', '{')).toThrowError(VeskoCoreError);
    expect(core.displayName('still_fine')).toBe('Still Fine');
  });

  it('a string with a lone surrogate is refused rather than mangled', () => {
    expect(() => core.deepMerge({}, { bad: '\ud800' })).toThrowError('input is not valid JSON');
  });

  it('a record holding an "error" key is a result, not a failure', () => {
    expect(core.deepMerge({ error: 'kept' }, {})).toEqual({ error: 'kept' });
  });
});

describe('planet models', () => {
  const config = () => core.effectivePlanet({ seed: 9 }, null);

  it.each([
    ['pixels fewer than the size says', { width: 4, height: 4, data: new Uint8Array(60) }, 'do not match the RGBA bytes'],
    ['an image without rows', { width: 4, height: 0, data: new Uint8Array(0) }, 'do not match the RGBA bytes'],
  ])('%s is refused', (_, image, message) => {
    expect(() => core.planetModel({ config: config(), slug: 'x', h: 20, w: 40, image })).toThrowError(message);
  });

  it('a config nested past the bound is refused like any request', () => {
    const deep = JSON.parse(`${'{"k":'.repeat(600)}1${'}'.repeat(600)}`) as JsonObject;
    expect(() => core.planetModel({ config: deep, slug: 'x', h: 20, w: 40 })).toThrowError('nested more than 512');
  });

  it('a raster beyond the cell limit is refused before anything is allocated', () => {
    expect(() => core.planetModel({ config: config(), slug: 'x', h: 8192, w: 8192 })).toThrowError('at most');
    expect(core.displayName('still_fine')).toBe('Still Fine');
  });

  it('rasters are copies that outlive the next build, and builds repeat exactly', () => {
    const first = core.planetModel({ config: config(), slug: 'x', h: 30, w: 60 });
    const terrain = first.terrain.slice();
    const second = core.planetModel({ config: core.effectivePlanet({ seed: 10 }, null), slug: 'x', h: 30, w: 60 });
    expect(first.terrain).toEqual(terrain);
    expect(second.seed).toBe(10);
    const again = core.planetModel({ config: config(), slug: 'x', h: 30, w: 60 });
    expect(again.text).toBe(first.text);
    expect(again.regionId).toEqual(first.regionId);
    expect(again.sectorIndex).toEqual(first.sectorIndex);
    expect(first.terrain.length).toBe(30 * 60);
    expect(first.borderHint).toBeNull();
  });
});

describe('a module that traps', () => {
  // A trap can leave the module's stack pointer and heap half-updated, so the
  // wrapper must refuse further calls instead of running on broken state.
  function fakeExports(): CoreExports {
    const memory = new WebAssembly.Memory({ initial: 1 });
    const trap = () => {
      throw new WebAssembly.RuntimeError('unreachable');
    };
    return {
      memory,
      vesko_alloc: () => 1024,
      vesko_free: () => {},
      vesko_world_build: trap,
      vesko_planet_records: trap,
      vesko_effective_planet: trap,
      vesko_deep_merge: trap,
      vesko_display_name: trap,
      vesko_planet_model: trap,
    };
  }

  it('reports the trap, then refuses every later call', () => {
    const broken = bindCore(fakeExports());
    expect(() => broken.deepMerge({}, {})).toThrowError(/trapped \(unreachable\)/);
    expect(() => broken.displayName('x')).toThrowError(/trapped earlier .* load it again/);
    expect(() => broken.planetModel({ config: {}, slug: 'x', h: 2, w: 4 })).toThrowError(/trapped earlier/);
  });
});
