// Player marks and notes, keyed by annotation path and kept in browser-local
// storage. Records are never deleted; merges take the newer record.
import { isPlainObject } from './json';
import { defaultStorage, readJsonItem, writeItem, type StorageLike } from './storage';

export const ANNOTATIONS_KEY = 'vesko.annotations.v1';
/** Unmarked records without a note leave payloads after this long. */
export const STALE_AFTER_MS = 30 * 24 * 60 * 60 * 1000;

export interface AnnotationRecord {
  marked: boolean;
  note: string;
  label: string;
  updated: number;
}

export interface MarkedEntry {
  path: string;
  label: string;
}

export interface AnnotationsStore {
  get(path: string): AnnotationRecord;
  isMarked(path: string): boolean;
  /** Gives the new mark. */
  toggleMark(path: string, label: string): boolean;
  setNote(path: string, note: string, label: string): void;
  /** Marked records in the order their paths were first stored. */
  marked(): MarkedEntry[];
  /** Marked paths exactly one component below `prefix` ("" for the top level). */
  markedChildren(prefix: string): string[];
  /** The records a payload carries: all but the stale ones. */
  snapshot(now?: number): Record<string, AnnotationRecord>;
  /** Takes every incoming record that is newer; gives whether any was taken. */
  merge(incoming: unknown): boolean;
  onChange(listener: () => void): () => void;
  dispose(): void;
}

export interface AnnotationsOptions {
  storage?: StorageLike | null;
  now?: () => number;
}

const emptyRecord = (): AnnotationRecord => ({ marked: false, note: '', label: '', updated: 0 });

function hasTime(value: Record<string, unknown>): boolean {
  return typeof value.updated === 'number' && Number.isFinite(value.updated);
}

function normalise(value: Record<string, unknown>, updated: number): AnnotationRecord {
  return {
    marked: Boolean(value.marked),
    note: typeof value.note === 'string' ? value.note : '',
    label: typeof value.label === 'string' ? value.label : '',
    updated,
  };
}

export function createAnnotationsStore(options: AnnotationsOptions = {}): AnnotationsStore {
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const now = options.now ?? Date.now;
  const records = new Map<string, AnnotationRecord>();
  const listeners = new Set<() => void>();

  const stored = readJsonItem(storage, ANNOTATIONS_KEY);
  if (isPlainObject(stored)) {
    const startedAt = now();
    for (const [path, value] of Object.entries(stored)) {
      if (!isPlainObject(value)) continue;
      records.set(path, normalise(value, hasTime(value) ? (value.updated as number) : startedAt));
    }
  }

  function changed(): void {
    writeItem(storage, ANNOTATIONS_KEY, JSON.stringify(Object.fromEntries(records)));
    for (const listener of [...listeners]) listener();
  }

  function put(path: string, record: Omit<AnnotationRecord, 'updated'>): void {
    records.set(path, { ...record, updated: now() });
    changed();
  }

  const get = (path: string): AnnotationRecord => ({ ...(records.get(path) ?? emptyRecord()) });

  return {
    get,
    isMarked: (path) => records.get(path)?.marked ?? false,
    toggleMark(path, label) {
      const record = get(path);
      put(path, { ...record, marked: !record.marked, label });
      return !record.marked;
    },
    setNote(path, note, label) {
      put(path, { ...get(path), note, label });
    },
    marked() {
      const out: MarkedEntry[] = [];
      for (const [path, record] of records) {
        if (record.marked) out.push({ path, label: record.label || path });
      }
      return out;
    },
    markedChildren(prefix) {
      const depth = prefix === '' ? 1 : prefix.split('/').length + 1;
      const out: string[] = [];
      for (const [path, record] of records) {
        if (!record.marked || path.split('/').length !== depth) continue;
        if (prefix === '' || path.startsWith(`${prefix}/`)) out.push(path);
      }
      return out;
    },
    snapshot(at = now()) {
      const kept = [...records].filter(
        ([, r]) => r.marked || r.note !== '' || at - r.updated <= STALE_AFTER_MS,
      );
      return Object.fromEntries(kept.map(([path, r]) => [path, { ...r }]));
    },
    merge(incoming) {
      // A list is no map of paths, whatever its entries hold.
      if (!isPlainObject(incoming)) return false;
      let taken = false;
      for (const [path, value] of Object.entries(incoming)) {
        if (!isPlainObject(value) || !hasTime(value)) continue;
        const local = records.get(path);
        if (local && !((value.updated as number) > local.updated)) continue;
        records.set(path, normalise(value, value.updated as number));
        taken = true;
      }
      if (taken) changed();
      return taken;
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      listeners.clear();
    },
  };
}
