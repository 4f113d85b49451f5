// Keeps the web view's own keys, menus and history buttons away from the editor.
const EDIT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'tel', 'email', 'password', 'number']);

export function isEditableField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return !target.disabled;
  if (target instanceof HTMLInputElement) {
    return !target.disabled && EDIT_INPUT_TYPES.has((target.getAttribute('type') ?? '').toLowerCase());
  }
  return (
    target.closest('[contenteditable=""], [contenteditable="true"]') !== null ||
    (target as HTMLElement).isContentEditable === true
  );
}

const BROWSER_KEYS = new Set(['BrowserBack', 'BrowserForward', 'BrowserRefresh', 'BrowserHome', 'BrowserSearch', 'F5']);

export function isGuardedKey(
  e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>,
  mac: boolean,
): boolean {
  if (BROWSER_KEYS.has(e.key)) return true;
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.toLowerCase();
  if (mod && !e.altKey && key === 'r') return true;
  if (mod && !e.altKey && !e.shiftKey && key === 'p') return true;
  if (!mac && e.altKey && !e.ctrlKey && !e.metaKey && !e.shiftKey && (e.key === 'ArrowLeft' || e.key === 'ArrowRight'))
    return true;
  return false;
}

export function installKeyGuard(target: Window = window): () => void {
  const mac = /Macintosh|Mac OS X/.test(target.navigator.userAgent);
  const onMenu = (e: Event) => {
    if (!isEditableField(e.target)) e.preventDefault();
  };
  const onKey = (e: KeyboardEvent) => {
    if (isGuardedKey(e, mac)) e.preventDefault();
  };
  const onButton = (e: MouseEvent) => {
    if (e.button === 3 || e.button === 4) e.preventDefault();
  };
  target.addEventListener('contextmenu', onMenu);
  target.addEventListener('keydown', onKey);
  target.addEventListener('mouseup', onButton);
  target.addEventListener('auxclick', onButton);
  return () => {
    target.removeEventListener('contextmenu', onMenu);
    target.removeEventListener('keydown', onKey);
    target.removeEventListener('mouseup', onButton);
    target.removeEventListener('auxclick', onButton);
  };
}
