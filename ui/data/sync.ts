// Keeps the annotations and the last location on a remote server under a
// save id, so that any device with the save code sees the same marks. The
// server and this client both merge record by record, newest `updated`
// winning, so pulls and pushes may overlap or arrive in any order.
import type { AnnotationRecord, AnnotationsStore } from './annotations';
import { apiUrl, globalFetch, isPlainObject, type FetchLike } from './json';
import type { LastLocation, LocationRecord } from './location';
import { isValidSaveId, newSaveId } from './save-id';
import { defaultStorage, readItem, writeItem, type StorageLike } from './storage';
import { EMAIL_FAILED_MESSAGE, NO_SERVER_MESSAGE, UNREACHABLE_MESSAGE, type SyncState } from './sync-texts';

export * from './sync-texts';

export const SAVE_ID_KEY = 'vesko.saveId.v1';
export const PUSH_DELAY_MS = 1200;
export const RETRY_DELAY_MS = 60_000;
export const FIRST_PULL_WAIT_MS = 2500;
// Browsers refuse keepalive bodies beyond 64 KiB in flight; larger saves go
// as ordinary requests.
const KEEPALIVE_LIMIT = 60_000;

export interface SavePayload {
  v: 1;
  annotations: Record<string, AnnotationRecord>;
  location: LocationRecord;
}

export interface SaveSync {
  /** A server base is set. */
  readonly enabled: boolean;
  /** The save id. */
  readonly code: string;
  /** This page's address without fragment and with `save` set to the id. */
  readonly link: string;
  readonly state: SyncState;
  onState(listener: (state: SyncState) => void): () => void;
  start(waitMs?: number): Promise<void>;
  touch(): void;
  pull(): Promise<boolean>;
  /** Gives whether the server took the payload. */
  push(): Promise<boolean>;
  /** Null on success, else the message to show. */
  emailLink(address: string): Promise<string | null>;
  adopt(code: string): Promise<boolean>;
  exportBackup(): string;
  importBackup(text: string): boolean;
  dispose(): void;
}

export interface SaveSyncOptions {
  /** Server base address; null inside the host and without a backend. */
  server: string | null;
  store: AnnotationsStore;
  location: LastLocation;
  storage?: StorageLike | null;
  fetch?: FetchLike;
  /** The page whose address and visibility the sync follows. */
  window?: Window;
}

function queryName(part: string): string {
  const name = part.split('=')[0] ?? '';
  try {
    return decodeURIComponent(name.replace(/\+/g, ' '));
  } catch {
    return name;
  }
}

/** The address without its `save` parameters, other parts kept as written. */
function withoutSaveParameter(url: URL): string {
  const kept = url.search
    .slice(1)
    .split('&')
    .filter((part) => part !== '' && queryName(part) !== 'save');
  return `${url.pathname}${kept.length > 0 ? `?${kept.join('&')}` : ''}${url.hash}`;
}

