// Fetches and decodes a planet's map image into RGBA pixels for core.wasm.
import type { RgbaPixels } from '../core';
import { globalFetch, type FetchLike } from '../data/json';

/** Turns an encoded picture into RGBA pixels, rows from the top. */
export type ImageDecoder = (blob: Blob) => Promise<RgbaPixels>;

/**
 * The browser's decoder. The terrain classes are read from the exact colours
 * the map was painted in, so neither colour profiles, gamma nor alpha may
 * change a pixel on its way to the canvas.
 */
export async function decodeImageInBrowser(blob: Blob): Promise<RgbaPixels> {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  try {
    const { width, height } = bitmap;
    const canvas =
      typeof OffscreenCanvas === 'function'
        ? new OffscreenCanvas(width, height)
        : Object.assign(document.createElement('canvas'), { width, height });
    const context = canvas.getContext('2d', { willReadFrequently: true }) as
      | OffscreenCanvasRenderingContext2D
      | CanvasRenderingContext2D
      | null;
    if (!context) throw new Error('no 2D drawing context for decoding the image');
    context.drawImage(bitmap, 0, 0);
    return { width, height, data: context.getImageData(0, 0, width, height).data };
  } finally {
    bitmap.close();
  }
}

/** The picture at `url` as RGBA pixels; an answer that is not a success fails with "HTTP {status}". */
export async function loadMapImage(
  url: string,
  fetchImpl: FetchLike = globalFetch,
  decode: ImageDecoder = decodeImageInBrowser,
): Promise<RgbaPixels> {
  const response = await fetchImpl(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return decode(await response.blob());
}
