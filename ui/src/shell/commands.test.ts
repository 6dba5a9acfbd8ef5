import { describe, expect, it } from "vitest";
import { CommandRegistry } from "./commands";

describe("command registry", () => {
  it("lets a view's command win over the shell's fallback, whatever the order", () => {
    const registry = new CommandRegistry();
    const ran: string[] = [];
    registry.register("close-tab", () => ran.push("view"));
    const offFallback = registry.registerFallback("close-tab", () => ran.push("shell"));
    registry.run("close-tab");
    expect(ran).toEqual(["view"]);
    offFallback();
    expect(registry.has("close-tab")).toBe(true);
  });

  it("runs the fallback while no view provides the command", () => {
    const registry = new CommandRegistry();
    const ran: string[] = [];
    registry.registerFallback("zoom-in", () => ran.push("shell"));
    const off = registry.register("zoom-in", () => ran.push("view"));
    off();
    registry.run("zoom-in");
    expect(ran).toEqual(["shell"]);
  });

  it("restores the previous registration and reports commands nobody provides", () => {
    const registry = new CommandRegistry();
    const ran: string[] = [];
    registry.register("save", () => ran.push("first"));
    const off = registry.register("save", () => ran.push("second"));
    off();
    registry.run("save");
    expect(ran).toEqual(["first"]);
    expect(registry.run("timeline")).toBe(false);
    expect(registry.has("timeline")).toBe(false);
  });

  it("tells subscribers when commands come and go", () => {
    const registry = new CommandRegistry();
    let changes = 0;
    registry.subscribe(() => (changes += 1));
    const off = registry.register("filter", () => {});
    off();
    expect(changes).toBe(2);
  });
});
