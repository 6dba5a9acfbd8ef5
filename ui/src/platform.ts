/** Globals the host defines before any page script runs. */
declare global {
  interface Window {
    __viewerNativeSend?: (envelope: string) => void;
    __nativeCallback?: (id: string, ok: boolean, data: unknown) => void;
    __onNativeEvent?: (name: string, payload: unknown) => void;
    __VIEWER_PLATFORM__?: string;
    __VIEWER_RAW_BASE__?: string;
  }
}

/**
 * Both platforms keep the same in-page conventions (menu bar, context menus drawn by the page,
 * Ctrl in key labels); they differ in the words for the file manager and the trash.
 */
export type Platform = "windows" | "linux";

export function platformOf(flag: unknown): Platform {
  return flag === "windows" ? "windows" : "linux";
}

export function currentPlatform(): Platform {
  return platformOf(typeof window === "undefined" ? undefined : window.__VIEWER_PLATFORM__);
}

/** URL of a file's raw bytes, served by the host's raw-file route. */
export function rawFileUrl(path: string, rawBase: string | undefined = window.__VIEWER_RAW_BASE__) {
  return (rawBase ?? "") + encodeURIComponent(path);
}
