import type { Transport } from "@codemirror/lsp-client";
import { workspaceFolderOf } from "./file-uri";

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function parsed(text: string): Json | null {
  try {
    const v: unknown = JSON.parse(text);
    return isObject(v) ? v : null;
  } catch {
    return null;
  }
}

/**
 * The `initialize` request as this project's servers need it: with the project as its one
 * workspace folder, and the client saying it answers folder and configuration requests.
 */
export function withWorkspaceFolders(message: Json, root: string): Json {
  if (message.method !== "initialize" || !isObject(message.params)) return message;
  const params = message.params;
  if ("workspaceFolders" in params) return message;
  const next: Json = { ...params, workspaceFolders: [workspaceFolderOf(root)] };
  if (isObject(params.capabilities) && isObject(params.capabilities.workspace)) {
    next.capabilities = {
      ...params.capabilities,
      workspace: { ...params.capabilities.workspace, workspaceFolders: true, configuration: true },
    };
  }
  return { ...message, params: next };
}

/** The answer to a request the server makes of the client. */
export function answerServerRequest(request: Json, root: string): Json {
  let result: unknown = null;
  if (request.method === "workspace/configuration") {
    const items = isObject(request.params) ? request.params.items : undefined;
    result = Array.isArray(items) ? items.map(() => ({})) : [];
  } else if (request.method === "workspace/workspaceFolders") {
    result = [workspaceFolderOf(root)];
  }
  return { jsonrpc: "2.0", id: request.id, result };
}

/** How the language client's notifications begin; its requests carry an id before the method. */
const NOTIFICATION_HEAD = '{"jsonrpc":"2.0","method":';

/**
 * A message this long (a whole document) goes to the host in a task of its own, the messages
 * after it waiting their turn: encoding it for the bridge would otherwise lengthen the long task
 * that wrote it by as much again.
 */
export const LARGE_MESSAGE_CHARS = 256 * 1024;

/** Error code the client sees for requests left unanswered by a server that ended. */
export const SERVER_ENDED = -32099;

/** A message on its way to the host: whole, or in slices written out as they are sent. */
type Outgoing = string | { slices: Iterable<string> };

const isLarge = (m: Outgoing) => typeof m !== "string" || m.length >= LARGE_MESSAGE_CHARS;

/** Sends a message given in slices to the host; resolves once it has gone. */
export type SlicedSend = (sessionId: string, slices: Iterable<string>) => Promise<void>;

/** Thrown into the slices of a message still being written when its session ends. */
class SessionEnded extends Error {}

/**
 * One language-server session over the bridge: messages go out with "lspSend" and come back as
 * "lspMessage" events. Requests the server makes are answered here; when the session ends, the
 * requests still waiting get an error at once instead of running into their time-out.
 */
export class LspTransport implements Transport {
  private readonly handlers = new Set<(value: string) => void>();
  /** Ids of the client's requests the server has not answered yet. */
  private readonly waiting = new Set<string | number>();
  private ended = false;
  /** Messages held behind a large one until its task comes; null when none is held. */
  private held: Outgoing[] | null = null;

  constructor(
    readonly sessionId: string,
    private readonly root: string,
    private readonly sendToHost: (sessionId: string, message: string) => void,
    private readonly sendSlicesToHost: SlicedSend = async (id, slices) =>
      sendToHost(id, [...slices].join("")),
  ) {}

  get closed(): boolean {
    return this.ended;
  }

  send(message: string): void {
    if (this.ended) throw new Error("The language server has stopped");
    // The client writes notifications with the method first and no id: nothing to track or
    // amend, and the ones that carry a whole document are too large to read again for nothing.
    if (message.startsWith(NOTIFICATION_HEAD)) return this.toHost(message);
    const value = parsed(message);
    if (!value) return this.toHost(message);
    if ("id" in value && "method" in value) this.waiting.add(value.id as string | number);
    const out = withWorkspaceFolders(value, this.root);
    this.toHost(out === value ? message : JSON.stringify(out));
  }

  /**
   * Sends a notification given in slices (a whole document, read and escaped a slice per task),
   * in order with the other messages: those after it wait until it has gone.
   */
  sendInSlices(slices: Iterable<string>): void {
    if (this.ended) throw new Error("The language server has stopped");
    this.toHost({ slices });
  }

  /** Sends in order; a large message waits for a task of its own. */
  private toHost(message: Outgoing): void {
    if (this.held) {
      this.held.push(message);
    } else if (!isLarge(message)) {
      this.sendToHost(this.sessionId, message as string);
    } else {
      this.held = [message];
      setTimeout(() => void this.sendHeld(), 0);
    }
  }

  private async sendHeld(): Promise<void> {
    const held = this.held ?? [];
    while (held.length > 0 && !this.ended) {
      const next = held.shift()!;
      if (typeof next === "string") this.sendToHost(this.sessionId, next);
      else {
        await this.sendSlicesToHost(this.sessionId, this.whileOpen(next.slices)).catch(() => {});
      }
      if (held.length > 0 && isLarge(held[0])) {
        setTimeout(() => void this.sendHeld(), 0);
        return;
      }
    }
    this.held = null;
  }

  /** The slices, ending the message unsent when the session ends while it is written. */
  private *whileOpen(slices: Iterable<string>): Generator<string, void, undefined> {
    for (const slice of slices) {
      if (this.ended) throw new SessionEnded();
      yield slice;
    }
  }

  subscribe(handler: (value: string) => void): void {
    this.handlers.add(handler);
  }

  unsubscribe(handler: (value: string) => void): void {
    this.handlers.delete(handler);
  }

  /** A message from the server. */
  receive(message: string): void {
    if (this.ended) return;
    const value = parsed(message);
    if (!value) return;
    if ("id" in value && "method" in value) {
      this.toHost(JSON.stringify(answerServerRequest(value, this.root)));
      return;
    }
    if ("id" in value) this.waiting.delete(value.id as string | number);
    this.deliver(message);
  }

  /** The session ended: waiting requests fail now, and nothing more goes either way. */
  close(): void {
    if (this.ended) return;
    for (const id of this.waiting) {
      this.deliver(
        JSON.stringify({
          jsonrpc: "2.0",
          id,
          error: { code: SERVER_ENDED, message: "The language server has stopped" },
        }),
      );
    }
    this.waiting.clear();
    this.ended = true;
    this.handlers.clear();
  }

  private deliver(message: string): void {
    for (const h of [...this.handlers]) h(message);
  }
}
