// Records as core.wasm writes them; field names follow the C++ to_json.

export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue;
}

/** Parsed config files by config path; null stands for missing or unreadable. */
export type ConfigData = Record<string, unknown>;

export interface PlanetInfo {
  name: string;
  /** The file's dot_color as written (normally [r, g, b]). */
  color: JsonValue;
  biome: string;
  /** Validated parent slug, null for a planet. */
  parent: string | null;
  /** Station name when the planet has one. */
  station: string | null;
}

export interface SystemRecord {
  slug: string;
  name: string;
  /** color, else star_color, of the effective system (normally [r, g, b]). */
  color: JsonValue;
  /** Pinned pos of the file, else the point on the galaxy shell (normally [x, y, z]). */
  pos: JsonValue;
  config: JsonObject;
  planetSlugs: string[];
  planetInfo: Record<string, PlanetInfo>;
}

export interface WorldModel {
  name: string;
  config: JsonObject;
  systems: SystemRecord[];
}

export interface PlanetRecord {
  slug: string;
  systemSlug: string;
  name: string;
  color: JsonValue;
  biome: string;
  parent: string | null;
  /** Normally {radius, speed}. */
  orbit: JsonValue;
  config: JsonObject;
}

/** RGBA pixels of a decoded map image, rows from the top. */
export interface RgbaPixels {
  width: number;
  height: number;
  data: Uint8Array | Uint8ClampedArray;
}

export interface PlanetModelInputs {
  /** The planet record's effective config. */
  config: JsonObject;
  /** Planet slug: the seed when `seed` is null, and the name in the warning. */
  slug: string;
  h: number;
  w: number;
  /** The decoded `map_image`, when it could be read. */
  image?: RgbaPixels | null;
  /** Why the map image could not be read; ends the warning text. */
  imageError?: string;
}

export type TerrainClass =
  | 'OCEAN'
  | 'LAND'
  | 'MOUNTAIN'
  | 'WATER'
  | 'ROAD'
  | 'VEGETATION'
  | 'CITY'
  | 'POI'
  | 'THREAT';

/** Terrain class values in the rasters, in class order. */
export const TERRAIN_CLASSES: readonly TerrainClass[] = [
  'OCEAN',
  'LAND',
  'MOUNTAIN',
  'WATER',
  'ROAD',
  'VEGETATION',
  'CITY',
  'POI',
  'THREAT',
];

export interface RegionRecord {
  id: number;
  name: string;
  lore: string;
  cells: number;
  /** Degrees. */
  lat: number;
  lon: number;
  seedCell: number;
}

export interface SectorRecord {
  id: number;
  name: string;
  lore: string;
  colonized: boolean;
  threat: string | null;
  population: number;
  cells: number;
  lat: number;
  lon: number;
  /** Label to value, in order; "sectors" and "number" stats are integers. */
  stats: Record<string, string | number>;
}

export interface CityRecord {
  name: string;
  i: number;
  j: number;
  cell: number;
  regionId: number;
  blobSize: number;
  landmark: boolean;
}

/** The planet model's records, as the core writes them. */
export interface PlanetModelSummary {
  seed: number;
  h: number;
  w: number;
  terrainCounts: Record<TerrainClass, number>;
  /** True when the raster came from a map image and carries border hints. */
  borderHint: boolean;
  regions: RegionRecord[];
  /** One list per region, by region id. */
  sectors: SectorRecord[][];
  cities: CityRecord[];
  regionStats: Record<string, string | number>[];
  regionPopulation: number[];
  population: number;
  /** Set when a named map image could not be used. */
  warning?: string;
}

export interface PlanetModel extends Omit<PlanetModelSummary, 'borderHint'> {
  /** The module's JSON text of the records, for byte-for-byte comparison. */
  text: string;
  /** h × w terrain classes, row 0 south. */
  terrain: Uint8Array;
  /** h × w 0/1 red-line hints of a map image, null for generated terrain. */
  borderHint: Uint8Array | null;
  /** h × w region id per cell, −1 outside regions. */
  regionId: Int16Array;
  /** h × w sector id within its region, −1 outside regions. */
  sectorIndex: Int16Array;
}
