import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadCore, VeskoCoreError } from '../../core';
import { wasmBytes } from './support';

describe('loadCore from an address', () => {
  let server: Server;
  let base: string;

  beforeAll(async () => {
    const bytes = wasmBytes();
    server = createServer((request, response) => {
      const types: Record<string, string> = {
        '/core.wasm': 'application/wasm',
        '/untyped.wasm': 'application/octet-stream',
      };
      const type = types[request.url ?? ''];
      if (!type) {
        response.writeHead(404).end('not here');
        return;
      }
      response.writeHead(200, { 'Content-Type': type }).end(bytes);
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
  afterEach(() => vi.restoreAllMocks());

  // fetch itself compiles its own parser module, so only calls that carry the
  // core's imports count.
  const coreCompiles = (spy: { mock: { calls: unknown[][] } }) =>
    spy.mock.calls.filter(([, imports]) => imports && typeof imports === 'object' && 'wasi_snapshot_preview1' in imports);

  it('compiles while streaming when the server says application/wasm', async () => {
    const streaming = vi.spyOn(WebAssembly, 'instantiateStreaming');
    const fromBytes = vi.spyOn(WebAssembly, 'instantiate');
    const core = await loadCore(new URL('/core.wasm', base));
    expect(core.displayName('via_stream')).toBe('Via Stream');
    expect(coreCompiles(streaming)).toHaveLength(1);
    expect(coreCompiles(fromBytes)).toHaveLength(0);
  });

  it('falls back to the bytes when the content type is not application/wasm', async () => {
    const streaming = vi.spyOn(WebAssembly, 'instantiateStreaming');
    const fromBytes = vi.spyOn(WebAssembly, 'instantiate');
    const core = await loadCore(`${base}/untyped.wasm`);
    expect(core.displayName('via_bytes')).toBe('Via Bytes');
    expect(coreCompiles(streaming)).toHaveLength(1);
    await expect(streaming.mock.results[0]?.value).rejects.toThrow(/MIME|Content-Type|application\/wasm/i);
    expect(coreCompiles(fromBytes)).toHaveLength(1);
  });

  it('names the address and status when the fetch fails', async () => {
    const failed = loadCore(`${base}/missing.wasm`);
    await expect(failed).rejects.toThrowError(VeskoCoreError);
    await expect(failed).rejects.toThrowError(/missing\.wasm .* 404/);
  });
});

describe('loadCore from bytes', () => {
  it('accepts a view that starts inside a larger buffer', async () => {
    const bytes = wasmBytes();
    const padded = new Uint8Array(bytes.length + 16);
    padded.set(bytes, 8);
    const core = await loadCore(padded.subarray(8, 8 + bytes.length));
    expect(core.displayName('from_view')).toBe('From View');
  });

  it('accepts an ArrayBuffer', async () => {
    const bytes = wasmBytes();
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
    const core = await loadCore(buffer);
    expect(core.displayName('from_buffer')).toBe('From Buffer');
  });

  it('rejects bytes that are not a module', async () => {
    await expect(loadCore(new Uint8Array([0, 1, 2, 3]))).rejects.toThrowError(WebAssembly.CompileError);
  });

  it('rejects a module without the core exports, naming what is missing', async () => {
    // The smallest valid module: magic and version, no exports.
    const empty = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);
    await expect(loadCore(empty)).rejects.toThrowError(/exports no memory/);
  });
});
