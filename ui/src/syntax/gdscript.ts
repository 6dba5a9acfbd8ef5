import { StreamLanguage, type StreamParser, type StringStream } from "@codemirror/language";
import { tags } from "@lezer/highlight";

export const GD_KEYWORDS: ReadonlySet<string> = new Set([
  "if",
  "elif",
  "else",
  "for",
  "while",
  "match",
  "when",
  "break",
  "continue",
  "pass",
  "return",
  "class",
  "class_name",
  "extends",
  "is",
  "in",
  "as",
  "and",
  "or",
  "not",
  "await",
  "yield",
  "func",
  "static",
  "var",
  "const",
  "enum",
  "signal",
  "setget",
  "trait",
  "namespace",
  "breakpoint",
]);

export const GD_ATOMS: ReadonlySet<string> = new Set([
  "true",
  "false",
  "null",
  "self",
  "super",
  "PI",
  "TAU",
  "INF",
  "NAN",
]);

export const GD_BUILTINS: ReadonlySet<string> = new Set([
  "preload",
  "load",
  "print",
  "print_rich",
  "printerr",
  "prints",
  "printt",
  "push_error",
  "push_warning",
  "assert",
  "range",
  "len",
  "str",
  "typeof",
  "is_instance_valid",
  "is_instance_of",
  "weakref",
  "lerp",
  "clamp",
  "abs",
  "min",
  "max",
  "sign",
  "floor",
  "ceil",
  "round",
  "snapped",
  "sin",
  "cos",
  "tan",
  "asin",
  "acos",
  "atan",
  "atan2",
  "sqrt",
  "pow",
  "exp",
  "log",
  "deg_to_rad",
  "rad_to_deg",
  "randf",
  "randi",
  "randf_range",
  "randi_range",
  "randomize",
  "seed",
  "var_to_str",
  "str_to_var",
  "instantiate",
  "get_node",
  "get_node_or_null",
  "get_tree",
  "queue_free",
  "add_child",
  "remove_child",
]);

export const GD_TYPES: ReadonlySet<string> = new Set([
  "void",
  "bool",
  "int",
  "float",
  "String",
  "StringName",
  "NodePath",
  "Variant",
  "Object",
  "RefCounted",
  "Resource",
  "PackedScene",
  "RID",
  "Callable",
  "Signal",
  "Dictionary",
  "Array",
  "PackedByteArray",
  "PackedInt32Array",
  "PackedInt64Array",
  "PackedFloat32Array",
  "PackedFloat64Array",
  "PackedStringArray",
  "PackedVector2Array",
  "PackedVector3Array",
  "PackedColorArray",
  "Vector2",
  "Vector2i",
  "Vector3",
  "Vector3i",
  "Vector4",
  "Vector4i",
  "Rect2",
  "Rect2i",
  "Transform2D",
  "Transform3D",
  "Plane",
  "Quaternion",
  "AABB",
  "Basis",
  "Projection",
  "Color",
  "Tween",
  "Timer",
  "Node",
  "Node2D",
  "Node3D",
  "Control",
  "CanvasItem",
  "CanvasLayer",
  "Viewport",
  "Window",
  "SceneTree",
  "CharacterBody2D",
  "CharacterBody3D",
  "RigidBody2D",
  "RigidBody3D",
  "StaticBody2D",
  "StaticBody3D",
  "AnimatableBody2D",
  "AnimatableBody3D",
  "Area2D",
  "Area3D",
  "CollisionShape2D",
  "CollisionShape3D",
  "RayCast2D",
  "RayCast3D",
  "Sprite2D",
  "Sprite3D",
  "AnimatedSprite2D",
  "AnimatedSprite3D",
  "MeshInstance3D",
  "AnimationPlayer",
  "AnimationTree",
  "Camera2D",
  "Camera3D",
  "AudioStreamPlayer",
  "AudioStreamPlayer2D",
  "AudioStreamPlayer3D",
  "Label",
  "RichTextLabel",
  "Button",
  "TextureRect",
  "Panel",
  "Container",
  "BoxContainer",
  "VBoxContainer",
  "HBoxContainer",
  "MarginContainer",
  "GridContainer",
  "ScrollContainer",
  "Input",
  "InputEvent",
  "InputEventKey",
  "InputEventMouseButton",
  "InputEventMouseMotion",
  "Engine",
  "OS",
  "Time",
  "FileAccess",
  "DirAccess",
  "JSON",
  "RegEx",
  "Thread",
  "Mutex",
  "Semaphore",
  "HTTPRequest",
  "MultiplayerAPI",
  "MultiplayerPeer",
  "PackedDataContainer",
]);

/** Keywords whose next name is the name being defined. */
const DEFINERS: ReadonlySet<string> = new Set(["func", "class", "class_name", "signal"]);

