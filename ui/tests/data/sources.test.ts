// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listSlugs, planetSlugs, systemSlugs } from '../../data/slugs';
import { backendUrl, chooseConfigSource, remoteServerSource, staticBundleSource } from '../../data/sources';
import { fakeFetch, jsonResponse, textResponse, type FakeFetch } from './support';

const BRIDGE = '__VESKO_BRIDGE__';

function stubFetch(answer: Parameters<typeof fakeFetch>[0] = () => jsonResponse({})): FakeFetch {
  const fetch = fakeFetch(answer);
  vi.stubGlobal('fetch', fetch);
  return fetch;
}

/** Loads the host module afresh, as a page does, with or without the bridge. */
async function loadHostModules(bridge: { invoke: (...args: unknown[]) => Promise<unknown> } | null) {
  vi.resetModules();
  if (bridge) vi.stubGlobal(BRIDGE, bridge);
  return {
    host: await import('../../data/host'),
    sources: await import('../../data/sources'),
    backend: await import('../../data/host-backend'),
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.head.replaceChildren();
});

describe('slug listing', () => {
  const files = [
    'galaxy.json',
    'systems/readme.json',
    'systems/x/map.png',
    'systems/b/system.json',
    'systems/b/planets/p2/map.png',
    'systems/b/planets/p1/planet.json',
    'systems/b/planets/p1/station.png',
    'systems/b/planets/notes.json',
    'systems/B/system.json',
  ];

  it.each([
    ['systems/', ['B', 'b', 'x']],
    ['systems/b/planets/', ['p1', 'p2']],
    ['systems/x/planets/', []],
    ['biomes/', []],
  ])('below %s', (prefix, expected) => {
    expect(listSlugs(files, prefix)).toEqual(expected);
  });

  it('names systems and planets through the folder helpers', () => {
    expect(systemSlugs(['systems/x/map.png'])).toEqual(['x']);
    expect(systemSlugs(['systems/readme.json'])).toEqual([]);
    expect(planetSlugs(files, 'b')).toEqual(['p1', 'p2']);
  });

  it('sorts by UTF-16 code units', () => {
    const names = ['é', 'z', '😀', 'ﬀ', 'Z'];
    expect(listSlugs(names.map((n) => `systems/${n}/system.json`), 'systems/')).toEqual(['Z', 'z', 'é', '😀', 'ﬀ']);
  });
});

describe('source choice', () => {
  function setMeta(content: string | null): void {
    if (content === null) return;
    const meta = document.createElement('meta');
    meta.name = 'vesko-backend';
    meta.content = content;
    document.head.append(meta);
  }

  it.each([
    ['no query and an empty meta element', '', '', null, 'config/manifest.json'],
    ['no query and no meta element', '', null, null, 'config/manifest.json'],
    ['the query parameter', '?backend=https%3A%2F%2Fmaps.test%2Fv', '', 'https://maps.test/v', 'https://maps.test/v/api/config.php'],
    ['the meta element', '', 'https://meta.test', 'https://meta.test', 'https://meta.test/api/config.php'],
    ['an empty query parameter, then the meta element', '?backend=', 'https://meta.test', 'https://meta.test', 'https://meta.test/api/config.php'],
    ['the query parameter before the meta element', '?backend=https://q.test', 'https://meta.test', 'https://q.test', 'https://q.test/api/config.php'],
  ])('outside the host with %s', async (_, search, meta, server, listUrl) => {
    setMeta(meta);
    const fetch = stubFetch();
    const page = { search, document };
    expect(backendUrl(page)).toBe(server);
    await chooseConfigSource(page, false).listFiles();
    expect(fetch.calls.map((c) => c.url)).toEqual([listUrl]);
  });

  it('inside the host reads through the host even with a backend parameter', async () => {
    const bridge = { invoke: vi.fn(async () => ['galaxy.json', 'systems/a/system.json']) };
    const fetch = stubFetch(() => jsonResponse({ name: 'G' }));
    const { host, sources } = await loadHostModules(bridge);
    expect(host.insideHost).toBe(true);
    const source = sources.chooseConfigSource({ search: '?backend=https://remote.test', document });
    expect(await source.listFiles()).toEqual(['galaxy.json', 'systems/a/system.json']);
    expect(bridge.invoke).toHaveBeenCalledWith('config_list', {});
    expect(await source.readJson('galaxy.json')).toEqual({ name: 'G' });
    expect(fetch.calls).toEqual([{ url: 'veskoconfig://localhost/galaxy.json', init: { cache: 'no-store' } }]);
    expect(source.bundle).toBeUndefined();
  });

  it('outside the host finds no bridge', async () => {
    const { host } = await loadHostModules(null);
    expect(host.insideHost).toBe(false);
  });
});