export function createSaveSync(options: SaveSyncOptions): SaveSync {
  const { server, store, location } = options;
  const storage = options.storage === undefined ? defaultStorage() : options.storage;
  const fetchImpl = options.fetch ?? globalFetch;
  const page: Window | undefined = options.window ?? (typeof window === 'undefined' ? undefined : window);

  let state: SyncState = server !== null ? 'syncing' : 'local';
  const stateListeners = new Set<(state: SyncState) => void>();
  let active = 0;
  let pushTimer: ReturnType<typeof setTimeout> | null = null;
  let started = false;
  let unsubscribe: (() => void) | null = null;

  let id = readItem(storage, SAVE_ID_KEY) ?? '';
  if (!isValidSaveId(id)) {
    id = newSaveId();
    writeItem(storage, SAVE_ID_KEY, id);
  }

  function takeId(next: string): void {
    id = next;
    writeItem(storage, SAVE_ID_KEY, next);
  }

  function notify(): void {
    for (const listener of [...stateListeners]) listener(state);
  }

  function setState(next: SyncState): void {
    if (next === state) return;
    state = next;
    notify();
  }

  // With overlapping requests the state stays `syncing` until the last one
  // ends, and then tells how that one went.
  function begin(): void {
    active += 1;
    setState('syncing');
  }

  function end(ok: boolean): void {
    active -= 1;
    if (active === 0) setState(ok ? 'synced' : 'offline');
  }

  function setPushTimer(delay: number): void {
    if (pushTimer !== null) clearTimeout(pushTimer);
    pushTimer = setTimeout(() => {
      pushTimer = null;
      void push();
    }, delay);
  }

  function schedulePush(): void {
    if (server !== null) setPushTimer(PUSH_DELAY_MS);
  }

  const saveUrl = (saveId: string) => apiUrl(server ?? '', 'saves.php', { id: saveId });

  function payload(): SavePayload {
    return { v: 1, annotations: store.snapshot(), location: location.snapshot() };
  }

  function mergePayload(data: Record<string, unknown>): boolean {
    const annotations = store.merge(data.annotations);
    const moved = location.merge(data.location);
    return annotations || moved;
  }

  async function pull(): Promise<boolean> {
    if (server === null) return false;
    const askedFor = id;
    begin();
    let answer: unknown;
    try {
      const response = await fetchImpl(saveUrl(askedFor), { cache: 'no-store' });
      if (!response.ok) throw new Error(response.statusText);
      answer = JSON.parse(await response.text());
    } catch {
      end(false);
      return false;
    }
    end(true);
    // The save was switched while this answer was on its way: it belongs
    // to the old save and must not be merged into the new one.
    if (askedFor !== id) return false;
    if (!isPlainObject(answer) || !isPlainObject(answer.data)) return false;
    return mergePayload(answer.data);
  }

  async function push(): Promise<boolean> {
    if (server === null) return false;
    // This push carries every change so far; a pending timer has nothing left to do.
    if (pushTimer !== null) {
      clearTimeout(pushTimer);
      pushTimer = null;
    }
    begin();
    const body = JSON.stringify(payload());
    let ok = false;
    try {
      const response = await fetchImpl(saveUrl(id), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        keepalive: new TextEncoder().encode(body).length <= KEEPALIVE_LIMIT,
      });
      ok = response.ok;
    } catch {
      ok = false;
    }
    if (!ok) setPushTimer(RETRY_DELAY_MS);
    end(ok);
    return ok;
  }

  function onVisibility(): void {
    const doc = page?.document;
    if (!doc) return;
    if (doc.visibilityState === 'visible') {
      void pull();
    } else if (pushTimer !== null) {
      // The page may be closing: send what is waiting now rather than never.
      void push();
    }
  }

  function adoptLinkParameter(): void {
    if (!page) return;
    let url: URL;
    try {
      url = new URL(page.location.href);
    } catch {
      return;
    }
    const code = url.searchParams.get('save');
    if (!code) return;
    if (isValidSaveId(code) && code !== id) takeId(code);
    page.history.replaceState(page.history.state, '', withoutSaveParameter(url));
  }

  async function emailLink(address: string): Promise<string | null> {
    if (server === null) return NO_SERVER_MESSAGE;
    if (!(await push())) return UNREACHABLE_MESSAGE;
    let response: Response;
    try {
      response = await fetchImpl(apiUrl(server, 'email_save.php'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ id, email: address, website: '' }),
      });
    } catch {
      return UNREACHABLE_MESSAGE;
    }
    if (response.ok) return null;
    try {
      const body = JSON.parse(await response.text()) as unknown;
      if (isPlainObject(body) && typeof body.error === 'string' && body.error !== '') return body.error;
    } catch {
      // no message of the server's own
    }
    return EMAIL_FAILED_MESSAGE;
  }

  return {
    enabled: server !== null,
    get code() {
      return id;
    },
    get link() {
      if (!page) return `?save=${id}`;
      const url = new URL(page.location.href);
      url.hash = '';
      url.searchParams.set('save', id);
      return url.href;
    },
    get state() {
      return state;
    },
    onState(listener) {
      stateListeners.add(listener);
      return () => stateListeners.delete(listener);
    },
    async start(waitMs = FIRST_PULL_WAIT_MS) {
      if (started) return;
      started = true;
      adoptLinkParameter();
      unsubscribe = store.onChange(schedulePush);
      if (server === null) return;
      page?.document.addEventListener('visibilitychange', onVisibility);
      let waitTimer: ReturnType<typeof setTimeout> | undefined;
      const limit = new Promise<void>((resolve) => {
        waitTimer = setTimeout(resolve, waitMs);
      });
      await Promise.race([pull(), limit]);
      clearTimeout(waitTimer);
      schedulePush();
    },
    touch: schedulePush,
    pull,
    push,
    emailLink,
    async adopt(code) {
      const next = code.trim();
      if (!isValidSaveId(next)) return false;
      takeId(next);
      notify();
      await pull();
      schedulePush();
      return true;
    },
    exportBackup: () => JSON.stringify(payload(), null, 2),
    importBackup(text) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(text);
      } catch {
        return false;
      }
      if (!isPlainObject(parsed) || parsed.v !== 1) return false;
      const annotations = parsed.annotations;
      if (annotations === undefined || ['string', 'number', 'boolean'].includes(typeof annotations)) return false;
      mergePayload(parsed);
      schedulePush();
      return true;
    },
    dispose() {
      if (pushTimer !== null) clearTimeout(pushTimer);
      pushTimer = null;
      unsubscribe?.();
      unsubscribe = null;
      page?.document.removeEventListener('visibilitychange', onVisibility);
      stateListeners.clear();
    },
  };
}
