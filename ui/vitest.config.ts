import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // The golden tests start the native command line once per system.
    testTimeout: 30_000,
  },
});
