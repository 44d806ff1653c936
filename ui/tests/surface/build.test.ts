// A planet's model: its map image when it can be read, generated terrain with
// one warning when it cannot, and a rejection when the core refuses the input.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { VeskoCoreError, type JsonObject, type PlanetModel, type PlanetRecord, type VeskoCore } from '../../core';
import type { ConfigSource } from '../../data/sources';
import { buildPlanetModel, type ImageDecoder } from '../../surface';
import { decodePngInNode, loadBuiltCore } from '../core/support';
import { countedFetch, encodePng, smallWorld } from './support';

const OCEAN = 0;
const LAND = 1;
const source: Pick<ConfigSource, 'assetUrl'> = { assetUrl: (path) => `https://maps.test/config/${path}` };
const mapUrl = 'https://maps.test/config/systems/sol/planets/mapped/map.png';

let core: VeskoCore;
let galaxy: JsonObject;
let terra: PlanetRecord;
let mapped: PlanetRecord;
let warn: MockInstance<typeof console.warn>;

beforeAll(async () => {
  core = await loadBuiltCore();
  ({ galaxy, terra, mapped } = smallWorld(core));
});
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
});

/** What the core generates for the planet when it has no picture at all. */
function generated(record: PlanetRecord): PlanetModel {
  return core.planetModel({ config: record.config, slug: record.slug, h: 45, w: 90 });
}

// Sea on the left half, land on the right with a red border line through it.
const picture = encodePng(80, 40, (x) => (x < 40 ? [40, 80, 220] : x >= 60 && x <= 62 ? [200, 60, 50] : [150, 130, 100]));

describe('a planet with a readable map image', () => {
  it('is built from the picture at the galaxy raster size', async () => {
    const fetch = countedFetch(() => new Response(picture));
    const seen: Uint8Array[] = [];
    const decodeImage: ImageDecoder = async (blob) => {
      seen.push(new Uint8Array(await blob.arrayBuffer()));
      return decodePngInNode(blob);
    };
    const model = await buildPlanetModel(mapped, galaxy, source, { core, fetch, decodeImage });

    expect(fetch.urls).toEqual([mapUrl]);
    expect(seen).toEqual([picture]);
    expect(warn).not.toHaveBeenCalled();
    expect(model.warning).toBeUndefined();
    expect([model.h, model.w]).toEqual([45, 90]);
    expect(model.borderHint).not.toBeNull();
    expect(model.borderHint?.some((bit) => bit === 1)).toBe(true);
    expect(model.terrain).not.toEqual(generated(mapped).terrain);
    // The picture's left half is sea and its right half land, on every row.
    for (let row = 0; row < model.h; row++) {
      const cells = model.terrain.subarray(row * model.w, (row + 1) * model.w);
      expect(cells.subarray(0, 40).every((c) => c === OCEAN), `row ${row} west`).toBe(true);
      expect(cells.subarray(50, 60).every((c) => c === LAND), `row ${row} east`).toBe(true);
    }
  });
});

describe('a planet whose map image cannot be used', () => {
  const notFound = () => new Response('missing', { status: 404 });
  const serverError = () => new Response('', { status: 500 });
  const offline = () => Promise.reject(new TypeError('Failed to fetch'));
  const served = () => new Response(picture);
  const refuse: ImageDecoder = () => Promise.reject(new Error('unsupported image format'));

  it.each([
    ['a missing file', notFound, decodePngInNode, 'HTTP 404'],
    ['an error status', serverError, decodePngInNode, 'HTTP 500'],
    ['a failed request', offline, decodePngInNode, 'Failed to fetch'],
    ['a decoder that throws', served, refuse, 'unsupported image format'],
  ] as const)('%s gives generated terrain and one warning naming the planet', async (_, answer, decodeImage, reason) => {
    const fetch = countedFetch(answer);
    const model = await buildPlanetModel(mapped, galaxy, source, { core, fetch, decodeImage });

    expect(fetch.urls).toEqual([mapUrl]);
    expect(model.warning).toBe(`map image for mapped failed, using placeholder terrain: ${reason}`);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]?.[0]).toBe('map image for mapped failed, using placeholder terrain:');
    expect(warn.mock.calls[0]?.[1]).toMatchObject({ message: reason });
    const reference = generated(mapped);
    expect(model.borderHint).toBeNull();
    expect(model.terrain).toEqual(reference.terrain);
    expect(model.regionId).toEqual(reference.regionId);
    expect(model.population).toBe(reference.population);
  });

  it('a picture the decoder cannot read falls back the same way', async () => {
    const fetch = countedFetch(() => new Response('GIF89a, not a PNG'));
    const model = await buildPlanetModel(mapped, galaxy, source, { core, fetch, decodeImage: decodePngInNode });
    expect(model.warning).toMatch(/^map image for mapped failed, using placeholder terrain: \S/);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(model.terrain).toEqual(generated(mapped).terrain);
  });
});

describe('a planet without a map image', () => {
  it.each([
    ['no map_image', (r: PlanetRecord) => r],
    ['an empty map_image', (r: PlanetRecord) => ({ ...r, config: { ...r.config, map_image: '' } })],
    ['a map_image that is not text', (r: PlanetRecord) => ({ ...r, config: { ...r.config, map_image: 5 } })],
  ])('%s fetches nothing and warns of nothing', async (_, variant) => {
    const fetch = countedFetch(() => new Response(picture));
    const record = variant(terra);
    const model = await buildPlanetModel(record, galaxy, source, { core, fetch, decodeImage: decodePngInNode });
    expect(fetch.urls).toEqual([]);
    expect(warn).not.toHaveBeenCalled();
    expect(model.warning).toBeUndefined();
    expect(model.borderHint).toBeNull();
    expect(model.terrain).toEqual(generated(terra).terrain);
  });
});

describe('a build the core refuses', () => {
  it.each([
    ['a zero raster height', { raster_height: 0 }],
    ['a raster width that is not a number', { raster_width: 'wide' }],
    ['a fractional raster height', { raster_height: 45.5 }],
  ])('%s rejects instead of falling back', async (_, change) => {
    const fetch = countedFetch(() => new Response(picture));
    const build = buildPlanetModel(terra, { ...galaxy, ...change }, source, { core, fetch, decodeImage: decodePngInNode });
    await expect(build).rejects.toThrowError(VeskoCoreError);
    await expect(build).rejects.toThrowError('h and w must be whole numbers');
    expect(warn).not.toHaveBeenCalled();
  });
});
