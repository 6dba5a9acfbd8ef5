const KIB = 1024;
const MIB = 1024 * 1024;
/** Below this many bytes, kilobytes keep one decimal. */
const KB_DECIMAL_LIMIT = 10240;

/** "n B", "n.n KB" (whole above 10 KB) or "n.n MB". */
export function formatSize(bytes: number): string {
  if (bytes < KIB) return `${bytes} B`;
  if (bytes < MIB) {
    const kb = bytes / KIB;
    return `${bytes < KB_DECIMAL_LIMIT ? kb.toFixed(1) : Math.round(kb)} KB`;
  }
  return `${(bytes / MIB).toFixed(1)} MB`;
}
