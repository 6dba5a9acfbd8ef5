import { describe, expect, it } from "vitest";
import { StringStream } from "@codemirror/language";
import { gdscriptParser, type GdState } from "./gdscript";

/** Runs the tokenizer over lines and lists [text, token] pairs, skipping untyped spans. */
function tokens(
  lines: string[],
  state: GdState = gdscriptParser.startState!(2),
): Array<[string, string]> {
  const out: Array<[string, string]> = [];
  for (const line of lines) {
    const stream = new StringStream(line, 2, 2);
    while (!stream.eol()) {
      stream.start = stream.pos;
      const tok = gdscriptParser.token(stream, state);
      if (stream.pos === stream.start) throw new Error(`no progress at ${stream.pos} in ${line}`);
      if (tok) out.push([stream.current(), tok]);
    }
  }
  return out;
}

describe("GDScript tokenizer", () => {
  it.each<[string, Array<[string, string]>]>([
    ["# a comment", [["# a comment", "comment"]]],
    [
      "@export var speed := 1_000.5e3",
      [
        ["@export", "meta"],
        ["var", "keyword"],
        ["speed", "variable"],
        [":=", "operator"],
        ["1_000.5e3", "number"],
      ],
    ],
    [
      "func _ready() -> void:",
      [
        ["func", "keyword"],
        ["_ready", "gdDef"],
        ["->", "operator"],
        ["void", "type"],
      ],
    ],
    [
      "class_name Player extends CharacterBody2D",
      [
        ["class_name", "keyword"],
        ["Player", "gdDef"],
        ["extends", "keyword"],
        ["CharacterBody2D", "type"],
      ],
    ],
    [
      "signal hit(amount)",
      [
        ["signal", "keyword"],
        ["hit", "gdDef"],
        ["amount", "variable"],
      ],
    ],
    [
      "x = 0xFF + 0b1010",
      [
        ["x", "variable"],
        ["=", "operator"],
        ["0xFF", "number"],
        ["+", "operator"],
        ["0b1010", "number"],
      ],
    ],
    [
      "if a != null and b >= TAU:",
      [
        ["if", "keyword"],
        ["a", "variable"],
        ["!=", "operator"],
        ["null", "atom"],
        ["and", "keyword"],
        ["b", "variable"],
        [">=", "operator"],
        ["TAU", "atom"],
      ],
    ],
    [
      "const MAX_HP = 3",
      [
        ["const", "keyword"],
        ["MAX_HP", "atom"],
        ["=", "operator"],
        ["3", "number"],
      ],
    ],
    [
      "var e: MyEnemy",
      [
        ["var", "keyword"],
        ["e", "variable"],
        ["MyEnemy", "type"],
      ],
    ],
    ["queue_free()", [["queue_free", "gdBuiltin"]]],
    [
      '$Sprite/Anim.play("run")',
      [
        ["$Sprite/Anim", "atom"],
        ["play", "variable"],
        ['"run"', "string"],
      ],
    ],
    [
      "%Health.value",
      [
        ["%Health", "atom"],
        ["value", "variable"],
      ],
    ],
    [
      'get_node($"../HUD")',
      [
        ["get_node", "gdBuiltin"],
        ['$"../HUD"', "atom"],
      ],
    ],
    [
      "a % b",
      [
        ["a", "variable"],
        ["%", "operator"],
        ["b", "variable"],
      ],
    ],
    [
      '&"name" ^"path" r"raw\\d"',
      [
        ['&"name"', "string"],
        ['^"path"', "string"],
        ['r"raw\\d"', "string"],
      ],
    ],
    [
      "'it\\'s' # tail",
      [
        ["'it\\'s'", "string"],
        ["# tail", "comment"],
      ],
    ],
    [
      "r + 1",
      [
        ["r", "variable"],
        ["+", "operator"],
        ["1", "number"],
      ],
    ],
    [
      "func(x): pass",
      [
        ["func", "keyword"],
        ["x", "variable"],
        ["pass", "keyword"],
      ],
    ],
  ])("%s", (line, expected) => {
    expect(tokens([line])).toEqual(expected);
  });

  it("carries a triple-quoted string across lines", () => {
    expect(tokens(['var doc = """first', "second # not a comment", 'end""" + x'])).toEqual([
      ["var", "keyword"],
      ["doc", "variable"],
      ["=", "operator"],
      ['"""first', "string"],
      ["second # not a comment", "string"],
      ['end"""', "string"],
      ["+", "operator"],
      ["x", "variable"],
    ]);
  });

  it("opens a triple string after a prefix and with single quotes", () => {
    expect(tokens(["r'''a", "b''' == 1"])).toEqual([
      ["r'''a", "string"],
      ["b'''", "string"],
      ["==", "operator"],
      ["1", "number"],
    ]);
  });
});
