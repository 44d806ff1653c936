// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createAnnotationsStore, type AnnotationsStore } from '../../data/annotations';
import type { FetchLike } from '../../data/json';
import { createLastLocation, LOCATION_KEY, OLD_LOCATION_KEY, type LastLocation } from '../../data/location';
import {
  createSaveSync,
  EMAIL_FAILED_MESSAGE,
  NO_SERVER_MESSAGE,
  SAVE_ID_KEY,
  UNREACHABLE_MESSAGE,
  type SaveSync,
  type SyncState,
} from '../../data/sync';
import { SaveServer } from './save-server';
import { DAY_MS, fakeFetch, jsonResponse, memoryStorage, networkDown, textResponse, type MemoryStorage } from './support';

const CODE_A = 'aaaaaaaaaaaaaaaaaaaaaaaa';
const CODE_B = 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb';

interface Device {
  storage: MemoryStorage;
  store: AnnotationsStore;
  location: LastLocation;
  sync: SaveSync;
  states: SyncState[];
}

const created: SaveSync[] = [];

function device(options: { server?: string | null; fetch?: FetchLike; storage?: MemoryStorage } = {}): Device {
  const storage = options.storage ?? memoryStorage({ [SAVE_ID_KEY]: CODE_A });
  const store = createAnnotationsStore({ storage });
  const location = createLastLocation({ storage });
  const sync = createSaveSync({
    server: options.server === undefined ? 'https://saves.test' : options.server,
    store,
    location,
    storage,
    fetch: options.fetch ?? networkDown,
  });
  created.push(sync);
  const states: SyncState[] = [];
  sync.onState((state) => states.push(state));
  return { storage, store, location, sync, states };
}

function setAddress(path: string): void {
  window.history.replaceState(null, '', path);
}

function pushes(fetch: { calls: { init: RequestInit }[] }): number {
  return fetch.calls.filter((call) => call.init.method === 'POST').length;
}

beforeEach(() => {
  setAddress('/index.html');
});

afterEach(() => {
  while (created.length > 0) created.pop()?.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('save id', () => {
  it('makes a 32-character id from the platform random source when none is stored, even without a server', () => {
    const random = vi.spyOn(crypto, 'getRandomValues');
    const { sync, storage } = device({ server: null, storage: memoryStorage() });
    expect(random).toHaveBeenCalledTimes(1);
    expect(sync.code).toMatch(/^[A-Za-z0-9_-]{32}$/);
    expect(storage.data.get(SAVE_ID_KEY)).toBe(sync.code);
    expect(sync.state).toBe('local');
    expect(sync.enabled).toBe(false);
  });

  it.each([
    ['too short', 'abc'],
    ['a character outside the alphabet', `${'a'.repeat(30)}+`],
    ['too long', 'a'.repeat(65)],
  ])('replaces a stored id that is %s', (_, stored) => {
    const { sync } = device({ storage: memoryStorage({ [SAVE_ID_KEY]: stored }) });
    expect(sync.code).not.toBe(stored);
    expect(sync.code).toHaveLength(32);
  });

  it('keeps a valid stored id of 64 characters', () => {
    const stored = `${'a'.repeat(60)}_-Z9`;
    expect(device({ storage: memoryStorage({ [SAVE_ID_KEY]: stored }) }).sync.code).toBe(stored);
  });

  it('builds the link from the address without its fragment', () => {
    setAddress('/index.html?backend=https%3A%2F%2Fsaves.test#auron_system');
    expect(device().sync.link).toBe(`http://localhost:3000/index.html?backend=https%3A%2F%2Fsaves.test&save=${CODE_A}`);
  });
});

describe('start and the save link parameter', () => {
  it.each([
    ['a valid other code is taken', `/index.html?backend=x&save=${CODE_B}&b=1#kell/ysbel`, CODE_B, '/index.html?backend=x&b=1#kell/ysbel'],
    ['an invalid code is ignored', '/index.html?save=not-a-code#kell', CODE_A, '/index.html#kell'],
    ['the current code stays', `/index.html?save=${CODE_A}`, CODE_A, '/index.html'],
    ['an empty parameter stays in the address', '/index.html?save=&b=1', CODE_A, '/index.html?save=&b=1'],
  ])('%s', async (_, address, code, after) => {
    setAddress(address);
    const historyLength = window.history.length;
    const { sync, storage } = device({ server: null });
    await sync.start();
    expect(sync.code).toBe(code);
    expect(storage.data.get(SAVE_ID_KEY)).toBe(code);
    const { pathname, search, hash } = window.location;
    expect(pathname + search + hash).toBe(after);
    expect(window.history.length).toBe(historyLength);
  });

  it('without a server stays local and never requests anything', async () => {
    vi.useFakeTimers();
    const fetch = fakeFetch(() => jsonResponse({}));
    const { sync, store } = device({ server: null, fetch });
    await sync.start();
    store.toggleMark('kell', 'Kell');
    sync.touch();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(fetch.calls).toEqual([]);
    expect(sync.state).toBe('local');
    expect(await sync.pull()).toBe(false);
  });

  it('waits at most 2.5 s for the first pull, which goes on and is merged later', async () => {
    vi.useFakeTimers();
    const server = new SaveServer();
    server.write(CODE_A, { annotations: { kell: { marked: true, label: 'Kell', updated: 5 } }, location: { hash: 'kell', updated: 5 } });
    let release: () => void = () => {};
    const slow = server.fetch();
    const fetch = fakeFetch(async (url, init) => {
      if (init.method !== 'POST') await new Promise<void>((resolve) => (release = resolve));
      return slow(url, init);
    });
    const { sync, store } = device({ fetch });
    let started = false;
    void sync.start().then(() => (started = true));
    await vi.advanceTimersByTimeAsync(2499);
    expect(started).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(started).toBe(true);
    expect(sync.state).toBe('syncing');
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.isMarked('kell')).toBe(true);
    expect(sync.state).toBe('synced');
  });

  it('ends as soon as a quick first pull is done and pushes 1.2 s later', async () => {
    vi.useFakeTimers();
    const server = new SaveServer();
    const fetch = server.fetch();
    const { sync } = device({ fetch });
    await sync.start();
    expect(fetch.calls.map((c) => c.init.method ?? 'GET')).toEqual(['GET']);
    expect(fetch.calls[0]?.init.cache).toBe('no-store');
    expect(fetch.calls[0]?.url).toBe(`https://saves.test/api/saves.php?id=${CODE_A}`);
    await vi.advanceTimersByTimeAsync(1199);
    expect(pushes(fetch)).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushes(fetch)).toBe(1);
    expect(server.saves.has(CODE_A)).toBe(true);
  });
});

