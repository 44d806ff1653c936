// JSON over HTTP for the config sources: a read never fails, it gives null.

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

/** The global fetch, looked up at call time so that tests can replace it. */
export const globalFetch: FetchLike = (input, init) => fetch(input, init);

export async function readJsonFrom(
  url: string,
  init: RequestInit = {},
  fetchImpl: FetchLike = globalFetch,
): Promise<unknown> {
  try {
    const response = await fetchImpl(url, init);
    if (!response.ok) return null;
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

/** How the editor stores a config file: two-space indent and a final line feed. */
export function configFileText(data: unknown): string {
  return `${JSON.stringify(data, null, 2)}\n`;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Address of a server script: "{base}/api/{script}" plus the encoded query. */
export function apiUrl(base: string, script: string, query: Record<string, string> = {}): string {
  const pairs = Object.entries(query).map(([key, value]) => `${key}=${encodeURIComponent(value)}`);
  const address = `${base}/api/${script}${pairs.length > 0 ? `?${pairs.join('&')}` : ''}`;
  // An empty base means the page's own site: keep the address relative.
  return base === '' ? address.slice(1) : address;
}
