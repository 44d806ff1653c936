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
