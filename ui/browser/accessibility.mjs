// The accessibility check shared by the page's browser tests and the real-window test: axe-core's
// rules over a screen or a dialog, less what the page's own fixed colours and structures cause.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

export const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Everything else fails the check. Each entry: the rule, the elements (a CSS selector) and why it stays.
export const ACCEPTED = [
  { rule: "color-contrast", selector: ".st-side-title, .st-side-foot, .st-disk, .st-hint", why: "the settings dialog's column title and foot, disk note and hint are --txt-3 by the stylesheet" },
  { rule: "color-contrast", selector: ".sk-side-top > span", why: "the profile dialog's top line is --txt-3 on #0b0c10 by the stylesheet" },
  { rule: "image-redundant-alt", selector: ".bg-dock-card img", why: "a dock card's picture carries the card's title as its alternative text, beside the title itself" },
  { rule: "nested-interactive", selector: ".bg-dock-card", why: "a dock card is a button that holds its own delete button" },
  { rule: "color-contrast", selector: ".ws-tab.active, .ws-install, .ws-item-badge, .ws-actions .mini-btn.primary", why: "the workshop's white on the theme's accent (#10b981 by default) by the stylesheet" },
  { rule: "color-contrast", selector: ".ws-cat, .ws-item-info > p, .ws-like, .ws-field > span, .ws-bg-title, .ws-prev-hint, .ws-note", why: "the workshop's small texts are --txt-3 by the stylesheet" },
  { rule: "color-contrast", selector: ".ws-mini *", why: "a miniature launcher is drawn in the colours of the theme it shows, as a picture (hidden from assistive technology)" },
];
