// Loads core.wasm and wraps its C ABI in typed calls. Records cross as JSON
// text; each call copies its input into the module's memory, runs the export
// and reads back a block [u32 status][u32 length][bytes] that it then frees.

import type {
  ConfigData,
  JsonObject,
  JsonValue,
  PlanetModel,
  PlanetModelInputs,
  PlanetModelSummary,
  PlanetRecord,
  WorldModel,
} from './types';
import { wasiImports } from './wasi';

export type CoreOperation =
  | 'world_build'
  | 'planet_records'
  | 'effective_planet'
  | 'deep_merge'
  | 'display_name';

const OPERATIONS: readonly CoreOperation[] = [
  'world_build',
  'planet_records',
  'effective_planet',
  'deep_merge',
  'display_name',
];

type Entry = (ptr: number, length: number) => number;

/** What core.wasm exports. */
export interface CoreExports {
  memory: WebAssembly.Memory;
  vesko_alloc(size: number): number;
  vesko_free(ptr: number): void;
  vesko_world_build: Entry;
  vesko_planet_records: Entry;
  vesko_effective_planet: Entry;
  vesko_deep_merge: Entry;
  vesko_display_name: Entry;
  vesko_planet_model(ptr: number, length: number, rgba: number, rgbaLength: number): number;
}

export class VeskoCoreError extends Error {
  constructor(
    readonly operation: string,
    message: string,
  ) {
    super(`core.wasm ${operation}: ${message}`);
    this.name = 'VeskoCoreError';
  }
}

export interface VeskoCore {
  buildWorld(files: readonly string[], data: ConfigData): WorldModel;
  /** The records of one system's planets, null when the world has no such system. */
  planetRecords(files: readonly string[], data: ConfigData, system: string): PlanetRecord[] | null;
  /** Planet file over its biome preset over the defaults, with the moon fix-ups. */
  effectivePlanet(planet: unknown, preset: unknown): JsonObject;
  deepMerge(base: unknown, overlay: unknown): JsonValue;
  displayName(slug: string): string;
  /**
   * Builds the surface model of one planet. Rasters come back as typed arrays
   * owned by the caller; `text` is the module's JSON text of the rest.
   */
  planetModel(inputs: PlanetModelInputs): PlanetModel;
  /**
   * Runs an operation on JSON text and returns the module's own result text
   * (two-space indent, the core's number spelling), for callers that compare
   * or store it verbatim. Throws VeskoCoreError when the module rejects it.
   */
  callText(operation: CoreOperation, input: string): string;
  /** Current size of the module's linear memory in bytes. */
  readonly memoryBytes: number;
}

/**
 * Loads core.wasm from an address (streaming compile when the server sends
 * application/wasm, else from the bytes) or from bytes already at hand.
 */
export async function loadCore(source: URL | string | ArrayBuffer | Uint8Array): Promise<VeskoCore> {
  let memory: WebAssembly.Memory | undefined;
  const imports: WebAssembly.Imports = {
    wasi_snapshot_preview1: wasiImports(() => {
      if (!memory) throw new VeskoCoreError('load', 'memory used before start-up');
      return memory;
    }),
  };
  const instance = await instantiate(source, imports);
  const exports = checkExports(instance.exports);
  memory = exports.memory;
  (instance.exports._initialize as () => void)();
  return bindCore(exports);
}

async function instantiate(
  source: URL | string | ArrayBuffer | Uint8Array,
  imports: WebAssembly.Imports,
): Promise<WebAssembly.Instance> {
  if (source instanceof ArrayBuffer || source instanceof Uint8Array) {
    // A copy gives the compiler a plain ArrayBuffer whatever the view sits on.
    const bytes = source instanceof Uint8Array ? source.slice() : source;
    return (await WebAssembly.instantiate(bytes, imports)).instance;
  }
  const response = await fetch(source);
  if (!response.ok) {
    throw new VeskoCoreError('load', `fetching ${String(source)} failed with status ${response.status}`);
  }
  if (typeof WebAssembly.instantiateStreaming === 'function') {
    try {
      return (await WebAssembly.instantiateStreaming(response.clone(), imports)).instance;
    } catch {
      // Usually a server that does not send Content-Type: application/wasm;
      // a module that is really broken fails again below with its own error.
    }
  }
  return (await WebAssembly.instantiate(await response.arrayBuffer(), imports)).instance;
}

function checkExports(exports: WebAssembly.Exports): CoreExports {
  if (!(exports.memory instanceof WebAssembly.Memory)) {
    throw new VeskoCoreError('load', 'the module exports no memory');
  }
  const functions = [
    '_initialize',
    'vesko_alloc',
    'vesko_free',
    'vesko_planet_model',
    ...OPERATIONS.map((op) => `vesko_${op}`),
  ];
  const missing = functions.filter((name) => typeof exports[name] !== 'function');
  if (missing.length > 0) {
    throw new VeskoCoreError('load', `the module lacks ${missing.join(', ')}; rebuild core.wasm`);
  }
  return exports as unknown as CoreExports;
}

