// What the end-to-end suites read and write on the page's window: the globals the host defines
// before any page script runs, and the suites' own probes.
export {};

declare global {
  interface Window {
    __viewerNativeSend?: (envelope: string) => void;
    __nativeCallback?: (id: string, ok: boolean, data: unknown) => void;
    __onNativeEvent?: (name: string, payload: unknown) => void;
    __VIEWER_PLATFORM__?: string;
    __VIEWER_RAW_BASE__?: string;
    /** The scripted bridge's binding (fake-host.mjs). */
    __fakeHostSend?: (envelope: string) => void;
    /** Every host event the page received (the companion's end-to-end test). */
    __seenEvents?: { name: string; payload: any }[];
  }
}
