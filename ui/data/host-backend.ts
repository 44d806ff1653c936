// The editor's config backend inside the desktop host: reads go through the
// config scheme, every change is one host command.
import type { ConfigBackend, UserRecord } from './backend';
import { hasVersion, pngBytes } from './backend';
import { callCommand, configSchemeUrl } from './host';
import { configFileText, globalFetch, type FetchLike } from './json';
import { readSchemeJson } from './sources';

const hostUser: UserRecord = { id: 0, email: 'this computer', role: 'admin' };

function sizeFrom(result: unknown): { width: number; height: number } {
  if (!Array.isArray(result) || typeof result[0] !== 'number' || typeof result[1] !== 'number') {
    throw new Error('The host gave no image size');
  }
  return { width: result[0], height: result[1] };
}

export function createHostConfigBackend(fetchImpl: FetchLike = globalFetch): ConfigBackend {
  return {
    me: async () => ({ ...hostUser }),
    login: async () => ({}),
    logout: async () => ({}),
    async list() {
      const result = await callCommand('config_list', {});
      return Array.isArray(result) ? result.filter((p): p is string => typeof p === 'string') : [];
    },
    readJson: (path) => readSchemeJson(path, fetchImpl),
    async writeJson(path, data) {
      await callCommand('config_write', { path, contents: configFileText(data) });
    },
    async deleteFolder(folder) {
      await callCommand('config_delete_folder', { folder });
    },
    async deleteFile(path) {
      await callCommand('config_delete', { path });
    },
    async uploadPng(path, image) {
      return sizeFrom(await callCommand('config_write_png', await pngBytes(image), { 'x-config-path': path }));
    },
    assetUrl: (path, version) => configSchemeUrl(path) + (hasVersion(version) ? `?v=${version}` : ''),
  };
}
