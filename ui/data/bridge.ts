// The page side of the host's command transport, in its own module so that
// pages outside the host never load it.
import { findBridge } from './host';

export function invoke(
  command: string,
  body?: Record<string, unknown> | Uint8Array,
  headers?: Record<string, string>,
): Promise<unknown> {
  const bridge = findBridge();
  if (!bridge) return Promise.reject(new Error('The host bridge is not available'));
  return headers ? bridge.invoke(command, body, { headers }) : bridge.invoke(command, body);
}
