import type { MouseEvent } from "react";
import type { BridgeClient } from "../bridge/bridge-client";

const INTERACTIVE = "button, input, select, textarea, a, [data-no-drag]";

/**
 * Mouse presses on a drag region (the welcome screen, the sidebar's title band, the content
 * header) ask the host to move the window, or to maximise it on a double click. Presses on
 * controls keep their own meaning.
 */
export function dragRegionHandler(bridge: BridgeClient) {
  return (event: MouseEvent<HTMLElement>) => {
    if (event.button !== 0) return;
    const target = event.target as Element | null;
    if (target?.closest(INTERACTIVE)) return;
    if (event.detail === 2) bridge.zoomWindow();
    else bridge.startWindowDrag();
  };
}