/** Wraps the exports of an instantiated, initialised module. */
export function bindCore(exports: CoreExports): VeskoCore {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  let trapped: string | null = null;

  const entries: Record<CoreOperation, Entry> = {
    world_build: exports.vesko_world_build,
    planet_records: exports.vesko_planet_records,
    effective_planet: exports.vesko_effective_planet,
    deep_merge: exports.vesko_deep_merge,
    display_name: exports.vesko_display_name,
  };

  /** Runs `body` unless the module trapped before; a trap poisons the module. */
  function guarded<T>(operation: string, body: () => T): T {
    if (trapped !== null) {
      throw new VeskoCoreError(operation, `the module trapped earlier (${trapped}); load it again`);
    }
    try {
      return body();
    } catch (error) {
      if (error instanceof WebAssembly.RuntimeError) {
        // The module's stack and heap may be half-way through a change now.
        trapped = error.message;
        throw new VeskoCoreError(operation, `the module trapped (${error.message})`);
      }
      throw error;
    }
  }

  /** Copies bytes into module memory for the duration of `use`. */
  function withBytes<T>(operation: string, bytes: Uint8Array, what: string, use: (ptr: number) => T): T {
    const ptr = exports.vesko_alloc(bytes.length) >>> 0;
    if (ptr === 0) throw new VeskoCoreError(operation, `out of memory for ${what}`);
    try {
      // Views are taken after each call: growing the memory detaches the old buffer.
      new Uint8Array(exports.memory.buffer, ptr, bytes.length).set(bytes);
      return use(ptr);
    } finally {
      exports.vesko_free(ptr);
    }
  }

  function callText(operation: CoreOperation, input: string): string {
    return guarded(operation, () => {
      const bytes = encoder.encode(input);
      return withBytes(operation, bytes, 'the input', (ptr) => {
        const block = entries[operation](ptr, bytes.length) >>> 0;
        if (block === 0) throw new VeskoCoreError(operation, 'out of memory for the result');
        try {
          const header = new DataView(exports.memory.buffer, block, 8);
          const status = header.getUint32(0, true);
          const length = header.getUint32(4, true);
          const text = decoder.decode(new Uint8Array(exports.memory.buffer, block + 8, length));
          if (status !== 0) throw new VeskoCoreError(operation, errorMessage(text));
          return text;
        } finally {
          exports.vesko_free(block);
        }
      });
    });
  }

  function planetModel(inputs: PlanetModelInputs): PlanetModel {
    const operation = 'planet_model';
    return guarded(operation, () => {
      const image = inputs.image ?? null;
      const request = encoder.encode(
        JSON.stringify({
          config: inputs.config,
          slug: inputs.slug,
          h: inputs.h,
          w: inputs.w,
          image: image && { width: image.width, height: image.height },
          imageError: inputs.imageError ?? '',
        }),
      );
      const pixels = image ? new Uint8Array(image.data.buffer, image.data.byteOffset, image.data.byteLength) : null;
      return withBytes(operation, request, 'the input', (ptr) =>
        withBytes(operation, pixels ?? new Uint8Array(0), 'the image', (rgba) => {
          const block = exports.vesko_planet_model(ptr, request.length, pixels ? rgba : 0, pixels?.length ?? 0) >>> 0;
          if (block === 0) throw new VeskoCoreError(operation, 'out of memory for the result');
          try {
            return readPlanetBlock(exports.memory.buffer, block, decoder);
          } finally {
            exports.vesko_free(block);
          }
        }),
      );
    });
  }

  function call(operation: CoreOperation, input: unknown): unknown {
    return JSON.parse(callText(operation, JSON.stringify(input)));
  }

  return {
    buildWorld: (files, data) => call('world_build', { files, data }) as WorldModel,
    planetRecords: (files, data, system) =>
      call('planet_records', { files, data, system }) as PlanetRecord[] | null,
    effectivePlanet: (planet, preset) =>
      call('effective_planet', { planet: planet ?? null, preset: preset ?? null }) as JsonObject,
    deepMerge: (base, overlay) =>
      call('deep_merge', { base: base ?? null, overlay: overlay ?? null }) as JsonValue,
    displayName: (slug) => call('display_name', { slug }) as string,
    planetModel,
    callText,
    get memoryBytes() {
      return exports.memory.buffer.byteLength;
    },
  };
}

function errorMessage(text: string): string {
  try {
    const value = JSON.parse(text) as { error?: unknown };
    if (typeof value.error === 'string') return value.error;
  } catch {
    // fall through to the raw text
  }
  return text;
}

/**
 * Reads the planet block: eight u32 (status, JSON offset and length, then the
 * offsets of terrain, border hint or 0, region ids and sector indices, then the
 * cell count). The arrays are copied out before the block is freed.
 */
function readPlanetBlock(buffer: ArrayBuffer, block: number, decoder: TextDecoder): PlanetModel {
  const header = new DataView(buffer, block, 32);
  const word = (i: number) => header.getUint32(4 * i, true);
  const status = word(0);
  const jsonAt = word(1);
  const jsonLength = word(2);
  const terrainAt = word(3);
  const hintAt = word(4);
  const regionAt = word(5);
  const sectorAt = word(6);
  const cells = word(7);
  const text = decoder.decode(new Uint8Array(buffer, block + jsonAt, jsonLength));
  if (status !== 0) throw new VeskoCoreError('planet_model', errorMessage(text));
  const summary = JSON.parse(text) as PlanetModelSummary;
  return {
    ...summary,
    text,
    terrain: new Uint8Array(buffer.slice(block + terrainAt, block + terrainAt + cells)),
    borderHint: hintAt === 0 ? null : new Uint8Array(buffer.slice(block + hintAt, block + hintAt + cells)),
    regionId: new Int16Array(buffer.slice(block + regionAt, block + regionAt + 2 * cells)),
    sectorIndex: new Int16Array(buffer.slice(block + sectorAt, block + sectorAt + 2 * cells)),
  };
}