export interface GdState {
  /** The closing quotes of an open triple-quoted string, or null. */
  triple: string | null;
  /** The previous token was a keyword that defines the next name. */
  defining: boolean;
}

/** Token kinds the tokenizer reports; the two "gd" names map to function tags below. */
export type GdToken =
  | "comment"
  | "meta"
  | "string"
  | "atom"
  | "number"
  | "operator"
  | "keyword"
  | "type"
  | "variable"
  | "gdDef"
  | "gdBuiltin";

const NAME = /^[\p{L}_][\p{L}\p{N}_]*/u;
const NODE_PATH_NAME = /^[\p{L}\p{N}_][\p{L}\p{N}_/]*/u;
const NUMBER =
  /^(?:0x[0-9a-fA-F_]+|0b[01_]+|(?:\d[\d_]*(?:\.[\d_]*)?|\.\d[\d_]*)(?:[eE][+-]?\d[\d_]*)?)/;
const OPERATOR = /^(?:->|:=|[+\-*/%&|^~<>!=]=?)/;
const STRING_PREFIXES = "&^r";
const ALL_CAPS = /^[A-Z0-9_]+$/;
const CAPITALISED = /^[A-Z]/;

function readTripleBody(stream: StringStream, state: GdState): GdToken {
  const close = state.triple!;
  while (!stream.eol()) {
    if (stream.match(close)) {
      state.triple = null;
      return "string";
    }
    stream.next();
  }
  return "string";
}

/** A one-line string from its opening quote (already at the stream position). */
function readLineString(stream: StringStream): GdToken {
  const quote = stream.next()!;
  while (!stream.eol()) {
    const ch = stream.next();
    if (ch === "\\") stream.next();
    else if (ch === quote) break;
  }
  return "string";
}

/** Opens a string at the stream position, optionally after one prefix character. */
function tryString(stream: StringStream, state: GdState): GdToken | null {
  const start = stream.pos;
  const first = stream.peek();
  if (first !== undefined && STRING_PREFIXES.includes(first)) {
    const next = stream.string.charAt(start + 1);
    if (next !== '"' && next !== "'") return null;
    stream.next();
  }
  const quote = stream.peek();
  if (quote !== '"' && quote !== "'") {
    stream.backUp(stream.pos - start);
    return null;
  }
  const triple = quote.repeat(3);
  if (stream.match(triple)) {
    state.triple = triple;
    return readTripleBody(stream, state);
  }
  return readLineString(stream);
}

function classifyName(word: string): GdToken {
  if (GD_KEYWORDS.has(word)) return "keyword";
  if (GD_ATOMS.has(word)) return "atom";
  if (GD_TYPES.has(word)) return "type";
  if (GD_BUILTINS.has(word)) return "gdBuiltin";
  if (ALL_CAPS.test(word)) return "atom";
  if (CAPITALISED.test(word)) return "type";
  return "variable";
}

function readToken(stream: StringStream, state: GdState): GdToken | null {
  if (state.triple) return readTripleBody(stream, state);
  if (stream.eatSpace()) return null;
  const defining = state.defining;
  state.defining = false;

  const ch = stream.peek()!;
  if (ch === "#") {
    stream.skipToEnd();
    return "comment";
  }
  if (ch === "@" && stream.match(/^@[\p{L}_][\p{L}\p{N}_]*/u)) return "meta";
  const str = tryString(stream, state);
  if (str) return str;
  if ((ch === "$" || ch === "%") && stream.string.length > stream.pos + 1) {
    const after = stream.string.charAt(stream.pos + 1);
    if (after === '"' || after === "'") {
      stream.next();
      readLineString(stream);
      return "atom";
    }
    stream.next();
    if (stream.match(NODE_PATH_NAME)) return "atom";
    stream.backUp(1);
  }
  if (stream.match(NUMBER)) return "number";
  if (stream.match(OPERATOR)) return "operator";
  const name = stream.match(NAME) as RegExpMatchArray | null;
  if (name) {
    const word = name[0];
    if (defining) return "gdDef";
    if (DEFINERS.has(word)) state.defining = true;
    return classifyName(word);
  }
  stream.next();
  return null;
}

export const gdscriptParser: StreamParser<GdState> = {
  name: "gdscript",
  startState: () => ({ triple: null, defining: false }),
  copyState: (s) => ({ triple: s.triple, defining: s.defining }),
  token: readToken,
  languageData: { commentTokens: { line: "#" } },
  tokenTable: {
    gdDef: tags.function(tags.definition(tags.variableName)),
    gdBuiltin: tags.function(tags.standard(tags.variableName)),
  },
};

export const gdscriptLanguage = StreamLanguage.define(gdscriptParser);
