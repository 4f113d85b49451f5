// The import dialog's elapsed time: whole seconds below a minute, then minutes and seconds.
export function elapsedText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return `${whole}s elapsed`;
  return `${Math.floor(whole / 60)}m ${whole % 60}s elapsed`;
}

export const ELAPSED_TICK_MS = 250;
