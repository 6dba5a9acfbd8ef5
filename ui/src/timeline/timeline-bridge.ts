import type { BridgeClient } from "../bridge/bridge-client";
import type { TimelineBridge } from "./timeline-store";

/**
 * The timeline's host actions. Unlike the client's own getFileTimeline, a failed request
 * rejects, so that the view can keep the entries it already knows.
 */
export function timelineBridge(bridge: BridgeClient): TimelineBridge {
  return {
    getFileTimeline: (rootPath, filePath) =>
      bridge.request("getFileTimeline", { rootPath, filePath }),
    getSnapshotContent: (rootPath, hash) => bridge.getSnapshotContent(rootPath, hash),
    restoreFileSnapshot: (rootPath, filePath, targetHash, targetLabel) =>
      bridge.restoreFileSnapshot(rootPath, filePath, targetHash, targetLabel),
    undoRestoreSnapshot: (rootPath, filePath, restoreEntryId) =>
      bridge.undoRestoreSnapshot(rootPath, filePath, restoreEntryId),
  };
}
