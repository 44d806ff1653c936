// Planet surface models: map image reading, the build and the page's cache.
export { buildPlanetModel, mapImagePath, rasterSize } from './build';
export type { PlanetBuildDeps } from './build';
export { createPlanetModelCache, planetKey } from './cache';
export type { PlanetModelCache } from './cache';
export { decodeImageInBrowser, loadMapImage } from './map-image';
export type { ImageDecoder } from './map-image';
