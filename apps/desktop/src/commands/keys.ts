// Chord matching, the typing-control test and the window's shortcut listener.
import { COMMANDS, getCommand, isStageCommand, type CommandContext } from './registry';

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** Whether one `aria-keyshortcuts` chord such as "Control+Shift+]" matches the event. */
export function chordMatches(chord: string, event: KeyLike): boolean {
  const parts = chord.toLowerCase().split('+');
  const key = parts[parts.length - 1] ?? '';
  const mods = new Set(parts.slice(0, -1));
  if (mods.has('control') !== event.ctrlKey) return false;
  if (mods.has('meta') !== event.metaKey) return false;
  if (mods.has('alt') !== event.altKey) return false;
  if (key === 'slash') return event.key === '?';
  if (mods.has('shift') !== event.shiftKey) return false;
  if (key === ']') return event.code === 'BracketRight' || event.key === ']' || event.key === '}';
  if (key === '[') return event.code === 'BracketLeft' || event.key === '[' || event.key === '{';
  return event.key.toLowerCase() === key;
}

export function shortcutMatches(ariaKeyShortcuts: string, event: KeyLike): boolean {
  return ariaKeyShortcuts
    .split(' ')
    .filter((c) => c !== '')
    .some((c) => chordMatches(c, event));
}

/** The first command in registry order whose shortcut matches. */
export function commandForKey(event: KeyLike): string | undefined {
  return COMMANDS.find((c) => c.shortcut && shortcutMatches(c.shortcut.ariaKeyShortcuts, event))?.id;
}

const NON_TYPING_INPUTS = new Set([
  'checkbox',
  'radio',
  'button',
  'submit',
  'reset',
  'file',
  'range',
  'color',
  'image',
  'hidden',
]);

function isTypingElement(el: Element): boolean {
  const tag = el.tagName.toLowerCase();
  if (tag === 'input') return !NON_TYPING_INPUTS.has(((el as HTMLInputElement).type || 'text').toLowerCase());
  if (tag === 'textarea') return true;
  return (
    (el as HTMLElement).isContentEditable === true ||
    el.getAttribute('contenteditable') === 'true' ||
    el.getAttribute('contenteditable') === ''
  );
}

/** Typing controls keep their own keys: fields, editable regions, text boxes and open dialogs. */
/** Tab or Shift+Tab: WebKitGTK may name Shift+Tab only by its code (the toolkit's ISO_Left_Tab). */
export function isTabKey(e: KeyboardEvent): boolean {
  return e.key === 'Tab' || e.code === 'Tab';
}

export function isTypingControl(el: Element | null | undefined): boolean {
  if (!el || typeof el.closest !== 'function') return false;
  if (isTypingElement(el)) return true;
  return (
    el.closest(
      'textarea, [contenteditable=""], [contenteditable="true"], [data-rich-text-editor], [role="textbox"], dialog[open], [role="dialog"]',
    ) !== null
  );
}

function isFormControl(el: Element | null | undefined): boolean {
  if (!el) return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'select' || tag === 'textarea';
}

export interface ShortcutOptions {
  context: () => CommandContext;
  run: (id: string) => unknown;
  disabled?: () => boolean;
  saveDisabled?: () => boolean;
  target?: Window;
}

function openDialogElement(doc: Document): boolean {
  return doc.querySelector('dialog[open]') !== null;
}

export function handleShortcutKey(event: KeyboardEvent, options: ShortcutOptions, doc: Document = document): void {
  if (event.defaultPrevented || event.isComposing) return;
  const mod = (event.ctrlKey || event.metaKey) && !event.altKey;
  const key = event.key.toLowerCase();
  if (
    (event.key === 'F5' && !event.altKey) ||
    (mod && (key === 'g' || key === 'r')) ||
    (mod && key === 'p' && !event.shiftKey)
  ) {
    event.preventDefault();
    return;
  }
  if (mod && !event.shiftKey && (key === 'f' || key === 'o')) event.preventDefault();
  const disabled = options.disabled?.() ?? false;
  const active = doc.activeElement;
  const target = event.target instanceof Element ? event.target : null;
  const typing = isTypingControl(active) || isTypingControl(target);
  if (mod && !event.shiftKey && key === 's') {
    event.preventDefault();
    const saveDisabled = options.saveDisabled ? options.saveDisabled() : disabled;
    const inDialog = (active?.closest?.('dialog, [role="dialog"]') ?? null) !== null;
    // Outside fields with the editor enabled the save shortcut saves too; inside a field it
    // commits the field first.
    if (!saveDisabled && !inDialog && !openDialogElement(doc)) {
      const save = getCommand('save');
      // A save that cannot run goes to the runner too, which says why.
      if (
        save?.enabled(options.context()) &&
        (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement)
      )
        active.blur();
      void options.run('save');
    }
    return;
  }
  if (disabled || typing || openDialogElement(doc)) return;
  const id = commandForKey(event);
  if (!id) return;
  const command = getCommand(id);
  if (!command) return;
  if (isStageCommand(id) && (isFormControl(active) || isFormControl(target))) return;
  // A command that cannot run keeps the key's own meaning, and the runner says why it did not run.
  if (command.enabled(options.context())) event.preventDefault();
  void options.run(id);
}

export function installShortcutListener(options: ShortcutOptions): () => void {
  const target = options.target ?? window;
  const listener = (event: KeyboardEvent) => handleShortcutKey(event, options, target.document);
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
