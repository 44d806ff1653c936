// Builds one planet's surface model: reads its map image when it names one,
// and lets core.wasm do the rest (or generate terrain when the image fails).
import type { JsonObject, PlanetModel, PlanetRecord, RgbaPixels, VeskoCore } from '../core';
import type { FetchLike } from '../data/json';
import type { ConfigSource } from '../data/sources';
import { loadMapImage, type ImageDecoder } from './map-image';

export interface PlanetBuildDeps {
  core: Pick<VeskoCore, 'planetModel'>;
  fetch?: FetchLike;
  decodeImage?: ImageDecoder;
}

/** The config path of the planet's map image, or null when it names none. */
export function mapImagePath(record: Pick<PlanetRecord, 'slug' | 'systemSlug' | 'config'>): string | null {
  const name = record.config.map_image;
  if (typeof name !== 'string' || name === '') return null;
  return `systems/${record.systemSlug}/planets/${record.slug}/${name}`;
}

/**
 * Rows and columns of every planet raster. A value that is not a number goes
 * to the core as null, and the core refuses it like any other bad size.
 */
export function rasterSize(galaxy: JsonObject): { h: number; w: number } {
  const number = (value: unknown) => (typeof value === 'number' ? value : Number.NaN);
  return { h: number(galaxy.raster_height), w: number(galaxy.raster_width) };
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The planet model of a record, at the raster size of the effective galaxy
 * config (the world's `config`). A map image that cannot be fetched or decoded
 * is logged and replaced by generated terrain; the model's `warning` says why.
 * Anything else that goes wrong rejects.
 */
export async function buildPlanetModel(
  record: PlanetRecord,
  galaxy: JsonObject,
  source: Pick<ConfigSource, 'assetUrl'>,
  deps: PlanetBuildDeps,
): Promise<PlanetModel> {
  const { h, w } = rasterSize(galaxy);
  const path = mapImagePath(record);
  let image: RgbaPixels | null = null;
  let imageError: string | undefined;
  if (path !== null) {
    try {
      image = await loadMapImage(source.assetUrl(path), deps.fetch, deps.decodeImage);
    } catch (error) {
      console.warn(`map image for ${record.slug} failed, using placeholder terrain:`, error);
      imageError = errorText(error);
    }
  }
  return deps.core.planetModel({ config: record.config, slug: record.slug, h, w, image, imageError });
}
