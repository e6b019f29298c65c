import { defineConfig } from "vitest/config";

// Relative asset references ("./assets/…"), so the page works from the shell's own scheme.
// JSX goes through esbuild's automatic runtime; no framework plug-in is needed.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    // The page is compiled into the executable and never fetched over a network, so chunk size
    // matters only for what the start has to run: the skin preview's 3D viewer (three.js, the
    // largest part) is its own chunk, loaded when a preview is first shown.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      // Libraries mark their modules "use client" for server rendering; it means nothing here.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  // A generous per-test limit: component tests render whole dialogs in jsdom, slow on a busy 2-core machine.
  // Test files run in VM contexts of shared worker threads: jsdom, React and the libraries are loaded
  // once per worker rather than once per file, which halves the run's CPU time.
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    testTimeout: 30000,
    pool: "vmThreads",
  },
});
