// Fetches and decodes a planet's map image into RGBA pixels for core.wasm.
import type { RgbaPixels } from '../core';
import { globalFetch, type FetchLike } from '../data/json';

/** Turns an encoded picture into RGBA pixels, rows from the top. */
export type ImageDecoder = (blob: Blob) => Promise<RgbaPixels>;

/**
 * The browser's decoder. The terrain classes are read from the exact colours
 * the map was painted in, so neither colour profiles, gamma nor alpha may
 * change a pixel on its way out. A 2D canvas stores premultiplied colour,
 * which loses the colour of transparent pixels that the command line keeps,
 * so the pixels are read back through a WebGL texture, which stores them as
 * given; without WebGL the canvas still reads opaque pictures exactly.
 */
export async function decodeImageInBrowser(blob: Blob): Promise<RgbaPixels> {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  // Kept inside the function: the browser test hands its source to the page.
  const makeCanvas = (width: number, height: number): OffscreenCanvas | HTMLCanvasElement =>
    typeof OffscreenCanvas === 'function'
      ? new OffscreenCanvas(width, height)
      : Object.assign(document.createElement('canvas'), { width, height });

  const readThroughTexture = (): RgbaPixels | null => {
    const { width, height } = bitmap;
    const canvas = makeCanvas(1, 1);
    const gl = (canvas.getContext('webgl2') ?? canvas.getContext('webgl')) as
      | WebGL2RenderingContext
      | WebGLRenderingContext
      | null;
    if (!gl) return null;
    try {
      const limit = gl.getParameter(gl.MAX_TEXTURE_SIZE) as number;
      if (width > limit || height > limit) return null;
      const texture = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, texture);
      // A bitmap upload ignores the unpack settings and keeps the bitmap's own:
      // top row first, not premultiplied, no colour conversion.
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, bitmap);
      gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
      const data = new Uint8Array(width * height * 4);
      gl.pixelStorei(gl.PACK_ALIGNMENT, 1);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, data);
      if (gl.getError() !== gl.NO_ERROR) return null;
      // Texture row 0 holds the picture's top row, and reading starts there.
      return { width, height, data };
    } finally {
      gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
  };

  const readThroughCanvas = (): RgbaPixels => {
    const { width, height } = bitmap;
    const canvas = makeCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true }) as
      | OffscreenCanvasRenderingContext2D
      | CanvasRenderingContext2D
      | null;
    if (!context) throw new Error('no 2D drawing context for decoding the image');
    context.drawImage(bitmap, 0, 0);
    return { width, height, data: context.getImageData(0, 0, width, height).data };
  };

  try {
    return readThroughTexture() ?? readThroughCanvas();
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
