// The viewer's last route, restored at the next start and synced like the
// annotations (the newer record wins).
import { isPlainObject } from './json';
import { defaultStorage, readItem, readJsonItem, writeItem, type StorageLike } from './storage';

export const LOCATION_KEY = 'vesko.location.v2';
/** Written by older versions as the bare route; read, never written. */
export const OLD_LOCATION_KEY = 'vesko.lastLocation.v1';

export interface LocationRecord {
  hash: string;
  updated: number;
}

export interface LastLocation {
  save(route: string): void;
  load(): string;
  snapshot(): LocationRecord;
  /** Takes a newer record; gives whether it was taken and stored. */
  merge(incoming: unknown): boolean;
}

function isLocation(value: unknown): value is LocationRecord {
  return isPlainObject(value) && typeof value.hash === 'string' && typeof value.updated === 'number';
}

function readStored(storage: StorageLike | null): LocationRecord {
  if (readItem(storage, LOCATION_KEY) !== null) {
    const stored = readJsonItem(storage, LOCATION_KEY);
    return isLocation(stored) ? { hash: stored.hash, updated: stored.updated } : { hash: '', updated: 0 };
  }
  const older = readItem(storage, OLD_LOCATION_KEY);
  // Any server record saved after the upgrade is newer than this one.
  return older !== null ? { hash: older, updated: 1 } : { hash: '', updated: 0 };
}

export function createLastLocation(
  options: { storage?: StorageLike | null; now?: () => number } = {},
): LastLocation {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const now = options.now ?? Date.now;
  let current = readStored(storage);

  return {
    save(route) {
      current = { hash: route, updated: now() };
      writeItem(storage, LOCATION_KEY, JSON.stringify(current));
    },
    load: () => current.hash,
    snapshot: () => ({ ...current }),
    merge(incoming) {
      if (!isLocation(incoming) || !(incoming.updated > current.updated)) return false;
      const next = { hash: incoming.hash, updated: incoming.updated };
      if (!writeItem(storage, LOCATION_KEY, JSON.stringify(next))) return false;
      current = next;
      return true;
    },
  };
}
