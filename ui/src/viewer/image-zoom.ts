export type ImageZoom = "fit" | number;

const ZOOM = { inFromFit: 1.25, outFromFit: 0.75, step: 0.25, min: 0.25, max: 4 } as const;

/** The zoom after a zoom key: 0 fits the window, ±1 steps within the limits. */
export function zoomStep(z: ImageZoom, step: 1 | -1 | 0): ImageZoom {
  if (step === 0) return "fit";
  if (z === "fit") return step > 0 ? ZOOM.inFromFit : ZOOM.outFromFit;
  return Math.min(ZOOM.max, Math.max(ZOOM.min, z + step * ZOOM.step));
}

/** A click on the picture flips between fitting the window and the natural size. */
export function toggledFit(z: ImageZoom): ImageZoom {
  return z === "fit" ? 1 : "fit";
}
