// The browser decoder hands over the painted colours unchanged, even when the
// file asks for gamma correction or a pixel is transparent: the terrain
// classes depend on exact values.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32 } from 'node:zlib';
import { chromium, type BrowserContext } from 'playwright-core';
import { PNG } from 'pngjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeImageInBrowser } from '../../surface';
import { encodePng, encodeRgbaPng, type Rgb } from './support';

const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'];

let profile = '';
let context: BrowserContext;

beforeAll(async () => {
  profile = await mkdtemp(join(tmpdir(), 'vesko-decode-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: FLAGS,
    timeout: 30_000,
  });
});
afterAll(async () => {
  await context?.close();
  if (profile) await rm(profile, { recursive: true, force: true });
});

/** The PNG with a gAMA chunk of gamma 1.0 after its header, which a colour-managed decode would apply. */
function withLinearGamma(png: Uint8Array): Uint8Array {
  const chunk = Buffer.alloc(16);
  chunk.writeUInt32BE(4, 0);
  chunk.write('gAMA', 4, 'ascii');
  chunk.writeUInt32BE(100_000, 8);
  chunk.writeUInt32BE(crc32(chunk.subarray(4, 12)), 12);
  const headerEnd = 8 + 25; // signature, then the IHDR chunk
  return Buffer.concat([png.subarray(0, headerEnd), chunk, png.subarray(headerEnd)]);
}

interface Decoded {
  width: number;
  height: number;
  data?: number[];
  hash: number;
}

/** FNV-1a over the bytes; run in the page as well, where no digest API is offered on a blank page. */
function fnv1a(bytes: Uint8Array | Uint8ClampedArray): number {
  let hash = 0x811c9dc5;
  for (const byte of bytes) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  return hash;
}

/** Decodes `file` in the page with the decoder under test; small pictures come back whole. */
async function decodeInPage(file: Uint8Array): Promise<Decoded> {
  const page = context.pages()[0] ?? (await context.newPage());
  return (await page.evaluate(`(async () => {
    const decode = ${decodeImageInBrowser.toString()};
    const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(file).toString('base64'))}), (c) => c.charCodeAt(0));
    const pixels = await decode(new Blob([bytes], { type: 'image/png' }));
    const fnv1a = ${fnv1a.toString()};
    return {
      width: pixels.width,
      height: pixels.height,
      data: pixels.data.length <= 4096 ? Array.from(pixels.data) : undefined,
      hash: fnv1a(pixels.data),
    };
  })()`)) as Decoded;
}

// One colour of each kind the map key uses, plus mid grey.
const colours: Rgb[] = [
  [40, 80, 220], [60, 200, 210], [160, 20, 30], [170, 100, 50],
  [40, 150, 60], [240, 220, 60], [180, 40, 180], [200, 200, 200],
  [128, 128, 128], [40, 40, 60], [200, 60, 50], [1, 254, 127],
];
// Transparent and partly transparent pixels keep their colour in the file,
// and the command line classifies by that colour.
const alphas = [255, 0, 1, 128, 254, 0, 77, 255, 3, 0, 200, 0];

describe('decodeImageInBrowser', () => {
  it.each([
    {
      name: 'opaque, with a gamma chunk',
      file: withLinearGamma(encodePng(4, 3, (x, y) => colours[y * 4 + x] ?? [0, 0, 0])),
      expected: colours.flatMap((rgb) => [...rgb, 255]),
    },
    {
      name: 'transparent and partly transparent pixels',
      file: encodeRgbaPng(4, 3, (x, y) => [...(colours[y * 4 + x] ?? [0, 0, 0]), alphas[y * 4 + x] ?? 255]),
      expected: colours.flatMap((rgb, i) => [...rgb, alphas[i] ?? 255]),
    },
  ])('returns the stored values of every pixel: $name', async ({ file, expected }) => {
    const decoded = await decodeInPage(file);
    expect([decoded.width, decoded.height]).toEqual([4, 3]);
    expect(decoded.data).toEqual(expected);
  });

  it('reads the factory map as the file stores it', async () => {
    const file = await readFile(fileURLToPath(new URL('../../../config/systems/dalvoro/planets/sunaya/map.png', import.meta.url)));
    const stored = PNG.sync.read(file);
    const decoded = await decodeInPage(file);
    expect([decoded.width, decoded.height]).toEqual([stored.width, stored.height]);
    expect(decoded.hash).toBe(fnv1a(stored.data));
  });
});
