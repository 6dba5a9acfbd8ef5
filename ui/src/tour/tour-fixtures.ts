import type { TourStep } from "./tour-doc";

const at = (file: string) => ({ file, startLine: 1, endLine: 1, explanation: "" });

/** A fork of three one-step routes that merge again. */
export function threeWay(): TourStep[] {
  return [
    {
      id: "f",
      ...at("f"),
      branches: [
        { label: "A", targetId: "a" },
        { label: "B", targetId: "b" },
        { label: "C", targetId: "c" },
      ],
    },
    { id: "a", ...at("a"), nextId: "m" },
    { id: "b", ...at("b"), nextId: "m" },
    { id: "c", ...at("c"), nextId: "m" },
    { id: "m", ...at("m") },
  ];
}
