import type { ReactNode } from "react";
import { fileKind, type FileKind } from "./file-kind";

/** Short marks drawn inside the page glyph for language kinds. */
const LABELS: Partial<Record<FileKind, string>> = {
  go: "GO",
  ts: "TS",
  tsx: "TX",
  js: "JS",
  jsx: "JX",
  py: "PY",
  rust: "RS",
  vue: "V",
  svelte: "S",
  swift: "SW",
  java: "J",
  kotlin: "K",
  c: "C",
  cpp: "C+",
  csharp: "C#",
  ruby: "RB",
  php: "P",
  lua: "LU",
  godot: "GD",
  wasm: "WA",
  html: "<>",
  css: "#",
  scss: "#",
  json: "{}",
  yaml: "Y",
  xml: "<>",
  csv: "≡",
  md: "M",
  sql: "DB",
  graphql: "◇",
  shell: "$",
  pdf: "PDF",
  txt: "≡",
};

/** Kinds drawn as a shape of their own instead of a labelled page. */
function shapeOf(kind: FileKind): ReactNode | null {
  switch (kind) {
    case "image":
    case "svg":
      return (
        <>
          <rect x="2.5" y="3" width="11" height="10" rx="2" />
          <circle cx="6" cy="6.5" r="1.2" />
          <path d="M3 12l3.5-3.5 2.5 2.5 1.5-1.5 3 3" />
        </>
      );
    case "media":
      return (
        <>
          <rect x="2.5" y="3.5" width="11" height="9" rx="2" />
          <path d="M7 6.2v3.6l3-1.8z" fill="currentColor" />
        </>
      );
    case "font":
      return <path d="M4 13l4-10 4 10M5.6 9.5h4.8" />;
    case "archive":
      return (
        <>
          <rect x="3" y="2.5" width="10" height="11" rx="1.5" />
          <path d="M8 2.5v2M8 5.5v1.5M8 8v1.5" />
          <rect x="6.8" y="10" width="2.4" height="2" rx=".6" />
        </>
      );
    case "lock":
      return (
        <>
          <rect x="3.5" y="7" width="9" height="6.5" rx="1.5" />
          <path d="M5.5 7V5.5a2.5 2.5 0 015 0V7" />
        </>
      );
    case "config":
      return (
        <>
          <circle cx="8" cy="8" r="2.2" />
          <path d="M8 2.5v2M8 11.5v2M2.5 8h2M11.5 8h2M4.1 4.1l1.4 1.4M10.5 10.5l1.4 1.4M4.1 11.9l1.4-1.4M10.5 5.5l1.4-1.4" />
        </>
      );
    case "git":
      return (
        <>
          <circle cx="5" cy="4.5" r="1.5" />
          <circle cx="5" cy="11.5" r="1.5" />
          <circle cx="11" cy="7" r="1.5" />
          <path d="M5 6v4M11 8.5c0 2-3 2-5.5 2.2" />
        </>
      );
    case "package":
      return (
        <>
          <path d="M8 2.5l5 2.5v6L8 13.5 3 11V5z" />
          <path d="M3 5l5 2.5L13 5M8 7.5v6" />
        </>
      );
    case "license":
      return (
        <>
          <circle cx="8" cy="6.5" r="3.5" />
          <path d="M6 9.5L5 13.5l3-1.5 3 1.5-1-4" />
        </>
      );
    case "docker":
      return (
        <>
          <path d="M2.5 8.5h10.5c0 2.8-2.2 4.5-5.5 4.5S2.5 11.5 2.5 8.5z" />
          <path d="M4 6.5h2v2M6 6.5h2v2M8 6.5h2v2M6 4.5h2v2" />
        </>
      );
    default:
      return null;
  }
}

/** The glyph of a file name, tinted by its kind's colour token. */
export function FileIcon({ name, className }: { name: string; className?: string }) {
  const kind = fileKind(name);
  const shape = shapeOf(kind);
  const label = LABELS[kind];
  return (
    <svg
      className={`file-icon${className ? ` ${className}` : ""}`}
      viewBox="0 0 16 16"
      width="16"
      height="16"
      aria-hidden="true"
      style={{ color: `var(--icon-${kind})` }}
      data-kind={kind}
    >
      {shape ? (
        <g
          fill="none"
          stroke="currentColor"
          strokeWidth="1.2"
          strokeLinecap="round"
          strokeLinejoin="round"
        >
          {shape}
        </g>
      ) : label ? (
        <text
          x="8"
          y="11.2"
          textAnchor="middle"
          fill="currentColor"
          fontSize={label.length > 2 ? 5.6 : 7.4}
          fontWeight="700"
          fontFamily="var(--font-ui)"
          letterSpacing="-0.2"
        >
          {label}
        </text>
      ) : (
        <g fill="none" stroke="currentColor" strokeWidth="1.2" strokeLinejoin="round">
          <path d="M4 2.5h5l3 3v8H4z" />
          <path d="M9 2.5v3h3" />
        </g>
      )}
    </svg>
  );
}
