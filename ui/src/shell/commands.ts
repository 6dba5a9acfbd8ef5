/** Ids of the menu commands; the context menus of the views use the same ids. */
export const COMMAND_IDS = [
  "open-folder",
  "new-window",
  "new-file",
  "new-folder",
  "save",
  "save-all",
  "close-tab",
  "close-window",
  "find-in-file",
  "global-search",
  "filter",
  "timeline",
  "tour-history",
  "toggle-md",
  "toggle-md-split",
  "toggle-sidebar",
  "toggle-wrap",
  "toggle-hidden",
  "toggle-diag",
  "prev-tab",
  "next-tab",
  "nav-back",
  "nav-forward",
  "zoom-in",
  "zoom-out",
  "zoom-reset",
  "refresh",
  "minimize-win",
  "zoom-win",
  "cycle-window",
  "shortcuts",
  "mcp-guide",
  "mcp-copy",
] as const;

export type CommandId = (typeof COMMAND_IDS)[number];

export function isCommandId(value: string): value is CommandId {
  return (COMMAND_IDS as readonly string[]).includes(value);
}

type Handler = () => void;
type Listener = () => void;

/**
 * Who runs each command. The shell registers its own commands; each view registers the
 * commands it brings (tabs, tree, search, tours, timeline, language servers). A command
 * nobody has registered is shown disabled and does nothing.
 */
export class CommandRegistry {
  private readonly handlers = new Map<CommandId, Handler[]>();
  private readonly fallbacks = new Map<CommandId, Handler>();
  private readonly listeners = new Set<Listener>();
  private version = 0;

  /** The latest registration wins; unregistering brings the previous one back. */
  register(id: CommandId, handler: Handler): () => void {
    const stack = this.handlers.get(id) ?? [];
    stack.push(handler);
    this.handlers.set(id, stack);
    this.changed();
    return () => {
      const current = this.handlers.get(id);
      const index = current ? current.lastIndexOf(handler) : -1;
      if (current && index >= 0) {
        current.splice(index, 1);
        if (current.length === 0) this.handlers.delete(id);
        this.changed();
      }
    };
  }

  /**
   * The shell's own way of running a command, used only while no view provides it. Views mount
   * (and register) before the shell's effects run, so a plain registration would shadow them.
   */
  registerFallback(id: CommandId, handler: Handler): () => void {
    this.fallbacks.set(id, handler);
    this.changed();
    return () => {
      if (this.fallbacks.get(id) === handler) {
        this.fallbacks.delete(id);
        this.changed();
      }
    };
  }

  has(id: CommandId): boolean {
    return this.handlers.has(id) || this.fallbacks.has(id);
  }

  /** Runs the command; false when no one provides it. */
  run(id: CommandId): boolean {
    const stack = this.handlers.get(id);
    const handler = stack && stack.length > 0 ? stack[stack.length - 1] : this.fallbacks.get(id);
    if (!handler) return false;
    handler();
    return true;
  }

  /** Changes whenever a command comes or goes (for re-rendering menus). */
  get revision(): number {
    return this.version;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    this.version += 1;
    for (const listener of [...this.listeners]) listener();
  }
}
