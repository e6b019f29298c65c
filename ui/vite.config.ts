import { defineConfig } from "vitest/config";

// Relative asset references ("./assets/…"), so the page works from the shell's own scheme.
// JSX goes through esbuild's automatic runtime; no framework plug-in is needed.
export default defineConfig({
  base: "./",
  esbuild: { jsx: "automatic" },
  build: { outDir: "dist", emptyOutDir: true, assetsInlineLimit: 0, sourcemap: false },
  // A generous per-test limit: component tests render whole dialogs in jsdom, slow on a busy 2-core machine.
  test: { environment: "node", include: ["src/**/*.test.ts", "src/**/*.test.tsx"], testTimeout: 30000 },
});