describe('pushing', () => {
  it('sends one push 1.2 s after the last of several quick changes, marked to survive the page closing', async () => {
    vi.useFakeTimers();
    const now = Date.now();
    const storage = memoryStorage({
      [SAVE_ID_KEY]: CODE_A,
      'vesko.annotations.v1': JSON.stringify({ old: { marked: false, note: '', label: '', updated: now - 31 * DAY_MS } }),
    });
    const server = new SaveServer();
    const fetch = server.fetch();
    const { sync, store, location } = device({ fetch, storage });
    await sync.start();
    await vi.advanceTimersByTimeAsync(1200);
    fetch.calls.length = 0;

    store.toggleMark('kell', 'Kell');
    await vi.advanceTimersByTimeAsync(1000);
    store.setNote('kell', 'depot', 'Kell');
    location.save('kell');
    sync.touch();
    await vi.advanceTimersByTimeAsync(1199);
    expect(fetch.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetch.calls).toHaveLength(1);

    const call = fetch.calls[0]!;
    expect(call.init).toMatchObject({ method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' } });
    const payload = JSON.parse(String(call.init.body));
    expect(payload).toEqual({
      v: 1,
      annotations: { kell: { marked: true, note: 'depot', label: 'Kell', updated: expect.any(Number) } },
      location: { hash: 'kell', updated: expect.any(Number) },
    });
    expect(sync.state).toBe('synced');
  });

  it('sends a save too large for keepalive as an ordinary request', async () => {
    const fetch = new SaveServer().fetch();
    const { sync, store } = device({ fetch });
    for (let i = 0; i < 400; i++) store.setNote(`p${i}`, 'n'.repeat(200), `P${i}`);
    expect(await sync.push()).toBe(true);
    expect(fetch.calls[0]?.init.keepalive).toBe(false);
  });

  it('retries a failed push after 60 s, and a change meanwhile pushes 1.2 s after it instead', async () => {
    vi.useFakeTimers();
    const server = new SaveServer();
    server.failWith = 503;
    const fetch = server.fetch();
    const { sync, store, states } = device({ fetch });
    await sync.start();
    expect(sync.state).toBe('offline');
    await vi.advanceTimersByTimeAsync(1200);
    expect(pushes(fetch)).toBe(1);
    expect(states).toEqual(['offline', 'syncing', 'offline']);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(pushes(fetch)).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(pushes(fetch)).toBe(2);

    // The second failure set a fresh 60 s retry; a mark replaces it.
    await vi.advanceTimersByTimeAsync(10_000);
    server.failWith = null;
    store.toggleMark('kell', 'Kell');
    await vi.advanceTimersByTimeAsync(1200);
    expect(pushes(fetch)).toBe(3);
    expect(sync.state).toBe('synced');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(pushes(fetch)).toBe(3);
  });

  it('treats a network failure like a failure status', async () => {
    const { sync } = device({ fetch: networkDown });
    expect(await sync.push()).toBe(false);
    expect(sync.state).toBe('offline');
  });

  it('sends a waiting push at once when the page is hidden', async () => {
    vi.useFakeTimers();
    const fetch = new SaveServer().fetch();
    const { sync, store } = device({ fetch });
    await sync.start();
    await vi.advanceTimersByTimeAsync(1200);
    const before = pushes(fetch);
    store.toggleMark('kell', 'Kell');
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(pushes(fetch)).toBe(before + 1);
    visibility.mockRestore();
  });
});

describe('pulling', () => {
  it('merges the server save and tells whether anything changed', async () => {
    const server = new SaveServer();
    server.write(CODE_A, { annotations: { kell: { marked: true, note: 'n', label: 'Kell', updated: 10 } }, location: { hash: 'kell', updated: 10 } });
    const { sync, store, location, states } = device({ fetch: server.fetch() });
    expect(await sync.pull()).toBe(true);
    expect(store.get('kell')).toEqual({ marked: true, note: 'n', label: 'Kell', updated: 10 });
    expect(location.load()).toBe('kell');
    expect(await sync.pull()).toBe(false);
    expect(states).toEqual(['synced', 'syncing', 'synced']);
  });

  it.each([
    ['a failure status', () => jsonResponse({ error: 'x' }, 500)],
    ['a body that is no JSON', () => textResponse('<html>')],
  ])('goes offline on %s', async (_, answer) => {
    const { sync } = device({ fetch: fakeFetch(answer) });
    expect(await sync.pull()).toBe(false);
    expect(sync.state).toBe('offline');
  });

  it('is synced but changes nothing when the server has no save', async () => {
    const { sync } = device({ fetch: new SaveServer().fetch() });
    expect(await sync.pull()).toBe(false);
    expect(sync.state).toBe('synced');
  });

  it('pulls when the page becomes visible again', async () => {
    const fetch = new SaveServer().fetch();
    const { sync } = device({ fetch });
    await sync.start();
    const before = fetch.calls.length;
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(fetch.calls.length).toBe(before + 1);
    expect(fetch.calls.at(-1)?.init.method ?? 'GET').toBe('GET');
  });

  it('restores the older last-location key until a newer server location arrives', async () => {
    const server = new SaveServer();
    server.write(CODE_A, { annotations: {}, location: { hash: 'auron_system', updated: 2 } });
    const storage = memoryStorage({ [SAVE_ID_KEY]: CODE_A, [OLD_LOCATION_KEY]: 'kell' });
    const { sync, location } = device({ fetch: server.fetch(), storage });
    expect(location.load()).toBe('kell');
    await sync.start();
    expect(location.load()).toBe('auron_system');
    expect(JSON.parse(storage.data.get(LOCATION_KEY) ?? '')).toEqual({ hash: 'auron_system', updated: 2 });
  });

  it('drops an answer for a save that was switched while it was on its way', async () => {
    const server = new SaveServer();
    server.write(CODE_A, { annotations: { old_save: { marked: true, updated: 5 } }, location: { hash: '', updated: 0 } });
    const direct = server.fetch();
    let release: () => void = () => {};
    const fetch = fakeFetch(async (url, init) => {
      if (url.includes(CODE_A)) await new Promise<void>((resolve) => (release = resolve));
      return direct(url, init);
    });
    const { sync, store } = device({ fetch });
    const stale = sync.pull();
    expect(await sync.adopt(CODE_B)).toBe(true);
    release();
    expect(await stale).toBe(false);
    expect(store.isMarked('old_save')).toBe(false);
  });

  it('loses nothing when a change lands while a pull with an older copy is on its way', async () => {
    vi.useFakeTimers();
    const server = new SaveServer();
    server.write(CODE_A, { annotations: { kell: { marked: true, note: 'server', updated: 1 } }, location: { hash: '', updated: 0 } });
    const direct = server.fetch();
    let releasePull: () => void = () => {};
    const fetch = fakeFetch(async (url, init) => {
      if (init.method !== 'POST') await new Promise<void>((resolve) => (releasePull = resolve));
      return direct(url, init);
    });
    const { sync, store } = device({ fetch });
    void sync.start();
    await vi.advanceTimersByTimeAsync(0);
    store.setNote('kell', 'mine, newer', 'Kell');
    // The debounced push runs while the pull is still out.
    await vi.advanceTimersByTimeAsync(1200);
    releasePull();
    await vi.advanceTimersByTimeAsync(2500);
    expect(store.get('kell').note).toBe('mine, newer');
    expect(server.saves.get(CODE_A)?.annotations.kell).toMatchObject({ note: 'mine, newer' });
  });

  it('stays syncing while overlapping requests run and then tells how the last one went', async () => {
    const server = new SaveServer();
    const direct = server.fetch();
    let releasePull: () => void = () => {};
    const fetch = fakeFetch(async (url, init) => {
      if (init.method !== 'POST') await new Promise<void>((resolve) => (releasePull = resolve));
      else server.failWith = 503;
      const answer = await direct(url, init);
      server.failWith = null;
      return answer;
    });
    const { sync } = device({ fetch });
    const pull = sync.pull();
    expect(await sync.push()).toBe(false);
    expect(sync.state).toBe('syncing');
    releasePull();
    await pull;
    expect(sync.state).toBe('synced');
  });
});

describe('two devices with one save code', () => {
  it('end with both records after pushes and pulls; on equal times each keeps its own', async () => {
    const server = new SaveServer();
    const a = device({ fetch: server.fetch() });
    const b = device({ fetch: server.fetch() });
    a.store.toggleMark('kell', 'Kell');
    b.store.setNote('auron_system/ysbel', 'ambush', 'Auron › Ysbel');
    const shared = { marked: true, note: 'same time', label: '', updated: 1000 };
    a.store.merge({ tie: { ...shared, note: 'from a' } });
    b.store.merge({ tie: { ...shared, note: 'from b' } });
    a.store.merge({ newer: { marked: false, note: 'a', updated: 2000 } });
    b.store.merge({ newer: { marked: false, note: 'b', updated: 3000 } });

    await Promise.all([a.sync.push(), b.sync.push()]);
    await Promise.all([a.sync.pull(), b.sync.pull()]);

    for (const { store } of [a, b]) {
      expect(store.isMarked('kell')).toBe(true);
      expect(store.get('auron_system/ysbel').note).toBe('ambush');
      expect(store.get('newer').note).toBe('b');
    }
    expect(a.store.get('tie').note).toBe('from a');
    expect(b.store.get('tie').note).toBe('from b');
  });
});

describe('emailLink', () => {
  const requests = (fetch: { calls: { url: string; init: RequestInit }[] }) =>
    fetch.calls.filter((c) => c.url.includes('email_save.php'));

  it('has nothing to send without a server', async () => {
    expect(await device({ server: null }).sync.emailLink('me@example.com')).toBe(NO_SERVER_MESSAGE);
  });

  it('pushes first and gives up when the server is unreachable', async () => {
    const fetch = fakeFetch(() => jsonResponse({}, 503));
    expect(await device({ fetch }).sync.emailLink('me@example.com')).toBe(UNREACHABLE_MESSAGE);
    expect(requests(fetch)).toEqual([]);
  });

  it.each([
    ['success', () => jsonResponse({ ok: true }), null],
    ['a failure with the server’s message', () => jsonResponse({ error: 'Too many emails' }, 429), 'Too many emails'],
    ['a failure without a message', () => textResponse('oops', 500), EMAIL_FAILED_MESSAGE],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), UNREACHABLE_MESSAGE],
  ])('reports %s', async (_, emailAnswer, expected) => {
    const fetch = fakeFetch((url) => (url.includes('email_save.php') ? emailAnswer() : jsonResponse({})));
    const { sync } = device({ server: '', fetch });
    expect(await sync.emailLink('me@example.com')).toBe(expected);
    const [email] = requests(fetch);
    expect(email?.url).toBe('api/email_save.php');
    expect(email?.init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' } });
    expect(JSON.parse(String(email?.init.body))).toEqual({ id: CODE_A, email: 'me@example.com', website: '' });
  });
});

describe('adopt', () => {
  it.each([['short'], ['  '], ['bad code with blanks in the middle']])('refuses %j and changes nothing', async (code) => {
    const { sync, states } = device();
    expect(await sync.adopt(code)).toBe(false);
    expect(sync.code).toBe(CODE_A);
    expect(states).toEqual([]);
  });

  it('switches the id, merges the other save into this device and writes the result back', async () => {
    vi.useFakeTimers();
    const server = new SaveServer();
    server.write(CODE_B, { annotations: { kell: { marked: true, label: 'Kell', updated: 10 } }, location: { hash: '', updated: 0 } });
    const fetch = server.fetch();
    const { sync, store, storage, states } = device({ fetch });
    store.toggleMark('auron_system', 'Auron');
    expect(await sync.adopt(`  ${CODE_B} `)).toBe(true);
    expect(sync.code).toBe(CODE_B);
    expect(storage.data.get(SAVE_ID_KEY)).toBe(CODE_B);
    expect(states[0]).toBe('syncing');
    expect(store.isMarked('kell')).toBe(true);
    expect(store.isMarked('auron_system')).toBe(true);
    await vi.advanceTimersByTimeAsync(1200);
    expect(Object.keys(server.saves.get(CODE_B)?.annotations ?? {}).sort()).toEqual(['auron_system', 'kell']);
    expect(server.saves.has(CODE_A)).toBe(false);
  });
});

describe('backups', () => {
  it('exports the payload as two-space JSON without stale records', () => {
    const now = Date.now();
    const storage = memoryStorage({
      [SAVE_ID_KEY]: CODE_A,
      'vesko.annotations.v1': JSON.stringify({
        fresh: { marked: false, note: '', label: '', updated: now - 29 * DAY_MS },
        stale: { marked: false, note: '', label: '', updated: now - 31 * DAY_MS },
      }),
      [LOCATION_KEY]: '{"hash":"kell","updated":3}',
    });
    const text = device({ storage, server: null }).sync.exportBackup();
    expect(JSON.parse(text)).toEqual({
      v: 1,
      annotations: { fresh: { marked: false, note: '', label: '', updated: now - 29 * DAY_MS } },
      location: { hash: 'kell', updated: 3 },
    });
    expect(text.split('\n')[1]).toBe('  "v": 1,');
  });

  it.each([
    ['text that is no JSON', 'nope', false],
    ['a version other than 1', '{"v":2,"annotations":{}}', false],
    ['no annotations', '{"v":1}', false],
    ['annotations as text', '{"v":1,"annotations":"x"}', false],
    ['annotations as a number', '{"v":1,"annotations":3}', false],
    ['annotations as a boolean', '{"v":1,"annotations":true}', false],
    ['a JSON value that is no object', '[1]', false],
    ['null annotations', '{"v":1,"annotations":null}', true],
    ['a list of annotations', '{"v":1,"annotations":[]}', true],
  ])('import of %s gives %s and changes nothing', (_, text, accepted) => {
    const { sync, store } = device({ server: null });
    store.toggleMark('kell', 'Kell');
    const before = store.snapshot();
    expect(sync.importBackup(text)).toBe(accepted);
    expect(store.snapshot()).toEqual(before);
  });

  it('accepts a backup whose records are all older and keeps the local ones', () => {
    const { sync, store } = device({ server: null });
    store.setNote('kell', 'mine', 'Kell');
    const backup = JSON.stringify({ v: 1, annotations: { kell: { marked: true, note: 'old', updated: 1 } } });
    expect(sync.importBackup(backup)).toBe(true);
    expect(store.get('kell')).toMatchObject({ note: 'mine', marked: false });
  });

  it('merges a newer backup, location included, and schedules a push', async () => {
    vi.useFakeTimers();
    const fetch = new SaveServer().fetch();
    const { sync, store, location } = device({ fetch });
    const backup = JSON.stringify({
      v: 1,
      annotations: { kell: { marked: true, note: 'n', label: 'Kell', updated: 9 } },
      location: { hash: 'kell', updated: 9 },
    });
    expect(sync.importBackup(backup)).toBe(true);
    expect(store.get('kell')).toEqual({ marked: true, note: 'n', label: 'Kell', updated: 9 });
    expect(location.load()).toBe('kell');
    await vi.advanceTimersByTimeAsync(1200);
    expect(pushes(fetch)).toBe(1);
  });

  it('round-trips through export and import on another device', () => {
    const a = device({ server: null });
    a.store.toggleMark('kell', 'Kell');
    a.store.setNote('kell/ysbel', 'note', 'Kell › Ysbel');
    const b = device({ server: null, storage: memoryStorage() });
    expect(b.sync.importBackup(a.sync.exportBackup())).toBe(true);
    expect(b.store.snapshot()).toEqual(a.store.snapshot());
  });
});
