/** How long a copy button reads "Copied". */
export const COPIED_LABEL_MS = 1200;

function decodeOrRaw(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * Copies the code a copy button carries and lets the button say so for a moment. A refused
 * clipboard leaves the label alone.
 */
export function copyFromButton(
  button: HTMLElement,
  labels: { copy: string; copied: string },
): void {
  const code = decodeOrRaw(button.getAttribute("data-copy-code") ?? "");
  void navigator.clipboard?.writeText(code).then(
    () => {
      button.textContent = labels.copied;
      setTimeout(() => {
        if (button.isConnected) button.textContent = labels.copy;
      }, COPIED_LABEL_MS);
    },
    () => {},
  );
}
