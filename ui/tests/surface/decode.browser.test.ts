// The browser decoder hands over the painted colours unchanged, even when the
// file asks for gamma correction: the terrain classes depend on exact values.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { chromium, type BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeImageInBrowser } from '../../surface';
import { encodePng, type Rgb } from './support';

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

describe('decodeImageInBrowser', () => {
  it('returns the stored RGB values of every pixel', async () => {
    // One colour of each kind the map key uses, plus mid grey.
    const colours: Rgb[] = [
      [40, 80, 220], [60, 200, 210], [160, 20, 30], [170, 100, 50],
      [40, 150, 60], [240, 220, 60], [180, 40, 180], [200, 200, 200],
      [128, 128, 128], [40, 40, 60], [200, 60, 50], [1, 254, 127],
    ];
    const width = 4;
    const height = 3;
    const file = withLinearGamma(encodePng(width, height, (x, y) => colours[y * width + x] ?? [0, 0, 0]));

    const page = context.pages()[0] ?? (await context.newPage());
    const decoded = (await page.evaluate(`(async () => {
      const decode = ${decodeImageInBrowser.toString()};
      const bytes = Uint8Array.from(atob(${JSON.stringify(Buffer.from(file).toString('base64'))}), (c) => c.charCodeAt(0));
      const pixels = await decode(new Blob([bytes], { type: 'image/png' }));
      return { width: pixels.width, height: pixels.height, data: Array.from(pixels.data) };
    })()`)) as { width: number; height: number; data: number[] };

    expect([decoded.width, decoded.height]).toEqual([width, height]);
    expect(decoded.data).toEqual(colours.flatMap((rgb) => [...rgb, 255]));
  });
});
