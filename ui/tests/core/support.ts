// Shared by the core tests: the built module, the native command line, a
// reader that lists a config folder the way the native tools do, and a PNG
// decoder that stands in for the browser's.

import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import { loadCore, type RgbaPixels, type VeskoCore } from '../../core';

export const repoRoot = fileURLToPath(new URL('../../../', import.meta.url));
export const wasmPath = fileURLToPath(new URL('../../public/core.wasm', import.meta.url));
export const veskoBin = process.env.VESKO_BIN || join(repoRoot, 'build/tools/vesko');

function requireBuilt(path: string, what: string): void {
  if (!existsSync(path)) {
    throw new Error(`${what} not found at ${path}; build it first: cmake -S . -B build && cmake --build build`);
  }
}

export function wasmBytes(): Uint8Array {
  requireBuilt(wasmPath, 'core.wasm');
  return readFileSync(wasmPath);
}

export function loadBuiltCore(): Promise<VeskoCore> {
  return loadCore(wasmBytes());
}

export function nativeBinary(): string {
  requireBuilt(veskoBin, 'the native vesko command (VESKO_BIN)');
  return veskoBin;
}

const byBytes = (a: string, b: string) => Buffer.compare(Buffer.from(a), Buffer.from(b));

/**
 * Every .json and .png file below root (any letter case) as "/" paths, without
 * the top-level manifest.json, sorted by bytes; links are followed except into
 * a folder already being walked.
 */
export function listConfigFiles(root: string): string[] {
  const out: string[] = [];
  const walking = new Set<string>();
  const walk = (dir: string, rel: string) => {
    let id: string;
    try {
      const st = statSync(dir, { bigint: true });
      id = `${st.dev}:${st.ino}`;
    } catch {
      return;
    }
    if (walking.has(id)) return;
    walking.add(id);
    let names: string[] = [];
    try {
      names = readdirSync(dir);
    } catch {
      names = [];
    }
    for (const name of names) {
      const path = join(dir, name);
      const child = rel ? `${rel}/${name}` : name;
      let isDir = false;
      try {
        isDir = statSync(path).isDirectory();
      } catch {
        continue;
      }
      if (isDir) {
        walk(path, child);
        continue;
      }
      const ext = name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '';
      if ((ext === 'json' || ext === 'png') && child !== 'manifest.json') out.push(child);
    }
    walking.delete(id);
  };
  walk(root, '');
  return out.sort(byBytes);
}

/** The parsed JSON files of a listing; null for a file that is not UTF-8 JSON. */
export function readConfigData(root: string, files: readonly string[]): Record<string, unknown> {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const data: Record<string, unknown> = {};
  for (const path of files) {
    if (!path.toLowerCase().endsWith('.json')) continue;
    try {
      data[path] = JSON.parse(decoder.decode(readFileSync(join(root, path))));
    } catch {
      data[path] = null;
    }
  }
  return data;
}

/** Null for equal texts, else the first line where they part. */
export function firstDifference(actual: string, expected: string): string | null {
  if (actual === expected) return null;
  const a = actual.split('\n');
  const e = expected.split('\n');
  for (let i = 0; i < Math.max(a.length, e.length); i++) {
    if (a[i] !== e[i]) {
      return `line ${i + 1}: wasm ${JSON.stringify(a[i])} vs native ${JSON.stringify(e[i])}`;
    }
  }
  return 'texts differ';
}

/** RGBA pixels of a PNG as they are stored, without gamma or colour profile applied. */
export async function decodePngInNode(blob: Blob): Promise<RgbaPixels> {
  const png = PNG.sync.read(Buffer.from(await blob.arrayBuffer()));
  return { width: png.width, height: png.height, data: png.data };
}
