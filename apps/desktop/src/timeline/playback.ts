// Playing the slide on the stage: the playhead advances by real time until the length, where
// playback pauses. The playhead and play state live in the selection store.
import { onBeforeUnmount, watch } from 'vue';

import type { SelectionStore } from '../stores/selection';

/** The playhead after `elapsed` seconds of playing; `ended` once it reaches the length. */
export function advance(playhead: number, elapsed: number, length: number): { playhead: number; ended: boolean } {
  const next = playhead + Math.max(0, elapsed);
  return next >= length ? { playhead: length, ended: true } : { playhead: next, ended: false };
}

/** Play restarts from 0 when the playhead is at or past the end. */
export const playFrom = (playhead: number, length: number) => (playhead >= length ? 0 : playhead);

export function usePlayback(selection: SelectionStore, length: () => number) {
  let frame = 0;
  let last = 0;

  function stopFrames() {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
  }

  function tick(now: number) {
    const elapsed = (now - last) / 1000;
    last = now;
    const step = advance(selection.playheadSeconds, elapsed, length());
    selection.setPlayhead(step.playhead);
    if (step.ended) {
      selection.setPreviewState('paused');
      frame = 0;
      return;
    }
    frame = requestAnimationFrame(tick);
  }

  function play() {
    selection.setPlayhead(playFrom(selection.playheadSeconds, length()));
    selection.setPreviewState('playing');
    stopFrames();
    last = performance.now();
    frame = requestAnimationFrame(tick);
  }

  function pause() {
    stopFrames();
    if (selection.previewState === 'playing') selection.setPreviewState('paused');
  }

  /** Setting the playhead by hand pauses playback. */
  function seek(seconds: number) {
    pause();
    selection.setPlayhead(Math.min(length(), Math.max(0, seconds)));
  }

  watch(
    () => selection.previewState,
    (state) => {
      if (state !== 'playing') stopFrames();
    },
  );
  // A new slide or layer stops playback.
  watch(
    () => [selection.currentSlideId, selection.editingLayerId] as const,
    () => {
      stopFrames();
      if (selection.previewState !== 'stopped') selection.setPreviewState('stopped');
    },
  );
  onBeforeUnmount(stopFrames);

  return { play, pause, seek };
}
