import { describe, expect, it } from 'vitest';
import { createRemoteClient, ServerError, type RemoteClient } from '../../data/remote-client';
import { fakeFetch, jsonResponse, textResponse } from './support';

function clientAnswering(answer: Parameters<typeof fakeFetch>[0], base = 'https://maps.test') {
  const fetch = fakeFetch(answer);
  return { fetch, client: createRemoteClient(base, fetch) };
}

describe('remote server client requests', () => {
  type Case = [string, (c: RemoteClient) => Promise<unknown>, string, string, unknown, boolean?];
  const cases: Case[] = [
    ['me', (c) => c.me(), 'GET', 'api/me.php', undefined],
    ['login', (c) => c.login('a@b.test', 'pw'), 'POST', 'api/login.php', { email: 'a@b.test', password: 'pw' }],
    ['logout', (c) => c.logout(), 'POST', 'api/logout.php', undefined],
    ['team.list', (c) => c.team.list(), 'GET', 'api/users.php', undefined, true],
    ['team.add', (c) => c.team.add('e@x.test', 'pw', 'editor'), 'POST', 'api/users.php', { email: 'e@x.test', password: 'pw', role: 'editor' }],
    ['team.setRole', (c) => c.team.setRole(3, 'admin'), 'PATCH', 'api/users.php', { id: 3, role: 'admin' }],
    ['team.setPassword', (c) => c.team.setPassword(3, 'pw2'), 'PATCH', 'api/users.php', { id: 3, password: 'pw2' }],
    ['team.remove', (c) => c.team.remove(3), 'DELETE', 'api/users.php?id=3', undefined],
    ['team.changePassword', (c) => c.team.changePassword('old', 'new'), 'POST', 'api/password.php', { current: 'old', new: 'new' }],
    ['list', (c) => c.list(), 'GET', 'api/config.php', undefined],
    ['readJson', (c) => c.readJson('systems/a/system.json'), 'GET', 'api/config.php?path=systems%2Fa%2Fsystem.json', undefined, true],
    ['deleteFolder', (c) => c.deleteFolder('systems/a'), 'DELETE', 'api/config.php?folder=systems%2Fa', undefined],
    ['deleteFile', (c) => c.deleteFile('systems/a/x.png'), 'DELETE', 'api/config.php?path=systems%2Fa%2Fx.png', undefined],
    ['lockedPlanets', (c) => c.lockedPlanets(), 'GET', 'api/config.php?bundle=galaxy', undefined, true],
    ['planetFlags', (c) => c.planetFlags(), 'GET', 'api/config.php?bundle=galaxy', undefined, true],
  ];

  it.each(cases)('%s', async (_, run, method, address, body, noStore = false) => {
    const { fetch, client } = clientAnswering(() => jsonResponse({}));
    await run(client);
    expect(fetch.calls).toHaveLength(1);
    const [call] = fetch.calls;
    expect(call?.url).toBe(`https://maps.test/${address}`);
    expect(call?.init.method).toBe(method);
    expect(call?.init.credentials).toBe('include');
    expect(call?.init.cache).toBe(noStore ? 'no-store' : undefined);
    // JSON bodies go without a content type, so the browser labels them plain text.
    expect(call?.init.headers).toBeUndefined();
    expect(call?.init.body === undefined ? undefined : JSON.parse(String(call.init.body))).toEqual(body);
  });

  it('writes JSON as two-space text with a final line feed', async () => {
    const { fetch, client } = clientAnswering(() => jsonResponse({}));
    await client.writeJson('systems/a/system.json', { name: 'A', stars: [1] });
    expect(fetch.calls[0]?.url).toBe('https://maps.test/api/config.php?path=systems%2Fa%2Fsystem.json');
    expect(fetch.calls[0]?.init).toMatchObject({ method: 'POST', credentials: 'include' });
    expect(fetch.calls[0]?.init.body).toBe('{\n  "name": "A",\n  "stars": [\n    1\n  ]\n}\n');
  });

  it('uploads PNG bytes labelled image/png', async () => {
    const { fetch, client } = clientAnswering(() => jsonResponse({ anything: true }));
    expect(await client.uploadPng('systems/a/map.png', new Uint8Array([137, 80]).buffer)).toBeUndefined();
    const call = fetch.calls[0];
    expect(call?.url).toBe('https://maps.test/api/upload.php?path=systems%2Fa%2Fmap.png');
    expect(call?.init).toMatchObject({ method: 'POST', credentials: 'include', headers: { 'Content-Type': 'image/png' } });
    expect([...(call?.init.body as Uint8Array)]).toEqual([137, 80]);
  });

  it('addresses requests relative to the page when the server base is empty', async () => {
    const { fetch, client } = clientAnswering(() => jsonResponse({ user: { id: 1, email: 'e', role: 'editor' } }), '');
    expect(await client.me()).toEqual({ id: 1, email: 'e', role: 'editor' });
    expect(fetch.calls[0]?.url).toBe('api/me.php');
  });

  it.each([
    [undefined, 'https://maps.test/api/config.php?path=systems%2Fa%2Fmap.png'],
    [1700000000000, 'https://maps.test/api/config.php?path=systems%2Fa%2Fmap.png&v=1700000000000'],
  ])('asset address with version %j', (version, expected) => {
    expect(createRemoteClient('https://maps.test').assetUrl('systems/a/map.png', version)).toBe(expected);
  });
});

