// Drives the real program through its bridge and schemes, then hands the
// observations to the test-only e2e_report command. The checks live in the
// C++ test, which also looks at the files on disk.
const bridge = globalThis.__VESKO_BRIDGE__;
const configBase = 'veskoconfig://localhost/';
const report = {};

const violations = [];
document.addEventListener('securitypolicyviolation', (event) => violations.push(event.violatedDirective));

// The call's outcome as data: a failure keeps its message and its type, as
// the bridge must reject with a plain string.
async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (failure) {
    return { ok: false, error: String(failure), errorType: typeof failure };
  }
}

async function read(path, init = {}) {
  const response = await fetch(configBase + path, { cache: 'no-store', ...init });
  return {
    status: response.status,
    type: response.headers.get('content-type'),
    cache: response.headers.get('cache-control'),
    text: await response.text(),
  };
}

function pngOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  g.fillStyle = '#46d2e6';
  g.fillRect(0, 0, width, height);
  return new Promise((resolve, reject) =>
    canvas.toBlob(async (blob) => (blob ? resolve(new Uint8Array(await blob.arrayBuffer())) : reject('no blob')), 'image/png'),
  );
}

function loadImage(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => resolve({ error: 'image did not load' });
    image.src = url;
  });
}

const png = (bytes, path) => bridge.invoke('config_write_png', bytes, { headers: { 'x-config-path': path } });

async function bridgeShape() {
  report.global = typeof bridge?.invoke === 'function';
  const module = await import('/assets/bridge.js');
  report.module = { available: module.available, list: await settle(module.invoke('config_list', {})) };
  report.list = await settle(bridge.invoke('config_list', {}));
}

async function configScheme() {
  report.scheme = {
    galaxy: await read('galaxy.json'),
    doubleSlashWithQuery: await read('//galaxy.json?v=12'),
    post: await read('galaxy.json', { method: 'POST', body: 'ignored' }),
    missing: await read('systems/e2e_missing/none.json'),
    outside: await read('config/galaxy.json'),
    bare: await read(''),
  };
}

const WRITTEN = '{\n  "name": "E2E System",\n  "text": "ü ✓"\n}\n';

async function writes() {
  report.write = await settle(bridge.invoke('config_write', { path: 'systems/e2e_system/system.json', contents: WRITTEN }));
  report.writtenText = WRITTEN;
  report.readBack = await read('systems/e2e_system/system.json');

  const small = await pngOf(37, 21);
  report.png = {
    keep: await settle(png(small, 'systems/e2e_system/keep.png')),
    gone: await settle(png(small, 'systems/e2e_system/gone.png')),
    image: await loadImage(configBase + 'systems/e2e_system/keep.png?v=1'),
    fetched: await read('systems/e2e_system/keep.png'),
    bytes: small.length,
  };
  const limit = 12 * 1024 * 1024;
  const big = new Uint8Array(limit);
  big.set(small);
  report.png.atLimit = await settle(png(big, 'systems/e2e_system/big.png'));
  const over = new Uint8Array(limit + 1);
  over.set(small);
  report.png.overLimit = await settle(png(over, 'systems/e2e_system/over.png'));

  report.deleteFile = await settle(bridge.invoke('config_delete', { path: 'systems/e2e_system/gone.png' }));
  report.afterDelete = (await read('systems/e2e_system/gone.png')).status;

  await bridge.invoke('config_write', { path: 'systems/e2e_doomed/system.json', contents: '{}' });
  await bridge.invoke('config_write', { path: 'systems/e2e_doomed/planets/p1/planet.json', contents: '{}' });
  report.deleteFolder = await settle(bridge.invoke('config_delete_folder', { folder: 'systems/e2e_doomed' }));

  // Sent together; the host answers them one after another.
  const burst = Array.from({ length: 8 }, (_, i) =>
    settle(bridge.invoke('config_write', { path: `biomes/e2e_burst_${i}.json`, contents: `{"n": ${i}}` })),
  );
  report.burst = await Promise.all(burst);
  report.listAfter = await settle(bridge.invoke('config_list', {}));
}

