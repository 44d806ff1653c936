// Where the viewer reads config from: the host, a plain copy of the config
// tree beside the pages, or a remote server. The rest of the pages only see
// the ConfigSource interface.
import { callCommand, configSchemeUrl, insideHost } from './host';
import { apiUrl, globalFetch, isPlainObject, readJsonFrom, type FetchLike } from './json';

/** Several config files in one answer. */
export interface BundleRecord {
  files?: string[];
  data: Record<string, unknown>;
}

export type BundleRequest = 'galaxy' | { system: string };

export interface ConfigSource {
  /** Every config path; empty when the list cannot be had. */
  listFiles(): Promise<string[]>;
  /** The parsed file, or null when it is missing, unreadable or not JSON. */
  readJson(path: string): Promise<unknown>;
  /** An address an image element or a fetch can load the file from. */
  assetUrl(path: string): string;
  bundle?(request: BundleRequest): Promise<BundleRecord | null>;
}

function stringList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

/** JSON over the host's config scheme, never cached by the web view. */
export function readSchemeJson(path: string, fetchImpl: FetchLike = globalFetch): Promise<unknown> {
  return readJsonFrom(configSchemeUrl(path), { cache: 'no-store' }, fetchImpl);
}

/** The config paths the host lists; failures give an empty list. */
async function hostListFiles(): Promise<string[]> {
  try {
    return stringList(await callCommand('config_list', {}));
  } catch {
    return [];
  }
}

export function hostConfigSource(fetchImpl: FetchLike = globalFetch): ConfigSource {
  return {
    listFiles: hostListFiles,
    readJson: (path) => readSchemeJson(path, fetchImpl),
    assetUrl: (path) => configSchemeUrl(path),
  };
}

/** A copy of the config tree served beside the pages, listed by its manifest. */
export function staticBundleSource(base = 'config', fetchImpl: FetchLike = globalFetch): ConfigSource {
  return {
    async listFiles() {
      const manifest = await readJsonFrom(`${base}/manifest.json`, {}, fetchImpl);
      return isPlainObject(manifest) ? stringList(manifest.files) : [];
    },
    readJson: (path) => readJsonFrom(`${base}/${path}`, {}, fetchImpl),
    assetUrl: (path) => `${base}/${path}`,
  };
}

export function remoteServerSource(server: string, fetchImpl: FetchLike = globalFetch): ConfigSource {
  const fileUrl = (path: string) => apiUrl(server, 'config.php', { path });
  return {
    async listFiles() {
      const answer = await readJsonFrom(apiUrl(server, 'config.php'), {}, fetchImpl);
      return isPlainObject(answer) ? stringList(answer.files) : [];
    },
    readJson: (path) => readJsonFrom(fileUrl(path), {}, fetchImpl),
    assetUrl: fileUrl,
    async bundle(request) {
      const query: Record<string, string> =
        request === 'galaxy' ? { bundle: 'galaxy' } : { bundle: 'system', slug: request.system };
      const answer = await readJsonFrom(apiUrl(server, 'config.php', query), {}, fetchImpl);
      if (!isPlainObject(answer) || !isPlainObject(answer.data)) return null;
      return answer.files === undefined
        ? { data: answer.data }
        : { files: stringList(answer.files), data: answer.data };
    },
  };
}

export interface PageContext {
  /** The page address's query, as location.search gives it. */
  search: string;
  document: Pick<Document, 'querySelector'> | null;
}

function currentPage(): PageContext {
  return {
    search: typeof location === 'undefined' ? '' : location.search,
    document: typeof document === 'undefined' ? null : document,
  };
}

/** The server base: query parameter `backend`, else the "vesko-backend" meta element. */
export function backendUrl(page: PageContext = currentPage()): string | null {
  const fromQuery = new URLSearchParams(page.search).get('backend');
  if (fromQuery) return fromQuery;
  const meta = page.document?.querySelector('meta[name="vesko-backend"]');
  const fromMeta = meta?.getAttribute('content') ?? '';
  return fromMeta === '' ? null : fromMeta;
}

/** The viewer's config source for the setting the page runs in. */
export function chooseConfigSource(
  page: PageContext = currentPage(),
  inHost: boolean = insideHost,
): ConfigSource {
  if (inHost) return hostConfigSource();
  const server = backendUrl(page);
  return server !== null ? remoteServerSource(server) : staticBundleSource('config');
}
