/** A freshly shown file counts as settled (wheel scrolls may pin it) after this long. */
export const MOUNT_SETTLE_MS = 140;
/** An image scroll pins only this long after the press that started working in it. */
export const IMAGE_SCROLL_AFTER_PRESS_MS = 80;

interface Interaction {
  path: string | null;
  pressed: boolean;
  pressedAt: number;
  settled: boolean;
}

/**
 * Working in a preview tab's content pins it: a press followed by a selection, a wheel scroll
 * once the file has settled, or an image scroll a moment after the press.
 */
export class PreviewPinning {
  private interaction: Interaction = { path: null, pressed: false, pressedAt: 0, settled: false };
  private settleTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly activePath: () => string | null,
    private readonly pin: (path: string) => void,
  ) {}

  /** A file is shown: nothing of the previous one counts any more. */
  shown(path: string): void {
    clearTimeout(this.settleTimer);
    this.interaction = { path, pressed: false, pressedAt: 0, settled: false };
    this.settleTimer = setTimeout(() => {
      if (this.interaction.path === path) this.interaction.settled = true;
    }, MOUNT_SETTLE_MS);
  }

  stop(): void {
    clearTimeout(this.settleTimer);
  }

  /** A press inside the content that counts (the caller checked focus and tour controls). */
  pressed(now: number): void {
    this.interaction.pressed = true;
    this.interaction.pressedAt = now;
  }
  selected(): void {
    const { path, pressed } = this.interaction;
    if (pressed && path && path === this.activePath()) this.pin(path);
  }
  wheel(): void {
    const { path, pressed, settled } = this.interaction;
    if (pressed && settled && path && path === this.activePath()) this.pin(path);
  }
  imageScrolled(now: number): void {
    const { path, pressed, settled, pressedAt } = this.interaction;
    if (pressed && settled && now - pressedAt >= IMAGE_SCROLL_AFTER_PRESS_MS && path)
      this.pin(path);
  }
}
