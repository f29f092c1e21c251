import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';
import tailwindcss from '@tailwindcss/vite';

// The native build embeds exactly three files (index.html, one script, one style sheet),
// so nothing else may be emitted: no public/ copy, no preload helper, no split chunks.
export default defineConfig({
  plugins: [preact({ devToolsEnabled: false, prefreshEnabled: false }), tailwindcss()],
  publicDir: false,
  build: {
    target: 'es2022',
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    sourcemap: false,
    chunkSizeWarningLimit: 200,
    rolldownOptions: {
      output: { assetFileNames: 'assets/index-[hash][extname]' },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.{ts,tsx}'],
    css: false,
    restoreMocks: true,
    // The machines are shared: a slow minute must not fail a test.
    testTimeout: 20_000,
  },
});
