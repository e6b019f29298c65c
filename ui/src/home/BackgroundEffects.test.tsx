// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { BackgroundEffects, effectKey } from "./BackgroundEffects";

afterEach(cleanup);

function layer(backgroundId: string | null) {
  const { container, rerender } = render(<BackgroundEffects backgroundId={backgroundId} />);
  return { container, rerender, fx: container.querySelector<HTMLElement>(".fx") };
}

// Class names of the layer's children in order, runs collapsed: "fx-windows fx-rain×40 fx-fog".
function runs(fx: HTMLElement): string {
  const out: Array<[string, number]> = [];
  for (const child of Array.from(fx.children)) {
    const last = out[out.length - 1];
    if (last && last[0] === child.className) last[1]++;
    else out.push([child.className, 1]);
  }
  return out.map(([name, n]) => (n === 1 ? name : `${name}×${n}`)).join(" ");
}

describe("effectKey", () => {
  it.each([
    ["b:space.png", "space"],
    ["u:space.png", "space"],
    ["u:space.jpg", "space.jpg"],
    ["u:a.png.png", "a.png"],
    ["u:my.png-winter.png", "my-winter.png"], // the first ".png", wherever it stands
    ["u:SPACE.PNG", "SPACE.PNG"], // case-sensitive
    ["space.png", "space"],
    ["x:space.png", "x:space"], // only the two source prefixes
    ["b:u:space.png", "u:space"], // and only one of them
  ])("%s → %s", (id, key) => {
    expect(effectKey(id)).toBe(key);
  });
});

