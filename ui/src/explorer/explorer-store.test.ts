import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { treeFromReply } from "../bridge/compact-tree";
import { en } from "../i18n/locales/en";
import { ExplorerStore, type ExplorerBridge } from "./explorer-store";
import type { TreeNode } from "./tree-node";
import { dir, file } from "./tree-fixtures";

const ROOT = "/proj";

class FakeHost implements ExplorerBridge {
  calls: string[] = [];
  fail: string | null = null;
  async readDirectory(path: string) {
    this.calls.push(`read ${path}`);
    if (this.fail !== null) throw new Error(this.fail);
    return { children: [dir(`${path}/deep`, []), file(`${path}/x.js`)] };
  }
  async createEntry(parentDir: string, name: string, kind: string) {
    this.calls.push(`create ${parentDir} ${name} ${kind}`);
    if (this.fail !== null) throw new Error(this.fail);
    return { path: `${parentDir}/${name}` };
  }
  async renameEntry(oldPath: string, newName: string) {
    this.calls.push(`rename ${oldPath} ${newName}`);
    if (this.fail !== null) throw new Error(this.fail);
    return { newPath: `${oldPath.slice(0, oldPath.lastIndexOf("/"))}/${newName}` };
  }
  async deleteEntry(path: string) {
    this.calls.push(`delete ${path}`);
    if (this.fail !== null) throw new Error(this.fail);
    return { trashPath: `/trash/1_${path.split("/").pop()}` };
  }
  async restoreTrashEntry(trashPath: string, originalPath: string) {
    this.calls.push(`restore ${trashPath} ${originalPath}`);
    if (this.fail !== null) throw new Error(this.fail);
    return { restored: true };
  }
}

let host: FakeHost;
let store: ExplorerStore;
let viewerCalls: string[];
let reloads: number;
let base: TreeNode[];

beforeEach(() => {
  host = new FakeHost();
  viewerCalls = [];
  reloads = 0;
  base = [
    dir(`${ROOT}/src`, [
      dir(`${ROOT}/src/util`, [file(`${ROOT}/src/util/a.ts`)]),
      file(`${ROOT}/src/main.ts`),
    ]),
    dir(`${ROOT}/node_modules`),
    file(`${ROOT}/readme.md`),
  ];
  store = new ExplorerStore(host, {
    root: () => ROOT,
    baseTree: () => base,
    reloadTree: () => reloads++,
    showSidebar: () => {},
    messages: () => en,
    viewer: {
      openFile: async (path, focus, options) => {
        viewerCalls.push(`open ${path} focus=${!!focus} pin=${!!options?.pin}`);
      },
      rekey: (a, b) => viewerCalls.push(`rekey ${a} ${b}`),
      purge: (path) => viewerCalls.push(`purge ${path}`),
    },
  });
});

afterEach(() => vi.useRealTimers());

describe("folders", () => {
  it("reads an unlisted folder before expanding it and grafts its children", async () => {
    await store.expand(`${ROOT}/node_modules`);
    expect(host.calls).toEqual([`read ${ROOT}/node_modules`]);
    expect(store.state.expanded.has(`${ROOT}/node_modules`)).toBe(true);
    expect(store.node(`${ROOT}/node_modules/x.js`)?.kind).toBe("file");
  });

  it("leaves a folder collapsed when reading it fails", async () => {
    host.fail = "denied";
    await store.expand(`${ROOT}/node_modules`);
    expect(store.state.expanded.size).toBe(0);
    expect(store.node(`${ROOT}/node_modules`)?.childrenLoaded).toBe(false);
  });

  it("expands and collapses everything below with Alt", async () => {
    await store.toggle(`${ROOT}/src`, true);
    expect([...store.state.expanded].sort()).toEqual([`${ROOT}/src`, `${ROOT}/src/util`]);
    await store.toggle(`${ROOT}/src`, true);
    expect(store.state.expanded.size).toBe(0);
  });

  it("reveals a path by expanding its ancestors, reading unlisted ones", async () => {
    await store.reveal(`${ROOT}/node_modules/deep/thing.js`);
    expect([...store.state.expanded]).toEqual([
      `${ROOT}/node_modules`,
      `${ROOT}/node_modules/deep`,
    ]);
  });

  it("grafts folders read on demand without building the listed folders beside them", async () => {
    base = treeFromReply({
      base: ROOT,
      entries: [
        ["lib", [["node_modules"], "a.js"]],
        ["src", [["util", ["a.ts"]], "main.ts"]],
      ],
    });
    const built = (n: TreeNode | null | undefined) =>
      Object.getOwnPropertyDescriptor(n, "children")?.get === undefined;
    expect(store.tree()).toEqual(base);
    expect(built(base[1])).toBe(false);
    await store.expand(`${ROOT}/lib/node_modules`);
    expect(store.node(`${ROOT}/lib/node_modules/x.js`)?.kind).toBe("file");
    expect(store.node(`${ROOT}/lib/a.js`)?.kind).toBe("file");
    expect(built(base[1])).toBe(false);
    expect(store.tree()[1]).toBe(base[1]);
  });

  it("reads expanded grafted folders again when the tree is replaced", async () => {
    await store.expand(`${ROOT}/node_modules`);
    base = [...base];
    store.treeReplaced();
    await Promise.resolve();
    expect(host.calls).toEqual([`read ${ROOT}/node_modules`, `read ${ROOT}/node_modules`]);
  });

  it("announces a replaced tree only when it forgets a closed folder's graft", async () => {
    let announced = 0;
    store.subscribe(() => (announced += 1));
    store.treeReplaced();
    expect(announced).toBe(0);

    await store.expand(`${ROOT}/node_modules`);
    store.collapse(`${ROOT}/node_modules`);
    announced = 0;
    const before = store.state;
    store.treeReplaced();
    expect(announced).toBe(1);
    expect(before.grafts.has(`${ROOT}/node_modules`)).toBe(true);
    expect(store.state.grafts.size).toBe(0);
    await Promise.resolve();
    expect(host.calls).toEqual([`read ${ROOT}/node_modules`]);
  });
});

