// The few WASI calls libc++ links into core.wasm. The core does no I/O; only
// a failure message on stdout/stderr can reach fd_write, so it goes to the
// console instead of being lost.

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_SPIPE = 70;

export function wasiImports(memory: () => WebAssembly.Memory): WebAssembly.ModuleImports {
  const decoder = new TextDecoder();
  return {
    fd_write(fd: number, iovs: number, iovsLength: number, written: number): number {
      if (fd !== 1 && fd !== 2) return ERRNO_BADF;
      const view = new DataView(memory().buffer);
      let text = '';
      let total = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view.getUint32(iovs + 8 * i, true);
        const length = view.getUint32(iovs + 8 * i + 4, true);
        text += decoder.decode(new Uint8Array(memory().buffer, base, length), { stream: true });
        total += length;
      }
      if (text) (fd === 1 ? console.log : console.error)(`core.wasm: ${text.trimEnd()}`);
      view.setUint32(written, total, true);
      return ERRNO_SUCCESS;
    },
    fd_seek(): number {
      return ERRNO_SPIPE;
    },
    fd_close(): number {
      return ERRNO_SUCCESS;
    },
  };
}
