// The page's planet model cache: one build per planet, shared while it runs,
// forgotten when it fails so that the next request tries again.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { JsonObject, PlanetModelInputs, PlanetRecord, VeskoCore } from '../../core';
import type { ConfigSource } from '../../data/sources';
import { createPlanetModelCache } from '../../surface';
import { decodePngInNode, loadBuiltCore } from '../core/support';
import { countedFetch, encodePng, smallWorld } from './support';

const source: Pick<ConfigSource, 'assetUrl'> = { assetUrl: (path) => `config/${path}` };
const picture = encodePng(8, 4, (x) => (x < 4 ? [40, 80, 220] : [150, 130, 100]));

let core: VeskoCore;
let galaxy: JsonObject;
let terra: PlanetRecord;
let mapped: PlanetRecord;

beforeAll(async () => {
  core = await loadBuiltCore();
  ({ galaxy, terra, mapped } = smallWorld(core));
});

/** The real core behind a counter; `failFirst` makes the first call throw. */
function countedCore(failFirst?: Error) {
  const inputs: PlanetModelInputs[] = [];
  const counted: Pick<VeskoCore, 'planetModel'> = {
    planetModel(input) {
      inputs.push(input);
      if (failFirst && inputs.length === 1) throw failFirst;
      return core.planetModel(input);
    },
  };
  return { counted, inputs };
}

/** A fetch whose answer waits until `release` is called, so that the build stays in progress. */
function heldFetch() {
  let release = () => {};
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  const fetch = countedFetch(async () => {
    await released;
    return new Response(picture);
  });
  return { fetch, release };
}

describe('planet model cache', () => {
  it('builds a planet once for requests made while it builds, and keeps the result', async () => {
    const { counted, inputs } = countedCore();
    const { fetch, release } = heldFetch();
    const cache = createPlanetModelCache(galaxy, source, counted, { fetch, decodeImage: decodePngInNode });

    const first = cache.get(mapped);
    const second = cache.get(mapped);
    expect(second).toBe(first);
    expect(cache.peek(mapped)).toBeUndefined();
    release();
    const model = await first;
    expect(await second).toBe(model);
    expect(cache.peek(mapped)).toBe(model);
    expect(model.borderHint).not.toBeNull();

    expect(await cache.get(mapped)).toBe(model);
    expect(fetch.urls).toEqual(['config/systems/sol/planets/mapped/map.png']);
    expect(inputs).toHaveLength(1);
  });

  it('keys planets by system and slug', async () => {
    const { counted, inputs } = countedCore();
    const cache = createPlanetModelCache(galaxy, source, counted);
    const namesake: PlanetRecord = { ...terra, systemSlug: 'vega' };
    const [here, there] = await Promise.all([cache.get(terra), cache.get(namesake)]);
    expect(there).not.toBe(here);
    expect(inputs).toHaveLength(2);
    expect(cache.peek(terra)).toBe(here);
    expect(cache.peek(namesake)).toBe(there);
    expect(cache.peek(mapped)).toBeUndefined();
  });

  it('passes a failed build to every waiting caller and builds again on the next request', async () => {
    const { counted, inputs } = countedCore(new Error('core.wasm planet_model: out of memory for the result'));
    const { fetch, release } = heldFetch();
    const cache = createPlanetModelCache(galaxy, source, counted, { fetch, decodeImage: decodePngInNode });

    const first = cache.get(mapped);
    const second = cache.get(mapped);
    release();
    await expect(first).rejects.toThrowError('out of memory for the result');
    await expect(second).rejects.toThrowError('out of memory for the result');
    expect(inputs).toHaveLength(1);
    expect(cache.peek(mapped)).toBeUndefined();

    const retried = await cache.get(mapped);
    expect(inputs).toHaveLength(2);
    expect(fetch.urls).toHaveLength(2);
    expect(retried.borderHint).not.toBeNull();
    expect(cache.peek(mapped)).toBe(retried);
  });

  it('does not keep a build the real core refuses', async () => {
    const { counted, inputs } = countedCore();
    const cache = createPlanetModelCache({ ...galaxy, raster_height: 0 }, source, counted);
    await expect(cache.get(terra)).rejects.toThrowError('h and w must be whole numbers');
    await expect(cache.get(terra)).rejects.toThrowError('h and w must be whole numbers');
    expect(inputs).toHaveLength(2);
    expect(cache.peek(terra)).toBeUndefined();
  });

  it('falls back to generated terrain without failing when the image is missing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const fetch = countedFetch(() => new Response('', { status: 404 }));
      const cache = createPlanetModelCache(galaxy, source, core, { fetch, decodeImage: decodePngInNode });
      const model = await cache.get(mapped);
      expect(model.warning).toBe('map image for mapped failed, using placeholder terrain: HTTP 404');
      expect(cache.peek(mapped)).toBe(model);
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      warn.mockRestore();
    }
  });
});
