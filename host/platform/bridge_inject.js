// Injected at document start into every frame of the program's pages: the
// one object through which a page calls the host's commands.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VESKO_BRIDGE__')) return;
  const base = '@IPC_BASE@';
  const key = '@KEY@';
  // Taken now, before any page script could replace it.
  const send = window.fetch.bind(window);
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v) || v instanceof Blob;

  // Resolves with the command's JSON result; rejects with the host's message
  // as a plain string.
  async function invoke(command, body, options) {
    const headers = {};
    for (const [name, value] of Object.entries((options && options.headers) || {})) headers[name] = String(value);
    let payload;
    if (isBytes(body)) {
      payload = body;
      headers['content-type'] = 'application/octet-stream';
    } else {
      payload = JSON.stringify(body === undefined ? {} : body);
      headers['content-type'] = 'application/json';
    }
    headers['x-vesko-key'] = key;
    let response;
    let text;
    try {
      response = await send(base + encodeURIComponent(command), { method: 'POST', headers, body: payload, cache: 'no-store' });
      text = await response.text();
    } catch (failure) {
      throw String((failure && failure.message) || failure);
    }
    if (!response.ok) throw text;
    return JSON.parse(text);
  }

  Object.defineProperty(window, '__VESKO_BRIDGE__', { value: Object.freeze({ invoke }) });
})();
