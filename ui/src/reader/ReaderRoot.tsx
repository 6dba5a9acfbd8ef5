import { useState, type ReactNode } from "react";
import { useShellServices } from "../shell/shell-context";
import { Reader } from "./reader";
import { ReaderContext } from "./use-reader";
import { ReaderRuntime } from "./ReaderRuntime";

/**
 * Makes the reader once for the shell it renders in and provides it to every view below; its
 * runtime keeps the reader's commands and hooks registered for the shell's whole lifetime.
 */
export function ReaderRoot({ children }: { children: ReactNode }) {
  const services = useShellServices();
  const [reader] = useState(() => new Reader(services));
  return (
    <ReaderContext.Provider value={reader}>
      <ReaderRuntime />
      {children}
    </ReaderContext.Provider>
  );
}