describe('host config source and backend', () => {
  async function hostWith(result: (...args: unknown[]) => Promise<unknown>) {
    const bridge = { invoke: vi.fn(result) };
    const modules = await loadHostModules(bridge);
    return { bridge, ...modules };
  }

  it.each([
    ['a Windows web view', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'http://veskoconfig.localhost/systems/a b/map.png'],
    ['any other web view', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605', 'veskoconfig://localhost/systems/a b/map.png'],
  ])('addresses the config scheme on %s without encoding the path', async (_, agent, expected) => {
    const { host } = await loadHostModules(null);
    expect(host.configSchemeUrl('systems/a b/map.png', agent)).toBe(expected);
  });

  it.each([
    ['broken JSON', () => textResponse('{"name": ')],
    ['a failure status', () => textResponse('Not found', 404)],
    ['a network failure', () => Promise.reject(new TypeError('refused'))],
  ])('reads %s as null', async (_, answer) => {
    stubFetch(answer);
    const { backend, sources } = await hostWith(async () => []);
    expect(await sources.hostConfigSource().readJson('galaxy.json')).toBeNull();
    expect(await backend.createHostConfigBackend().readJson('galaxy.json')).toBeNull();
  });

  it('lists nothing when the host command fails', async () => {
    const { sources } = await hostWith(async () => Promise.reject('Could not list'));
    expect(await sources.hostConfigSource().listFiles()).toEqual([]);
  });

  it('writes JSON with a two-space indent and a final line feed', async () => {
    const { bridge, backend } = await hostWith(async () => null);
    await backend.createHostConfigBackend().writeJson('systems/a/system.json', { name: 'A' });
    expect(bridge.invoke).toHaveBeenCalledWith('config_write', {
      path: 'systems/a/system.json',
      contents: '{\n  "name": "A"\n}\n',
    });
  });

  it('uploads PNG bytes with the path in a header and returns width and height in the host’s order', async () => {
    const { bridge, backend } = await hostWith(async () => [640, 320]);
    const bytes = new Uint8Array([137, 80, 78, 71]);
    const size = await backend.createHostConfigBackend().uploadPng('systems/a/map.png', new Blob([bytes]));
    expect(size).toEqual({ width: 640, height: 320 });
    const [name, body, options] = bridge.invoke.mock.calls[0] as [string, Uint8Array, unknown];
    expect(name).toBe('config_write_png');
    expect([...body]).toEqual([...bytes]);
    expect(options).toEqual({ headers: { 'x-config-path': 'systems/a/map.png' } });
  });

  it('turns each change into its command and passes no headers where there are none', async () => {
    const { bridge, backend, host } = await hostWith(async () => ['b.json', 'a.json']);
    const api = backend.createHostConfigBackend();
    expect(await api.list()).toEqual(['b.json', 'a.json']);
    await api.deleteFolder('systems/a');
    await api.deleteFile('systems/a/x.png');
    await host.revealConfig();
    expect(bridge.invoke.mock.calls).toEqual([
      ['config_list', {}],
      ['config_delete_folder', { folder: 'systems/a' }],
      ['config_delete', { path: 'systems/a/x.png' }],
      ['config_reveal', {}],
    ]);
  });

  it('offers no team, locks or flags, and signs in nobody', async () => {
    const { backend } = await hostWith(async () => null);
    const api = backend.createHostConfigBackend();
    expect(await api.me()).toEqual({ id: 0, email: 'this computer', role: 'admin' });
    expect(await api.login('a', 'b')).toEqual({});
    expect(await api.logout()).toEqual({});
    expect(api.team).toBeUndefined();
    expect(api.lockedPlanets).toBeUndefined();
    expect(api.planetFlags).toBeUndefined();
  });

  it.each([
    [17, 'veskoconfig://localhost/systems/a/map.png?v=17'],
    ['', 'veskoconfig://localhost/systems/a/map.png'],
    [undefined, 'veskoconfig://localhost/systems/a/map.png'],
  ])('gives the asset address for version %j', async (version, expected) => {
    vi.stubGlobal('navigator', { userAgent: 'Linux' });
    const { backend } = await hostWith(async () => null);
    expect(backend.createHostConfigBackend().assetUrl('systems/a/map.png', version)).toBe(expected);
  });

  it.each([
    ['a text', 'Path is outside the editable config', 'Path is outside the editable config'],
    ['an error value', new Error('Missing or non-text argument: path'), 'Missing or non-text argument: path'],
    ['anything else', 42, '42'],
  ])('raises a failure given as %s with the host’s message', async (_, failure, message) => {
    const { backend } = await hostWith(async () => Promise.reject(failure));
    const write = backend.createHostConfigBackend().writeJson('nowhere/x.json', {});
    await expect(write).rejects.toThrow(new Error(message));
  });
});

describe('static bundle source', () => {
  it.each([
    ['a manifest', () => jsonResponse({ files: ['galaxy.json', 7, 'systems/a/system.json'] }), ['galaxy.json', 'systems/a/system.json']],
    ['a manifest without files', () => jsonResponse({}), []],
    ['no manifest', () => textResponse('missing', 404), []],
  ])('lists the files of %s', async (_, answer, expected) => {
    const fetch = fakeFetch(answer);
    expect(await staticBundleSource('config', fetch).listFiles()).toEqual(expected);
    expect(fetch.calls[0]?.url).toBe('config/manifest.json');
  });

  it('reads and addresses files below its base', async () => {
    const fetch = fakeFetch(() => jsonResponse({ a: 1 }));
    const source = staticBundleSource('data/config', fetch);
    expect(await source.readJson('systems/a/system.json')).toEqual({ a: 1 });
    expect(fetch.calls[0]).toEqual({ url: 'data/config/systems/a/system.json', init: {} });
    expect(source.assetUrl('systems/a/map.png')).toBe('data/config/systems/a/map.png');
    expect(source.bundle).toBeUndefined();
  });
});

describe('remote server source', () => {
  it('reads, addresses and lists through api/config.php with encoded paths', async () => {
    const fetch = fakeFetch((url) => jsonResponse(url.endsWith('config.php') ? { files: ['galaxy.json'] } : { ok: 1 }));
    const source = remoteServerSource('https://maps.test', fetch);
    expect(await source.listFiles()).toEqual(['galaxy.json']);
    expect(await source.readJson('systems/a&b/system.json')).toEqual({ ok: 1 });
    expect(fetch.calls.map((c) => c.url)).toEqual([
      'https://maps.test/api/config.php',
      'https://maps.test/api/config.php?path=systems%2Fa%26b%2Fsystem.json',
    ]);
    expect(fetch.calls.every((c) => c.init.credentials === undefined && c.init.cache === undefined)).toBe(true);
    expect(source.assetUrl('systems/a/map.png')).toBe('https://maps.test/api/config.php?path=systems%2Fa%2Fmap.png');
  });

  it.each([
    ['galaxy' as const, 'https://maps.test/api/config.php?bundle=galaxy', { files: ['g'], data: { g: 1 } }, { files: ['g'], data: { g: 1 } }],
    [{ system: 'a b' }, 'https://maps.test/api/config.php?bundle=system&slug=a%20b', { data: { g: 1 } }, { data: { g: 1 } }],
    ['galaxy' as const, 'https://maps.test/api/config.php?bundle=galaxy', { files: ['g'] }, null],
    ['galaxy' as const, 'https://maps.test/api/config.php?bundle=galaxy', { files: ['g'], data: null }, null],
  ])('bundle %j', async (request, url, answer, expected) => {
    const fetch = fakeFetch(() => jsonResponse(answer));
    expect(await remoteServerSource('https://maps.test', fetch).bundle?.(request)).toEqual(expected);
    expect(fetch.calls[0]?.url).toBe(url);
  });

  it('gives null for a bundle the server cannot send', async () => {
    const fetch = fakeFetch(() => jsonResponse({ error: 'x' }, 500));
    expect(await remoteServerSource('https://maps.test', fetch).bundle?.('galaxy')).toBeNull();
  });
});