describe('remote server client answers', () => {
  it('reads a missing file (404) as null', async () => {
    const { client } = clientAnswering(() => jsonResponse({ error: 'Not found' }, 404, 'Not Found'));
    expect(await client.readJson('systems/a/system.json')).toBeNull();
  });

  it('raises the server’s message with the status', async () => {
    const { client } = clientAnswering(() => jsonResponse({ error: 'Database is locked' }, 500, 'Internal Server Error'));
    const error = await client.readJson('galaxy.json').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ServerError);
    expect(error).toMatchObject({ message: 'Database is locked', status: 500 });
  });

  it.each([
    ['a body that is no JSON', () => textResponse('<h1>Bad gateway</h1>', 502, 'Bad Gateway'), 'Bad Gateway', 502],
    ['a JSON body without an error text', () => jsonResponse({ error: 5 }, 403, 'Forbidden'), 'Forbidden', 403],
    ['no status text either', () => textResponse('', 503), 'HTTP 503', 503],
  ])('falls back to the status text for %s', async (_, answer, message, status) => {
    const { client } = clientAnswering(answer);
    await expect(client.writeJson('galaxy.json', {})).rejects.toMatchObject({ message, status });
  });

  it('passes a network failure of readJson on', async () => {
    const { client } = clientAnswering(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(client.readJson('galaxy.json')).rejects.toThrow('Failed to fetch');
  });

  it.each([
    ['a failure status', () => jsonResponse({ error: 'Not signed in' }, 401, 'Unauthorized')],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an answer without a user', () => jsonResponse({})],
  ])('me gives null for %s', async (_, answer) => {
    expect(await clientAnswering(answer).client.me()).toBeNull();
  });

  it('shows the server’s sign-in refusal as it is', async () => {
    const { client } = clientAnswering(() => jsonResponse({ error: 'Wrong email or password' }, 401, 'Unauthorized'));
    await expect(client.login('a', 'b')).rejects.toThrow('Wrong email or password');
  });

  it('reads a file that is a list as it is', async () => {
    const { client } = clientAnswering(() => jsonResponse([1, 2]));
    expect(await client.readJson('biomes/x.json')).toEqual([1, 2]);
  });

  it('lists the users and the config files', async () => {
    const users = [{ id: 1, email: 'a@b.test', role: 'admin' }];
    const { client } = clientAnswering((url) => jsonResponse(url.includes('users') ? { users } : { files: ['galaxy.json'] }));
    expect(await client.team.list()).toEqual(users);
    expect(await client.list()).toEqual(['galaxy.json']);
  });

  it('finds locked planets and moon parents in the galaxy bundle', async () => {
    const data = {
      'galaxy.json': { locked: true },
      'systems/a/system.json': { locked: true },
      'systems/a/planets/p/planet.json': { locked: true, parent: 'q' },
      'systems/a/planets/q/planet.json': { locked: 'yes', parent: '' },
      'systems/a/planets/r/planet.json': { parent: 7 },
      'systems/b/planets/m/planet.json': { parent: 'p' },
      'systems/b/planets/n/planet.json': null,
    };
    const { client } = clientAnswering(() => jsonResponse({ files: Object.keys(data), data }));
    expect(await client.lockedPlanets()).toEqual(new Set(['systems/a/planets/p']));
    const flags = await client.planetFlags();
    expect(flags.locked).toEqual(new Set(['systems/a/planets/p']));
    expect(flags.parents).toEqual(new Map([['systems/a/planets/p', 'q'], ['systems/b/planets/m', 'p']]));
  });
});
