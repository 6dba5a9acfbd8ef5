import { rawFileUrl } from "../platform";
import type { FilePayload } from "./payload";
import type { ViewerState, ViewerStore } from "./viewer-store";

/** From this zoom on, pixels are drawn sharp instead of smoothed. */
const PIXELATED_FROM = 2;

export function ImageView({
  store,
  state,
  payload,
}: {
  store: ViewerStore;
  state: ViewerState;
  payload: FilePayload;
}) {
  const zoom = state.imageZoom;
  const natural = state.imageNatural;
  const style =
    zoom === "fit" || !natural
      ? undefined
      : { width: `${Math.round(natural.width * zoom)}px`, maxWidth: "none", maxHeight: "none" };
  return (
    <div
      className={`image-view${zoom === "fit" ? " fit" : ""}`}
      onWheel={() => store.pinning.imageScrolled(Date.now())}
    >
      <img
        key={payload.path}
        className={`image-view-img${zoom !== "fit" && zoom >= PIXELATED_FROM ? " pixelated" : ""}`}
        src={rawFileUrl(payload.path)}
        alt={payload.name}
        draggable={false}
        style={style}
        onLoad={(event) => {
          const img = event.currentTarget;
          store.setImageNatural(img.naturalWidth, img.naturalHeight);
        }}
        onDoubleClick={() => store.toggleImageFit()}
      />
    </div>
  );
}
