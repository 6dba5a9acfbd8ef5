import { useEffect, useState } from "react";

const carriesFiles = (event: DragEvent) => {
  const types = event.dataTransfer?.types ?? [];
  return types.includes("Files") || types.includes("text/uri-list");
};

/**
 * Whether files are being dragged over the window; the host opens a dropped folder itself and
 * announces folderOpened.
 */
export function useDropHighlight(): boolean {
  const [highlight, setHighlight] = useState(false);
  useEffect(() => {
    const onOver = (event: DragEvent) => {
      if (carriesFiles(event)) setHighlight(true);
    };
    const onLeave = (event: DragEvent) => {
      const outside =
        event.relatedTarget === null ||
        event.clientX <= 0 ||
        event.clientY <= 0 ||
        event.clientX >= window.innerWidth ||
        event.clientY >= window.innerHeight;
      if (outside) setHighlight(false);
    };
    const onDrop = () => setHighlight(false);
    const listeners: Array<[string, (event: DragEvent) => void]> = [
      ["dragenter", onOver],
      ["dragover", onOver],
      ["dragleave", onLeave],
      ["drop", onDrop],
      ["dragend", onDrop],
    ];
    for (const [type, listener] of listeners)
      window.addEventListener(type, listener as EventListener);
    return () => {
      for (const [type, listener] of listeners)
        window.removeEventListener(type, listener as EventListener);
    };
  }, []);
  return highlight;
}
