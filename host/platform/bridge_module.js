// The command bridge as a module, for pages that import it: a thin wrapper
// over the object the host injects into every page.
const bridge = globalThis.__VESKO_BRIDGE__;

export const available = bridge !== undefined;

// Resolves with the command's JSON result; rejects with the host's message.
export function invoke(command, body, headers) {
  if (!bridge) return Promise.reject('The host bridge is not available');
  return headers ? bridge.invoke(command, body, { headers }) : bridge.invoke(command, body);
}
