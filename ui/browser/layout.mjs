// Layout checks by element boxes, run inside the page on one root (a dialog's panel or a screen):
//   clipped text   a text whose glyphs reach past an ancestor that hides its overflow (and does not
//                  scroll), or past the window, or that is cut with an ellipsis, or that runs out of
//                  its own box (and so over whatever lies beside it);
//   overlaps       two controls, or a control and a text, or two texts, whose boxes cross while
//                  neither holds the other.
//   slivers        a box that scrolls for only a few pixels: its content barely misses the room it
//                  has, and what sits at its edge is cut and needs a scrollbar to be read.
// Each problem is one line naming the elements, so a failing test says what to look at.

export async function layoutProblems(page, rootSelector) {
  return page.evaluate((selector) => {
    const roots = [...document.querySelectorAll(selector)];
    if (roots.length === 0) return [`${selector}: not found`];
    const problems = [];
    const name = (el) => {
      const text = (el.textContent ?? "").trim().replace(/\s+/g, " ").slice(0, 40);
      const cls = typeof el.className === "string" && el.className ? "." + el.className.trim().split(/\s+/).join(".") : "";
      return `<${el.tagName.toLowerCase()}${cls}>${text ? ` "${text}"` : ""}`;
    };
    const visible = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        if (style.display === "none" || style.visibility === "hidden" || Number(style.opacity) === 0) return false;
        if (e.getAttribute("aria-hidden") === "true" && e.classList.contains("fx")) return false; // particles
      }
      const box = el.getBoundingClientRect();
      return box.width > 0 && box.height > 0;
    };
    const clips = (style) => ({
      x: style.overflowX !== "visible",
      y: style.overflowY !== "visible",
      scrolls: /auto|scroll/.test(style.overflowX + style.overflowY),
    });
    const SLACK = 1; // sub-pixel rounding

    // Texts: the elements holding a text node of their own.
    const texts = [];
    for (const root of roots) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const el = node.parentElement;
        if (!el || !visible(el) || el.closest("option, select, script, style")) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const boxes = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
        if (boxes.length === 0) continue;
        texts.push({ el, boxes });
      }
    }

    // Clipped text.
    const seen = new Set();
    for (const { el, boxes } of texts) {
      if (seen.has(el)) continue;
      const style = getComputedStyle(el);
      if (style.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth + SLACK) {
        problems.push(`cut with an ellipsis: ${name(el)}`);
        seen.add(el);
        continue;
      }
      // A box narrower than its own unbroken text lets the text spill out over its neighbours.
      if (style.display !== "inline" && style.overflowX === "visible" && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + SLACK) {
        problems.push(`runs out of its box: ${name(el)}`);
        seen.add(el);
        continue;
      }
      const outside = (box, edge) =>
        box.left < edge.left - SLACK || box.right > edge.right + SLACK || box.top < edge.top - SLACK || box.bottom > edge.bottom + SLACK;
      const windowEdge = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
      let scrolled = false; // a text scrolled out of sight in a scrolling box can be scrolled back
      for (let a = el.parentElement; a && !scrolled; a = a.parentElement) scrolled = clips(getComputedStyle(a)).scrolls;
      if (!scrolled && boxes.some((b) => outside(b, windowEdge))) {
        problems.push(`outside the window: ${name(el)}`);
        seen.add(el);
        continue;
      }
      for (let a = el; a && a !== document.body; a = a.parentElement) {
        const c = clips(getComputedStyle(a));
        if (c.scrolls || (!c.x && !c.y)) continue;
        const edge = a.getBoundingClientRect();
        const cut = boxes.some(
          (b) =>
            (c.x && (b.left < edge.left - SLACK || b.right > edge.right + SLACK)) ||
            (c.y && (b.top < edge.top - SLACK || b.bottom > edge.bottom + SLACK)),
        );
        if (cut) {
          problems.push(`clipped by ${name(a)}: ${name(el)}`);
          seen.add(el);
          break;
        }
      }
    }

    // Boxes that scroll for a sliver: a scrollbar for less than a line of text.
    const SLIVER = 20;
    for (const root of roots) {
      for (const el of [root, ...root.querySelectorAll("*")]) {
        const style = getComputedStyle(el);
        if (!visible(el)) continue;
        const overY = el.scrollHeight - el.clientHeight;
        const overX = el.scrollWidth - el.clientWidth;
        if (/auto|scroll/.test(style.overflowY) && overY > SLACK && overY < SLIVER) problems.push(`scrolls for ${overY} px only: ${name(el)}`);
        if (/auto|scroll/.test(style.overflowX) && overX > SLACK && overX < SLIVER) problems.push(`scrolls sideways for ${overX} px only: ${name(el)}`);
      }
    }

    // Overlaps between controls and texts that are not nested in one another.
    const CONTROLS = "button, input:not([type=hidden]), select, textarea, a[href], [role=tab], [role=slider], [role=switch], [role=checkbox]";
    const items = [];
    for (const root of roots) {
      for (const el of root.querySelectorAll(CONTROLS)) {
        if (!visible(el) || el.matches("input[type=file]")) continue;
        items.push({ el, boxes: [el.getBoundingClientRect()] });
      }
    }
    for (const t of texts) {
      // A text inside a control is the control's own.
      if (!t.el.closest(CONTROLS)) items.push(t);
    }
    const cross = (a, b) => {
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      return w > SLACK && h > SLACK;
    };
    for (let i = 0; i < items.length; i++) {
      for (let j = i + 1; j < items.length; j++) {
        const a = items[i].el;
        const b = items[j].el;
        if (a === b || a.contains(b) || b.contains(a)) continue;
        if (items[i].boxes.some((x) => items[j].boxes.some((y) => cross(x, y)))) {
          problems.push(`overlap: ${name(a)} and ${name(b)}`);
        }
      }
    }
    return [...new Set(problems)];
  }, rootSelector);
}
