export interface VideoOverlayDeps {
  pauseMedia: boolean;
  playing(): boolean;
  toggle(play: boolean): void;
  /** Holds the video; returns the release. */
  hold(): () => void;
  moveCaptions(host: HTMLElement): () => void;
  /** The player's captions button and caption-size selector, moved into the group while it is open. */
  captionControls(): HTMLElement[];
}

export const VIDEO_PAUSED_TITLE = 'This video is paused while the overlay is open.';

/** The overlay's "Video controls" group; the returned function puts everything back. */
export function buildVideoOverlayControls(dialog: HTMLElement, deps: VideoOverlayDeps): () => void {
  const doc = dialog.ownerDocument;
  const group = doc.createElement('div');
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', 'Video controls');
  group.setAttribute('data-ccf-video-overlay-controls', '');
  group.className = 'dm-video-overlay-controls';
  const toggle = doc.createElement('button');
  toggle.type = 'button';
  toggle.setAttribute('data-ccf-video-overlay-toggle', '');
  const undo: Array<() => void> = [];
  const label = () => {
    toggle.textContent = deps.playing() ? 'Pause video' : 'Play video';
  };
  if (deps.pauseMedia) {
    undo.push(deps.hold());
    toggle.textContent = 'Video paused';
    toggle.disabled = true;
    toggle.title = VIDEO_PAUSED_TITLE;
  } else {
    label();
    toggle.addEventListener('click', () => {
      deps.toggle(!deps.playing());
      label();
    });
  }
  group.append(toggle);
  for (const el of deps.captionControls()) {
    const parent = el.parentNode;
    const next = el.nextSibling;
    group.append(el);
    undo.push(() => parent?.insertBefore(el, next));
  }
  const captions = doc.createElement('div');
  captions.className = 'dm-video-overlay-captions';
  group.append(captions);
  undo.push(deps.moveCaptions(captions));
  dialog.insertBefore(group, dialog.lastChild);
  return () => {
    for (const u of undo.reverse()) u();
    group.remove();
  };
}
