import { LSPClient, LSPPlugin, type Transport, type WorkspaceFile } from "@codemirror/lsp-client";
import { jsonSlices, TEXT_SLOT } from "../common/json-slices";
import { LARGE_MESSAGE_CHARS } from "./transport";
import { ViewPlugin, type EditorView } from "@codemirror/view";

/**
 * The pointer rests this long before its hover is asked for, ahead of the tooltip's own time:
 * the answer is then there when the tooltip is due instead of a server round trip later.
 */
export const HOVER_ASK_AHEAD_MS = 250;
/** An answer asked ahead is only taken this soon after; later the server may know more. */
export const HOVER_AHEAD_KEPT_MS = 1_000;

interface Position {
  line: number;
  character: number;
}

interface HoverParams {
  textDocument?: { uri?: unknown };
  position?: Position;
}

/** A transport that takes a message in slices, written out as they are sent. */
interface SlicingTransport extends Transport {
  readonly closed: boolean;
  sendInSlices(slices: Iterable<string>): void;
}

const slices = (t: Transport | null): t is SlicingTransport =>
  typeof (t as Partial<SlicingTransport> | null)?.sendInSlices === "function";

/**
 * A client that can ask for a hover before the tooltip wants it. The tooltip's request for the
 * same place in the same version of the text, soon after, takes that answer instead of asking
 * again; any other request goes out as usual.
 *
 * A large document opens in the server through a transport that takes slices: its text is read
 * and escaped a slice per task, where the whole message written at once (megabytes, escaped
 * twice on its way) would hold the page for one long task right after the file opened.
 */
export class ViewerLspClient extends LSPClient {
  private ahead: { key: string; at: number; answer: Promise<unknown> } | null = null;
  private link: Transport | null = null;
  now: () => number = Date.now;

  connect(transport: Transport): this {
    this.link = transport;
    return super.connect(transport);
  }

  disconnect(): void {
    this.link = null;
    super.disconnect();
  }

  didOpen(file: WorkspaceFile): void {
    const transport = this.link;
    if (!slices(transport) || file.doc.length < LARGE_MESSAGE_CHARS) return super.didOpen(file);
    // What the client would send, with the text as it is now: later edits go as changes to it.
    const message = {
      jsonrpc: "2.0",
      method: "textDocument/didOpen",
      params: {
        textDocument: {
          uri: file.uri,
          languageId: file.languageId,
          text: TEXT_SLOT,
          version: file.version,
        },
      },
    };
    const doc = file.doc;
    this.initializing.then(
      () => {
        if (this.link === transport && !transport.closed)
          transport.sendInSlices(jsonSlices(message, doc));
      },
      () => {},
    );
  }

  askHoverAhead(uri: string, position: Position): void {
    // As the tooltip does: skipped only when the server says it has no hovers.
    if (this.serverCapabilities && !this.serverCapabilities.hoverProvider) return;
    this.sync();
    const key = this.hoverKey(uri, position);
    if (key === null || (this.ahead?.key === key && this.isFresh(this.ahead.at))) return;
    const answer = super.request("textDocument/hover", { textDocument: { uri }, position });
    // Failures belong to the request that takes the answer; one never taken is let go.
    answer.catch(() => {});
    this.ahead = { key, at: this.now(), answer };
  }

  request<Params, Result>(method: string, params: Params): Promise<Result> {
    const ahead = this.ahead;
    if (method === "textDocument/hover" && ahead) {
      this.ahead = null;
      const p = params as HoverParams;
      const uri = p.textDocument?.uri;
      const key = typeof uri === "string" && p.position ? this.hoverKey(uri, p.position) : null;
      if (key === ahead.key && this.isFresh(ahead.at)) return ahead.answer as Promise<Result>;
    }
    return super.request(method, params);
  }

  private isFresh(at: number): boolean {
    return this.now() - at <= HOVER_AHEAD_KEPT_MS;
  }

  private hoverKey(uri: string, position: Position): string | null {
    const file = this.workspace.getFile(uri);
    return file ? `${uri}\n${file.version}\n${position.line}:${position.character}` : null;
  }
}

/** Asks for the hover under a pointer that has rested a while, through a `ViewerLspClient`. */
export const hoverAhead = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | undefined;

    constructor(readonly view: EditorView) {}

    rested(at: { x: number; y: number }) {
      const plugin = LSPPlugin.get(this.view);
      if (!plugin || !(plugin.client instanceof ViewerLspClient)) return;
      // The place the tooltip will ask about, found the same way.
      const pos = this.view.posAtCoords(at);
      if (pos !== null) plugin.client.askHoverAhead(plugin.uri, plugin.toPosition(pos));
    }

    moved(e: MouseEvent) {
      clearTimeout(this.timer);
      const at = { x: e.clientX, y: e.clientY };
      this.timer = setTimeout(() => this.rested(at), HOVER_ASK_AHEAD_MS);
    }

    destroy() {
      clearTimeout(this.timer);
    }
  },
  {
    eventHandlers: {
      mousemove(e) {
        this.moved(e);
      },
      mouseleave() {
        this.destroy();
      },
    },
  },
);
