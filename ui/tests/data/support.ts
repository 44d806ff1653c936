// Shared by the data tests: a fetch that records its calls, answers in JSON
// and a browser-local storage kept in a map.
import type { FetchLike } from '../../data/json';
import type { StorageLike } from '../../data/storage';

export interface FetchCall {
  url: string;
  init: RequestInit;
}

export type FakeFetch = FetchLike & { calls: FetchCall[] };

export function fakeFetch(answer: (url: string, init: RequestInit) => Response | Promise<Response>): FakeFetch {
  const calls: FetchCall[] = [];
  const fn = async (url: string, init: RequestInit = {}) => {
    calls.push({ url, init });
    return answer(url, init);
  };
  return Object.assign(fn, { calls });
}

export function jsonResponse(value: unknown, status = 200, statusText = ''): Response {
  return new Response(JSON.stringify(value), {
    status,
    statusText,
    headers: { 'Content-Type': 'application/json' },
  });
}

export function textResponse(text: string, status = 200, statusText = ''): Response {
  return new Response(text, { status, statusText });
}

export const networkDown: FetchLike = async () => {
  throw new TypeError('Failed to fetch');
};

export type MemoryStorage = StorageLike & { data: Map<string, string> };

export function memoryStorage(initial: Record<string, string> = {}): MemoryStorage {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem: (key, value) => {
      data.set(key, String(value));
    },
  };
}

/** A storage that refuses every read and write, as a locked-down browser does. */
export const brokenStorage: StorageLike = {
  getItem() {
    throw new Error('SecurityError');
  },
  setItem() {
    throw new Error('QuotaExceededError');
  },
};

export const DAY_MS = 24 * 60 * 60 * 1000;
