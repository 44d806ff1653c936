// Runs inside a frame of the test page: the bridge must be here too.
const bridge = globalThis.__VESKO_BRIDGE__;
const answer = { bridge: typeof bridge?.invoke === 'function' };
try {
  answer.list = (await bridge.invoke('config_list', {})).length;
} catch (failure) {
  answer.error = String(failure);
}
parent.postMessage({ frame: answer }, location.origin);