async function failures() {
  const write = (args) => bridge.invoke('config_write', args);
  const cases = {
    dotdot: () => write({ path: 'systems/../galaxy.json', contents: '{}' }),
    unknownRoot: () => write({ path: 'Systems/x/system.json', contents: '{}' }),
    textFile: () => write({ path: 'systems/x/notes.txt', contents: '{}' }),
    pngByWrite: () => write({ path: 'systems/x/map.png', contents: '{}' }),
    badJson: () => write({ path: 'systems/e2e_system/system.json', contents: '{' }),
    missingArgument: () => write({ path: 'systems/x/system.json' }),
    pngWithoutPath: () => bridge.invoke('config_write_png', new Uint8Array([1, 2, 3])),
    pngAsJson: () => bridge.invoke('config_write_png', {}, { headers: { 'x-config-path': 'systems/x/a.png' } }),
    notPng: () => png(new TextEncoder().encode('not a png at all, really'), 'systems/e2e_system/bad.png'),
    pngToJsonPath: () => png(new Uint8Array([137, 80, 78, 71]), 'systems/e2e_system/system.json'),
    deleteGalaxy: () => bridge.invoke('config_delete', { path: '/galaxy.json' }),
    deleteMissing: () => bridge.invoke('config_delete', { path: 'systems/e2e_system/none.json' }),
    deleteFolderRoot: () => bridge.invoke('config_delete_folder', { folder: 'biomes' }),
    deleteFolderMissing: () => bridge.invoke('config_delete_folder', { folder: 'systems/e2e_missing' }),
    unknownCommand: () => bridge.invoke('nope', {}),
  };
  report.failures = {};
  for (const [name, call] of Object.entries(cases)) report.failures[name] = await settle(call());
}

// Calls that do not carry the run's key reach no command.
async function keyless() {
  const body = JSON.stringify({ path: 'systems/e2e_system/intruder.json', contents: '{}' });
  const attempt = async (headers) => {
    const response = await fetch('ipc://localhost/config_write', { method: 'POST', headers, body });
    return { status: response.status, text: await response.text() };
  };
  report.keyless = {
    none: await attempt({ 'content-type': 'application/json' }),
    wrong: await attempt({ 'content-type': 'application/json', 'x-vesko-key': '0123456789abcdef0123456789abcdef' }),
  };
}

async function pagePolicy() {
  let evaluated;
  try {
    evaluated = `allowed ${eval('1 + 1')}`;
  } catch (failure) {
    evaluated = `blocked ${failure.name}`;
  }
  const remote = await settle(fetch('http://127.0.0.1:9/'));
  const own = await fetch('/e2e/e2e.html');
  let wasm;
  try {
    const { instance } = await WebAssembly.instantiateStreaming(fetch('/e2e/assets/empty.wasm'));
    wasm = { ok: true, exports: Object.keys(instance.exports).length };
  } catch (failure) {
    wasm = { ok: false, error: String(failure) };
  }
  const wasmType = (await fetch('/e2e/assets/empty.wasm')).headers.get('content-type');
  const missingPage = await fetch('/e2e/none.html');
  report.policy = {
    eval: evaluated,
    remote: remote.ok ? 'reached' : 'refused',
    header: own.headers.get('content-security-policy'),
    wasm,
    wasmType,
    missingPage: missingPage.status,
    violations,
  };
  localStorage.setItem('vesko.e2e.v1', 'kept');
  report.localStorage = localStorage.getItem('vesko.e2e.v1');
}

function frameCheck() {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ error: 'the frame did not answer' }), 20000);
    window.addEventListener('message', (event) => {
      if (event.data && event.data.frame) {
        clearTimeout(timer);
        resolve(event.data.frame);
      }
    });
    const frame = document.createElement('iframe');
    frame.src = '/e2e/frame.html';
    document.body.append(frame);
  });
}

// The read-only copy of the factory tree among the embedded pages.
async function bundledCopy(paths) {
  report.bundled = {};
  for (const path of ['manifest.json', ...paths]) {
    const response = await fetch('/config/' + path);
    report.bundled[path] = { status: response.status, bytes: (await response.arrayBuffer()).byteLength };
  }
}

async function revealFolder() {
  report.reveal = await settle(bridge.invoke('config_reveal', {}));
}

try {
  await bridgeShape();
  await bundledCopy(report.list.value ?? []);
  await configScheme();
  await writes();
  await failures();
  await keyless();
  await pagePolicy();
  report.frame = await frameCheck();
  await revealFolder();
} catch (failure) {
  report.fatal = String(failure && failure.stack ? failure.stack : failure);
}
document.getElementById('state').textContent = 'reporting';
await bridge.invoke('e2e_report', report);
