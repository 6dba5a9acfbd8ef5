import type { Messages } from "../i18n/messages";
import { displayNameOf } from "./server-keys";

const PREPARING = /^正在(?:静默)?准备\s+(.+?)\s*语言服务(.*)$/su;
const INDEXING = /^正在(?:启动|建立)\s+(.+?)\s*索引/u;

/**
 * The host's progress texts (fixed Chinese sentences) in the interface language: preparing a
 * server and building an index; any other text is shown as it came.
 */
export function localizedStatus(detail: string, t: Messages): string {
  const preparing = PREPARING.exec(detail);
  if (preparing) {
    const rest = preparing[2].replace(/…+$/u, "").trim();
    return t.lspPreparing(preparing[1], rest ? ` ${rest}` : "");
  }
  const indexing = INDEXING.exec(detail);
  if (indexing) return t.lspIndexing(displayNameOf(indexing[1]));
  return detail;
}

/** The host-style text for a server that reports indexing work, localized like the host's. */
export const indexingDetail = (serverKey: string): string => `正在建立 ${serverKey} 索引…`;
