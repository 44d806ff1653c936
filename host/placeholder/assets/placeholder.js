// Stand-in for the pages until they are built: shows that the bridge, the
// config scheme and the commands answer inside the host.
import { available, invoke } from '/assets/bridge.js';

const configBase = navigator.userAgent.includes('Windows') ? 'http://veskoconfig.localhost/' : 'veskoconfig://localhost/';
const checks = document.getElementById('checks');

function report(label, ok, detail = '') {
  const item = document.createElement('li');
  item.className = ok ? 'ok' : 'fail';
  item.textContent = detail ? `${label}: ${detail}` : label;
  checks.append(item);
}

async function attempt(label, action) {
  try {
    report(label, true, await action());
  } catch (failure) {
    report(label, false, String(failure));
  }
}

async function readConfig(path) {
  const response = await fetch(configBase + path, { cache: 'no-store' });
  if (!response.ok) throw `${response.status} ${await response.text()}`;
  return response.text();
}

async function viewerChecks() {
  let files = [];
  await attempt('config_list', async () => {
    files = await invoke('config_list', {});
    return `${files.length} files`;
  });
  const list = document.getElementById('files');
  for (const file of files) {
    const item = document.createElement('li');
    item.textContent = file;
    list.append(item);
  }

  await attempt('read galaxy.json', async () => {
    const text = await readConfig('galaxy.json');
    document.getElementById('galaxy').textContent = text;
    return `${text.length} characters`;
  });

  // Written, read back and removed again, so the user's tree is left as it was.
  const probe = 'biomes/host-check.json';
  await attempt('write, read back, delete', async () => {
    const contents = JSON.stringify({ written: new Date().toISOString() }, null, 2) + '\n';
    await invoke('config_write', { path: probe, contents });
    const back = await readConfig(probe);
    if (back !== contents) throw `read back ${JSON.stringify(back)}`;
    await invoke('config_delete', { path: probe });
    return `${probe} round trip`;
  });

  await attempt('refused path', async () => {
    try {
      await invoke('config_write', { path: 'systems/../galaxy.json', contents: '{}' });
    } catch (message) {
      return `host said "${message}"`;
    }
    throw 'the host accepted systems/../galaxy.json';
  });
}

async function editorChecks() {
  await attempt('config_list from the editor', async () => `${(await invoke('config_list', {})).length} files`);
}

report('bridge object in this page', available, available ? '' : 'missing');
if (available) {
  if (document.body.dataset.page === 'editor') await editorChecks();
  else await viewerChecks();
}