describe("inline create", () => {
  it("creates a nested file at the root, expands its folders and opens it pinned", async () => {
    await store.startCreate("file");
    expect(store.state.editor).toMatchObject({ mode: "create-file", target: ROOT });
    await store.commitEditor("  src/util/new.ts ");
    expect(host.calls).toEqual([`create ${ROOT} src/util/new.ts file`]);
    expect(store.state.editor).toBeNull();
    expect(reloads).toBe(1);
    expect([...store.state.expanded]).toEqual([`${ROOT}/src`, `${ROOT}/src/util`]);
    expect(viewerCalls).toEqual([`open ${ROOT}/src/util/new.ts focus=true pin=true`]);
  });

  it("targets the selected folder, or the selected file's folder", async () => {
    store.select(`${ROOT}/src/main.ts`, "file");
    await store.startCreate("directory");
    expect(store.state.editor?.target).toBe(`${ROOT}/src`);
    expect(store.state.expanded.has(`${ROOT}/src`)).toBe(true);
    await store.commitEditor("lib");
    expect(store.state.selection).toEqual({ path: `${ROOT}/src/lib`, kind: "directory" });
    expect(store.state.expanded.has(`${ROOT}/src/lib`)).toBe(true);
  });

  it("keeps the editor open with the host's message on failure", async () => {
    await store.startCreate("file");
    host.fail = "An item with this name already exists";
    await store.commitEditor("readme.md");
    expect(store.state.editor).not.toBeNull();
    expect(store.state.editorError).toBe("An item with this name already exists");
    host.fail = "";
    await store.commitEditor("readme.md");
    expect(store.state.editorError).toBe("Operation failed");
  });

  it("closes on empty text without asking the host", async () => {
    await store.startCreate("file");
    await store.commitEditor("   ");
    expect(store.state.editor).toBeNull();
    expect(host.calls).toEqual([]);
  });
});

describe("rename", () => {
  it("renames, moves the records and keeps the selection on the entry", async () => {
    store.select(`${ROOT}/readme.md`, "file");
    store.startRename();
    expect(store.state.editor).toMatchObject({ mode: "rename", initial: "readme.md" });
    await store.commitEditor("README.md");
    expect(viewerCalls).toEqual([`rekey ${ROOT}/readme.md ${ROOT}/README.md`]);
    expect(store.state.selection?.path).toBe(`${ROOT}/README.md`);
  });

  it("moves expanded folders of a renamed folder", async () => {
    await store.toggle(`${ROOT}/src`, true);
    store.startRename(`${ROOT}/src`);
    await store.commitEditor("source");
    expect([...store.state.expanded].sort()).toEqual([`${ROOT}/source`, `${ROOT}/source/util`]);
  });

  it("does nothing for an unchanged name or the root", async () => {
    store.startRename(`${ROOT}/readme.md`);
    await store.commitEditor("readme.md");
    store.startRename(ROOT);
    expect(store.state.editor).toBeNull();
    expect(host.calls).toEqual([]);
  });
});

describe("delete and undo", () => {
  it("trashes the selection, offers undo for 5 s and restores on undo", async () => {
    vi.useFakeTimers();
    store.select(`${ROOT}/src`, "directory");
    await store.trash();
    expect(host.calls).toEqual([`delete ${ROOT}/src`]);
    expect(viewerCalls).toEqual([`purge ${ROOT}/src`]);
    expect(store.state.selection).toBeNull();
    expect(store.state.trashUndo).toMatchObject({
      originalPath: `${ROOT}/src`,
      trashPath: "/trash/1_src",
    });
    await store.undoTrash();
    expect(host.calls[1]).toBe(`restore /trash/1_src ${ROOT}/src`);
    expect(store.state.selection).toEqual({ path: `${ROOT}/src`, kind: "directory" });
    expect(store.state.trashUndo).toBeNull();
  });

  it("withdraws the offer after 5 s", async () => {
    vi.useFakeTimers();
    await store.trash(`${ROOT}/readme.md`);
    await vi.advanceTimersByTimeAsync(4999);
    expect(store.state.trashUndo).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store.state.trashUndo).toBeNull();
  });

  it("never deletes the root and stays silent on failure", async () => {
    await store.trash(ROOT);
    host.fail = "busy";
    await store.trash(`${ROOT}/readme.md`);
    expect(store.state.trashUndo).toBeNull();
    expect(viewerCalls).toEqual([]);
  });
});
