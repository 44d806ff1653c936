// Keeps each planet's model for the life of the page: built once on first
// request, shared by everyone who asks while it builds.
import type { JsonObject, PlanetModel, PlanetRecord, VeskoCore } from '../core';
import type { ConfigSource } from '../data/sources';
import { buildPlanetModel, type PlanetBuildDeps } from './build';

export interface PlanetModelCache {
  /** The model, built on the first request; a failed build is retried by the next request. */
  get(record: PlanetRecord): Promise<PlanetModel>;
  /** The finished model, or undefined while it builds or before it was asked for. */
  peek(record: PlanetRecord): PlanetModel | undefined;
}

export function planetKey(record: Pick<PlanetRecord, 'systemSlug' | 'slug'>): string {
  return `${record.systemSlug}/${record.slug}`;
}

export function createPlanetModelCache(
  galaxy: JsonObject,
  source: Pick<ConfigSource, 'assetUrl'>,
  core: Pick<VeskoCore, 'planetModel'>,
  deps: Omit<PlanetBuildDeps, 'core'> = {},
): PlanetModelCache {
  const builds = new Map<string, Promise<PlanetModel>>();
  const finished = new Map<string, PlanetModel>();
  return {
    get(record) {
      const key = planetKey(record);
      let build = builds.get(key);
      if (!build) {
        build = buildPlanetModel(record, galaxy, source, { ...deps, core }).then(
          (model) => {
            finished.set(key, model);
            return model;
          },
          (error: unknown) => {
            builds.delete(key);
            throw error;
          },
        );
        builds.set(key, build);
      }
      return build;
    },
    peek: (record) => finished.get(planetKey(record)),
  };
}
