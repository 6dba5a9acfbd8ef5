/** The part of the browser's task scheduler used here (Chromium has it; WebKit does not). */
interface TaskScheduler {
  postTask(
    callback: () => void,
    options: { priority: "background"; signal: AbortSignal },
  ): Promise<unknown>;
}

const scheduler: TaskScheduler | undefined =
  typeof globalThis === "object"
    ? (globalThis as { scheduler?: TaskScheduler }).scheduler
    : undefined;

/**
 * Runs `work` in a task of its own once the page has nothing more pressing queued (input,
 * frames, other tasks) where the browser orders tasks by priority, else after a zero timeout.
 * Returns a function that cancels it.
 */
export function backgroundTask(work: () => void): () => void {
  if (scheduler && typeof scheduler.postTask === "function") {
    const abort = new AbortController();
    scheduler.postTask(work, { priority: "background", signal: abort.signal }).catch(() => {});
    return () => abort.abort();
  }
  const timer = setTimeout(work, 0);
  return () => clearTimeout(timer);
}
