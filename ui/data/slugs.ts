// System and planet folders are discovered from the file list alone.

/** UTF-16 code unit order, the order core.wasm sorts slugs in. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * Distinct first components of the paths below `prefix` that have at least one
 * more component after it, sorted by code units.
 */
export function listSlugs(files: readonly string[], prefix: string): string[] {
  const names = new Set<string>();
  for (const path of files) {
    if (!path.startsWith(prefix)) continue;
    const parts = path.slice(prefix.length).split('/');
    if (parts.length >= 2) names.add(parts[0] as string);
  }
  return [...names].sort(compareCodeUnits);
}

export function systemSlugs(files: readonly string[]): string[] {
  return listSlugs(files, 'systems/');
}

export function planetSlugs(files: readonly string[], system: string): string[] {
  return listSlugs(files, `systems/${system}/planets/`);
}

export const galaxyPath = 'galaxy.json';
export const systemPath = (system: string): string => `systems/${system}/system.json`;
export const planetPath = (system: string, planet: string): string =>
  `systems/${system}/planets/${planet}/planet.json`;
