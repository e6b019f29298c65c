// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { onDemand, WhenLoaded } from "./onDemand";

afterEach(cleanup);

interface Chunk {
  Dialog(): JSX.Element;
}
const chunk: Chunk = { Dialog: () => <div data-testid="dialog" /> };

// An import that fails the first `failures` times, then arrives.
function flakyImport(failures: number) {
  let calls = 0;
  return vi.fn(() => (++calls <= failures ? Promise.reject(new Error("chunk did not arrive")) : Promise.resolve(chunk)));
}

describe("code on demand", () => {
  it("asks once while a request is on its way and keeps the module once it has arrived", async () => {
    const importModule = flakyImport(0);
    const code = onDemand(importModule);
    expect(code.loaded()).toBeNull();
    const [a, b] = [code.load(), code.load()];
    expect(await a).toBe(chunk);
    expect(await b).toBe(chunk);
    expect(code.loaded()).toBe(chunk);
    await code.load();
    expect(importModule).toHaveBeenCalledTimes(1);
  });

  it("forgets a failed request, so the next showing asks again", async () => {
    const importModule = flakyImport(1);
    const code = onDemand(importModule);
    await expect(code.load()).rejects.toThrow("chunk did not arrive");
    expect(code.loaded()).toBeNull();
    expect(await code.load()).toBe(chunk);
    expect(importModule).toHaveBeenCalledTimes(2);
  });

  it("shows nothing until the chunk arrives, then the children with it", async () => {
    const onFailed = vi.fn();
    render(
      <WhenLoaded code={onDemand(flakyImport(0))} onFailed={onFailed}>
        {({ Dialog }) => <Dialog />}
      </WhenLoaded>,
    );
    expect(screen.queryByTestId("dialog")).toBeNull();
    await screen.findByTestId("dialog");
    expect(onFailed).not.toHaveBeenCalled();
  });

  it("reports a chunk that does not arrive once and shows nothing; the next mount loads it", async () => {
    const code = onDemand(flakyImport(1));
    const onFailed = vi.fn();
    const view = render(
      <WhenLoaded code={code} onFailed={onFailed}>
        {({ Dialog }) => <Dialog />}
      </WhenLoaded>,
    );
    await waitFor(() => expect(onFailed).toHaveBeenCalledTimes(1));
    expect(String(onFailed.mock.calls[0][0])).toContain("chunk did not arrive");
    expect(screen.queryByTestId("dialog")).toBeNull();
    view.unmount();

    render(
      <WhenLoaded code={code} onFailed={onFailed}>
        {({ Dialog }) => <Dialog />}
      </WhenLoaded>,
    );
    await screen.findByTestId("dialog");
    expect(onFailed).toHaveBeenCalledTimes(1);
  });
});
