import { useCatalogue } from "../shell/shell-context";
import { formatSize } from "../viewer/size-format";
import type { FileViewerProps } from "./viewer-table";

/** A file that cannot be shown: its size, and a way to the file manager. */
export function BinaryNotice({ reader, payload }: FileViewerProps) {
  const { services } = reader;
  const { t } = useCatalogue(services.catalogue);
  return (
    <div className="reader-notice">
      <svg
        className="reader-notice-icon"
        viewBox="0 0 24 24"
        width="36"
        height="36"
        aria-hidden="true"
      >
        <path
          d="M6 3h8l4 4v14H6z M14 3v4h4 M9 12h1 M9 15h1 M12 12h3 M12 15h3 M9 18h6"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.3"
          strokeLinejoin="round"
          strokeLinecap="round"
        />
      </svg>
      <div className="reader-notice-text">{t.cannotPreviewFile(formatSize(payload.size))}</div>
      {services.isNative ? (
        <button
          type="button"
          className="link-button"
          onClick={() => services.bridge.revealInFinder(payload.path)}
        >
          {t.revealInExplorer}
        </button>
      ) : null}
    </div>
  );
}
