import { defineConfig } from 'vite';

// core.wasm is served from public/ as it is; the pages fetch it by address.
export default defineConfig({
  build: {
    target: 'es2022',
  },
});
