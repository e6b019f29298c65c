// A rejected command carries the native error text as a plain string; anything else (a page-side
// exception) is turned into its message so it can still be shown in place.
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function ignore(): void {}
