// Save ids, shown to players as the save code.

const SAVE_ID = /^[A-Za-z0-9_-]{24,64}$/;

export function isValidSaveId(text: unknown): text is string {
  return typeof text === 'string' && SAVE_ID.test(text);
}

type RandomFill = (bytes: Uint8Array) => Uint8Array;

const platformRandom: RandomFill = (bytes) => crypto.getRandomValues(bytes);

/** 24 random bytes in URL-safe Base64 without padding: 32 characters. */
export function newSaveId(fill: RandomFill = platformRandom): string {
  const bytes = fill(new Uint8Array(24));
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
