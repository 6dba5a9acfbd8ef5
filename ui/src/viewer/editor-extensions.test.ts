import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { EditorExtensions } from "./editor-extensions";

describe("EditorExtensions", () => {
  it("holds one contribution per feature and keeps its identity until one changes", () => {
    const registry = new EditorExtensions();
    const empty = registry.current();
    let heard = 0;
    registry.subscribe(() => heard++);
    const tours = EditorState.tabSize.of(8);
    const lsp = EditorView.editable.of(false);
    const offTours = registry.register("tours", tours);
    const offLsp = registry.register("language-client", lsp);
    const both = registry.current();
    expect(both).not.toBe(empty);
    expect(registry.current()).toBe(both);
    expect(both).toEqual([tours, lsp]);
    expect(EditorState.create({ extensions: both }).tabSize).toBe(8);

    // Replacing a feature's extension leaves the old withdrawal without effect.
    const tours2 = EditorState.tabSize.of(4);
    registry.register("tours", tours2);
    offTours();
    expect(registry.current()).toEqual([tours2, lsp]);
    offLsp();
    expect(registry.current()).toEqual([tours2]);
    expect(heard).toBe(4);
  });
});
