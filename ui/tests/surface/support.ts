// Shared by the surface tests: a small world built by the real core, PNG
// pictures made on the spot and a fetch that serves fixed answers.
import { PNG } from 'pngjs';
import type { JsonObject, PlanetRecord, VeskoCore } from '../../core';
import type { FetchLike } from '../../data/json';

/** A galaxy with a small raster so that builds stay quick, and two planets of one system. */
export function smallWorld(core: VeskoCore): { galaxy: JsonObject; terra: PlanetRecord; mapped: PlanetRecord } {
  const files = [
    'galaxy.json',
    'systems/sol/planets/mapped/planet.json',
    'systems/sol/planets/terra/planet.json',
    'systems/sol/system.json',
  ];
  const data = {
    'galaxy.json': { raster_height: 45, raster_width: 90 },
    'systems/sol/system.json': { name: 'Sol' },
    'systems/sol/planets/terra/planet.json': { seed: 7 },
    // The whole picture covers the whole sphere.
    'systems/sol/planets/mapped/planet.json': { seed: 7, map_image: 'map.png', continent_span: { lat: 1.2, lon: 1.2 } },
  };
  const world = core.buildWorld(files, data);
  const records = core.planetRecords(files, data, 'sol') ?? [];
  const bySlug = (slug: string) => {
    const record = records.find((r) => r.slug === slug);
    if (!record) throw new Error(`fixture lacks ${slug}`);
    return record;
  };
  return { galaxy: world.config, terra: bySlug('terra'), mapped: bySlug('mapped') };
}

export type Rgb = readonly [number, number, number];

type Rgba = readonly [number, number, number, number];

function encode(width: number, height: number, paint: (x: number, y: number) => Rgba, colorType: 2 | 6): Uint8Array<ArrayBuffer> {
  const png = new PNG({ width, height });
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) png.data.set(paint(x, y), 4 * (y * width + x));
  }
  return new Uint8Array(PNG.sync.write(png, { colorType }));
}

/** An opaque RGB PNG whose pixel (x, y), y from the top, has the colour paint(x, y). */
export function encodePng(width: number, height: number, paint: (x: number, y: number) => Rgb): Uint8Array<ArrayBuffer> {
  return encode(width, height, (x, y) => [...paint(x, y), 255], 2);
}

/** An RGBA PNG whose pixel (x, y), y from the top, has the colour and alpha paint(x, y). */
export function encodeRgbaPng(width: number, height: number, paint: (x: number, y: number) => Rgba): Uint8Array<ArrayBuffer> {
  return encode(width, height, paint, 6);
}

export type CountedFetch = FetchLike & { urls: string[] };

/** A fetch that records the addresses asked for and answers through `answer`. */
export function countedFetch(answer: (url: string) => Response | Promise<Response>): CountedFetch {
  const urls: string[] = [];
  const fn: FetchLike = async (url) => {
    urls.push(url);
    return answer(url);
  };
  return Object.assign(fn, { urls });
}
