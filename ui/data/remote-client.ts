// The editor's config backend on a remote server. Every request carries the
// browser's credentials (the session cookie), also across sites.
import type { ConfigBackend, PlanetFlags, TeamApi, UserRecord, UserRole } from './backend';
import { hasVersion, pngBytes } from './backend';
import { apiUrl, configFileText, globalFetch, isPlainObject, type FetchLike } from './json';

/** A failed request: the server's own message, else the HTTP status text. */
export class ServerError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'ServerError';
  }
}

interface RequestOptions {
  method?: string;
  query?: Record<string, string>;
  body?: BodyInit;
  headers?: Record<string, string>;
  noStore?: boolean;
}

export interface RemoteClient extends ConfigBackend {
  team: TeamApi;
  lockedPlanets(): Promise<Set<string>>;
  planetFlags(): Promise<PlanetFlags>;
}

const planetFileSuffix = '/planet.json';

export function createRemoteClient(server: string, fetchImpl: FetchLike = globalFetch): RemoteClient {
  async function request(script: string, options: RequestOptions = {}): Promise<unknown> {
    const init: RequestInit = { method: options.method ?? 'GET', credentials: 'include' };
    if (options.headers) init.headers = options.headers;
    if (options.noStore) init.cache = 'no-store';
    if (options.body !== undefined) init.body = options.body;
    const response = await fetchImpl(apiUrl(server, script, options.query), init);
    let body: unknown = {};
    try {
      body = JSON.parse(await response.text());
    } catch {
      body = {};
    }
    const record = isPlainObject(body) ? body : {};
    if (!response.ok) {
      const message = typeof record.error === 'string' ? record.error : response.statusText;
      throw new ServerError(message || `HTTP ${response.status}`, response.status);
    }
    return body;
  }

  const recordOf = (value: unknown): Record<string, unknown> => (isPlainObject(value) ? value : {});

  // No content type on purpose: the browser labels the text as plain, which
  // keeps cross-site requests free of a preflight.
  const json = (value: unknown) => JSON.stringify(value);

  async function galaxyBundle(): Promise<Record<string, unknown>> {
    const answer = recordOf(await request('config.php', { query: { bundle: 'galaxy' }, noStore: true }));
    return isPlainObject(answer.data) ? answer.data : {};
  }

  async function planetFlags(): Promise<PlanetFlags> {
    const flags: PlanetFlags = { locked: new Set(), parents: new Map() };
    for (const [path, content] of Object.entries(await galaxyBundle())) {
      if (!path.endsWith(planetFileSuffix) || !isPlainObject(content)) continue;
      const folder = path.slice(0, -planetFileSuffix.length);
      if (content.locked === true) flags.locked.add(folder);
      if (typeof content.parent === 'string' && content.parent !== '') flags.parents.set(folder, content.parent);
    }
    return flags;
  }

  const team: TeamApi = {
    async list() {
      const answer = recordOf(await request('users.php', { noStore: true }));
      return Array.isArray(answer.users) ? (answer.users as UserRecord[]) : [];
    },
    async add(email: string, password: string, role: UserRole) {
      await request('users.php', { method: 'POST', body: json({ email, password, role }) });
    },
    async setRole(id: number, role: UserRole) {
      await request('users.php', { method: 'PATCH', body: json({ id, role }) });
    },
    async setPassword(id: number, password: string) {
      await request('users.php', { method: 'PATCH', body: json({ id, password }) });
    },
    async remove(id: number) {
      await request('users.php', { method: 'DELETE', query: { id: String(id) } });
    },
    async changePassword(current: string, next: string) {
      await request('password.php', { method: 'POST', body: json({ current, new: next }) });
    },
  };

  return {
    async me() {
      try {
        const answer = recordOf(await request('me.php'));
        return isPlainObject(answer.user) ? (answer.user as unknown as UserRecord) : null;
      } catch {
        return null;
      }
    },
    login: async (email, password) =>
      recordOf(await request('login.php', { method: 'POST', body: json({ email, password }) })),
    logout: async () => recordOf(await request('logout.php', { method: 'POST' })),
    async list() {
      const answer = recordOf(await request('config.php'));
      return Array.isArray(answer.files) ? answer.files.filter((p): p is string => typeof p === 'string') : [];
    },
    async readJson(path) {
      try {
        return await request('config.php', { query: { path }, noStore: true });
      } catch (error) {
        if (error instanceof ServerError && error.status === 404) return null;
        throw error;
      }
    },
    async writeJson(path, data) {
      await request('config.php', { method: 'POST', query: { path }, body: configFileText(data) });
    },
    async deleteFolder(folder) {
      await request('config.php', { method: 'DELETE', query: { folder } });
    },
    async deleteFile(path) {
      await request('config.php', { method: 'DELETE', query: { path } });
    },
    async uploadPng(path, image) {
      const bytes = await pngBytes(image);
      await request('upload.php', {
        method: 'POST',
        query: { path },
        headers: { 'Content-Type': 'image/png' },
        body: bytes as unknown as BodyInit,
      });
      return undefined;
    },
    assetUrl: (path, version) =>
      apiUrl(server, 'config.php', hasVersion(version) ? { path, v: String(version) } : { path }),
    team,
    async lockedPlanets() {
      return (await planetFlags()).locked;
    },
    planetFlags,
  };
}
