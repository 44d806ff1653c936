// Everything the pages need to know about the desktop host: whether they run
// inside it, how to address its config scheme and how to call its commands.

/** What the host injects into every page it serves. */
export interface HostBridge {
  invoke(
    command: string,
    body?: Record<string, unknown> | Uint8Array,
    options?: { headers: Record<string, string> },
  ): Promise<unknown>;
}

/** Name of the injected object in the page's global scope. */
export const BRIDGE_GLOBAL = '__VESKO_BRIDGE__';

export function findBridge(scope: object = globalThis): HostBridge | null {
  const candidate = (scope as Record<string, unknown>)[BRIDGE_GLOBAL];
  if (candidate && typeof (candidate as HostBridge).invoke === 'function') return candidate as HostBridge;
  return null;
}

/** Decided once, when the shared code loads. */
export const insideHost: boolean = findBridge() !== null;

function currentUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

/** Address of a config file on the host's scheme; the path goes in as it is. */
export function configSchemeUrl(path: string, userAgent: string = currentUserAgent()): string {
  const base = userAgent.includes('Windows') ? 'http://veskoconfig.localhost/' : 'veskoconfig://localhost/';
  return base + path;
}

type BridgeModule = typeof import('./bridge');
let bridgeModule: Promise<BridgeModule> | null = null;

function messageOf(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/**
 * Runs a host command. Fails with an Error whose message is the host's own
 * text, which the editor shows as it is.
 */
export async function callCommand(
  name: string,
  body?: Record<string, unknown> | Uint8Array,
  headers?: Record<string, string>,
): Promise<unknown> {
  bridgeModule ??= import('./bridge');
  try {
    const bridge = await bridgeModule;
    const hasHeaders = headers !== undefined && Object.keys(headers).length > 0;
    return await (hasHeaders ? bridge.invoke(name, body, headers) : bridge.invoke(name, body));
  } catch (failure) {
    throw new Error(messageOf(failure));
  }
}

/** Opens the config directory in the system file manager. */
export async function revealConfig(): Promise<void> {
  await callCommand('config_reveal', {});
}
