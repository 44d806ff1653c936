// What the editor calls to read and change config. The host config backend
// and the remote server client both offer this; only the remote one has the
// optional operations, and the editor enables features by their presence.

export type UserRole = 'editor' | 'admin';

export interface UserRecord {
  id: number;
  email: string;
  role: UserRole;
}

export interface PngSize {
  width: number;
  height: number;
}

export type PngImage = Blob | ArrayBuffer | Uint8Array;

export interface TeamApi {
  list(): Promise<UserRecord[]>;
  add(email: string, password: string, role: UserRole): Promise<void>;
  setRole(id: number, role: UserRole): Promise<void>;
  setPassword(id: number, password: string): Promise<void>;
  remove(id: number): Promise<void>;
  changePassword(current: string, next: string): Promise<void>;
}

export interface PlanetFlags {
  /** Planet folders ("systems/{system}/planets/{planet}") whose file is locked. */
  locked: Set<string>;
  /** Planet folder → the non-empty `parent` of its file. */
  parents: Map<string, string>;
}

export interface ConfigBackend {
  /** The signed-in user, or null. Never fails. */
  me(): Promise<UserRecord | null>;
  login(email: string, password: string): Promise<Record<string, unknown>>;
  logout(): Promise<Record<string, unknown>>;
  list(): Promise<string[]>;
  /** The parsed file, or null when there is no such file. */
  readJson(path: string): Promise<unknown>;
  writeJson(path: string, data: unknown): Promise<void>;
  deleteFolder(folder: string): Promise<void>;
  deleteFile(path: string): Promise<void>;
  /** The host reports the stored image's size; the server does not. */
  uploadPng(path: string, image: PngImage): Promise<PngSize | undefined>;
  assetUrl(path: string, version?: string | number): string;
  team?: TeamApi;
  lockedPlanets?(): Promise<Set<string>>;
  planetFlags?(): Promise<PlanetFlags>;
}

export async function pngBytes(image: PngImage): Promise<Uint8Array> {
  if (image instanceof Uint8Array) return image;
  if (image instanceof ArrayBuffer) return new Uint8Array(image);
  return new Uint8Array(await image.arrayBuffer());
}

/** A version given as "" or not at all adds nothing to an asset address. */
export function hasVersion(version: string | number | undefined): version is string | number {
  return version !== undefined && version !== null && String(version) !== '';
}