describe("BackgroundEffects", () => {
  it.each([null, "", "u:sunset.png", "u:space.jpg", "u:a.png.png", "u:clip.mp4", "b:Space.png", "u:toString.png"])(
    "draws nothing for %s",
    (id) => {
      expect(layer(id).container.innerHTML).toBe("");
    },
  );

  it.each([
    ["b:space.png", "fx-star×24"],
    ["b:city.png", "fx-windows fx-rain×40 fx-fog"],
    ["b:volcano.png", "fx-glow-pulse fx-spark×18"],
    ["b:aurora.png", "fx-band×4"],
    ["b:autumn.png", "fx-leaf×22"],
    ["b:desert.png", "fx-heat fx-dust×14"],
    ["b:canyon.png", "fx-dust×10"],
    ["b:ruins.png", "fx-mote×16"],
    ["b:storm.png", "fx-flash fx-rain×50"],
    ["b:forest.png", "fx-mist×5"],
    ["b:meadow.png", "fx-petal×12"],
    ["b:lake.png", "fx-shimmer×14"],
    ["b:mountains.png", "fx-bird×18"],
    ["b:sunrise.png", "fx-bird×7"],
    ["b:swamp.png", "fx-firefly×20 fx-mist×3"],
    ["u:winter.png", "fx-snow×60"],
    ["u:birch.png", "fx-leaf×10"],
  ])("%s draws %s in order, hidden from assistive technology", (id, expected) => {
    const { fx } = layer(id);
    expect(fx).not.toBeNull();
    expect(fx!.className).toBe(`fx fx-${effectKey(id)}`);
    expect(fx!.getAttribute("aria-hidden")).toBe("true");
    expect(runs(fx!)).toBe(expected);
    expect(fx!.children.length).toBeLessThanOrEqual(60);
  });

  it("gives the plain layers no inline style", () => {
    for (const id of ["b:city.png", "b:volcano.png", "b:desert.png", "b:storm.png"]) {
      const { fx } = layer(id);
      const plain = fx!.firstElementChild!;
      expect(plain.getAttribute("style"), id).toBeNull();
      cleanup();
    }
    const { fx } = layer("b:city.png");
    expect(fx!.lastElementChild!.className).toBe("fx-fog");
    expect(fx!.lastElementChild!.getAttribute("style")).toBeNull();
  });

  // [id, class, index i within its group, inline values]; top "" where the class places it.
  it.each([
    ["b:space.png", "fx-star", 0, { left: "13%", top: "7%", delay: "0s", duration: "2s" }],
    ["b:space.png", "fx-star", 1, { left: "50%", top: "60%", delay: "0.4s", duration: "2.6s" }],
    ["b:space.png", "fx-star", 3, { left: "24%", top: "66%", delay: "1.2s", duration: "3.8s" }],
    ["b:city.png", "fx-rain", 4, { left: "11%", top: "", delay: "0.72s", duration: "0.7s" }],
    ["b:city.png", "fx-rain", 39, { left: "97.5%", top: "", delay: "1.62s", duration: "1.15s" }],
    ["b:volcano.png", "fx-spark", 2, { left: "56%", top: "", delay: "1s", duration: "3.9s" }],
    ["b:volcano.png", "fx-spark", 3, { left: "47%", top: "", delay: "1.5s", duration: "4.6s" }],
    ["b:aurora.png", "fx-band", 3, { left: "78%", top: "", delay: "3.9s", duration: "11.5s" }],
    ["b:autumn.png", "fx-leaf", 21, { left: "95.5%", top: "", delay: "4.5s", duration: "6.2s" }],
    ["b:desert.png", "fx-dust", 3, { left: "24.9%", top: "76%", delay: "2.7s", duration: "10.5s" }],
    ["b:desert.png", "fx-dust", 13, { left: "95.9%", top: "62%", delay: "5.4s", duration: "7.5s" }],
    ["b:canyon.png", "fx-dust", 2, { left: "22%", top: "76%", delay: "2.4s", duration: "12s", opacity: "0.8" }],
    ["b:ruins.png", "fx-mote", 15, { left: "96%", top: "73%", delay: "4.9s", duration: "5s" }],
    ["b:storm.png", "fx-rain", 49, { left: "99%", top: "", delay: "0.12s", duration: "0.67s" }],
    ["b:forest.png", "fx-mist", 4, { left: "85%", top: "", delay: "14s", duration: "28s", opacity: "0.65" }],
    ["b:meadow.png", "fx-petal", 11, { left: "93.3%", top: "", delay: "4.4s", duration: "11.5s" }],
    ["b:lake.png", "fx-shimmer", 13, { left: "97.5%", top: "79%", delay: "0.6s", duration: "3.5s" }],
    ["b:mountains.png", "fx-bird", 6, { left: "86%", top: "18%", delay: "4.8s", duration: "16s" }],
    ["b:mountains.png", "fx-bird", 7, { left: "9%", top: "24%", delay: "5.6s", duration: "18s" }], // 99 mod 90
    ["b:sunrise.png", "fx-bird", 6, { left: "74%", top: "32%", delay: "7.2s", duration: "17s" }],
    ["b:swamp.png", "fx-firefly", 19, { left: "1.8%", top: "54%", delay: "4.5s", duration: "6.2s" }], // 101.8 mod 100
    ["b:swamp.png", "fx-mist", 2, { left: "70%", top: "", delay: "8s", duration: "28s" }],
    ["u:winter.png", "fx-snow", 59, { left: "1.1%", top: "", delay: "5.6s", duration: "8s" }], // 101.1 mod 100
    ["u:birch.png", "fx-leaf", 9, { left: "94%", top: "", delay: "0s", duration: "11.6s" }],
  ] as const)("%s %s #%i", (id, cls, i, want) => {
    const { fx } = layer(id);
    const particle = fx!.querySelectorAll<HTMLElement>(`.${cls}`)[i];
    expect(particle).toBeDefined();
    const s = particle.style;
    expect({ left: s.left, top: s.top, delay: s.animationDelay, duration: s.animationDuration }).toEqual({
      left: want.left,
      top: want.top,
      delay: want.delay,
      duration: want.duration,
    });
    expect(s.opacity).toBe("opacity" in want ? want.opacity : "");
  });

  it("sizes the snowflakes 2, 3, 4 pixels in turn", () => {
    const flakes = Array.from(layer("u:winter.png").fx!.children) as HTMLElement[];
    expect(flakes.slice(0, 6).map((f) => [f.style.width, f.style.height])).toEqual([
      ["2px", "2px"],
      ["3px", "3px"],
      ["4px", "4px"],
      ["2px", "2px"],
      ["3px", "3px"],
      ["4px", "4px"],
    ]);
    expect(flakes[0].style.animationDuration).toBe("4s");
  });

  it("colours the birch leaves green and leaves the autumn leaves their own colour", () => {
    const birch = Array.from(layer("u:birch.png").fx!.children) as HTMLElement[];
    expect(new Set(birch.map((l) => l.style.backgroundColor))).toEqual(new Set(["rgb(156, 196, 106)"]));
    cleanup();
    const autumn = Array.from(layer("b:autumn.png").fx!.children) as HTMLElement[];
    expect(autumn.every((l) => l.style.backgroundColor === "" && l.style.width === "")).toBe(true);
  });

  it("builds the layer afresh for another background id, also of the same effect", () => {
    const { container, rerender } = layer("b:space.png");
    const first = container.querySelector(".fx");
    rerender(<BackgroundEffects backgroundId="u:space.png" />);
    const second = container.querySelector(".fx");
    expect(second).not.toBe(first);
    expect(second!.className).toBe("fx fx-space");
    rerender(<BackgroundEffects backgroundId="u:winter.png" />);
    expect(runs(container.querySelector<HTMLElement>(".fx")!)).toBe("fx-snow×60");
    rerender(<BackgroundEffects backgroundId={null} />);
    expect(container.innerHTML).toBe("");
  });
});
