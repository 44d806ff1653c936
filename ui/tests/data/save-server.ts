// A small stand-in for the save requests of the project's server, for the
// tests that run without a network (the browser test uses vesko-server
// itself): saves in memory under their id, merged record by record with the
// newer `updated` winning.
import { fakeFetch, jsonResponse, type FakeFetch } from './support';

interface StoredSave {
  v: 1;
  annotations: Record<string, { updated: number }>;
  location: { hash: string; updated: number };
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export class SaveServer {
  readonly saves = new Map<string, StoredSave>();
  /** Set to make every request fail with this status. */
  failWith: number | null = null;

  write(id: string, incoming: unknown): boolean {
    if (!isObject(incoming) || !isObject(incoming.annotations)) return false;
    const save = this.saves.get(id) ?? { v: 1, annotations: {}, location: { hash: '', updated: 0 } };
    for (const [path, record] of Object.entries(incoming.annotations)) {
      if (!isObject(record) || typeof record.updated !== 'number') continue;
      const current = save.annotations[path];
      if (!current || record.updated > current.updated) save.annotations[path] = record as { updated: number };
    }
    const location = incoming.location;
    if (isObject(location) && typeof location.hash === 'string' && typeof location.updated === 'number') {
      if (location.updated > save.location.updated) save.location = { hash: location.hash, updated: location.updated };
    }
    this.saves.set(id, save);
    return true;
  }

  /** Answers one request to api/saves.php: status and JSON body. */
  answer(method: string, id: string | null, body: string): { status: number; body: unknown } {
    if (this.failWith !== null) return { status: this.failWith, body: { error: 'unavailable' } };
    if (!id) return { status: 400, body: { error: 'Missing id' } };
    if (method === 'GET') return { status: 200, body: { data: this.saves.get(id) ?? null } };
    if (method !== 'POST') return { status: 405, body: { error: 'Method not allowed' } };
    let parsed: unknown;
    try {
      parsed = JSON.parse(body);
    } catch {
      return { status: 400, body: { error: 'Body is not JSON' } };
    }
    return this.write(id, parsed) ? { status: 200, body: { ok: true } } : { status: 400, body: { error: 'Not a save' } };
  }

  /** The same server reached through a fetch, for tests without a network. */
  fetch(): FakeFetch {
    return fakeFetch(async (url, init) => {
      const query = new URL(url, 'http://page.test/').searchParams;
      const { status, body } = this.answer(init.method ?? 'GET', query.get('id'), String(init.body ?? ''));
      return jsonResponse(body, status);
    });
  }
}
