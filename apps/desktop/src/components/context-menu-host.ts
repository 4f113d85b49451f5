// The one context menu of the editor: surfaces ask for a menu, the shell's registration runs commands.
import { shallowRef } from 'vue';

import { getCommand, isStageCommand, menuItems, type CommandContext } from '../commands/registry';

export interface ShellCommands {
  context: () => CommandContext;
  run: (id: string) => unknown;
  revealSlideProperties: (selector: string) => void;
  reportProblem: (origin: string) => void;
}

export interface ContextMenuItem {
  id: string;
  label: string;
  disabled: boolean;
  reason?: string;
  keysLabel?: string;
  ariaKeyShortcuts?: string;
  checked?: boolean;
  run?: () => unknown;
  submenu?: ContextMenuItem[];
}

export interface ContextMenuSection {
  label: string;
  items: ContextMenuItem[];
}

export interface ContextMenuRequest {
  x: number;
  y: number;
  label: string;
  sections: ContextMenuSection[];
  returnFocus?: HTMLElement;
}

export const contextMenuState = {
  commands: shallowRef<ShellCommands | undefined>(undefined),
  request: shallowRef<ContextMenuRequest | undefined>(undefined),
};

export function registerShellCommands(commands: ShellCommands): () => void {
  contextMenuState.commands.value = commands;
  return () => {
    if (contextMenuState.commands.value === commands) {
      contextMenuState.commands.value = undefined;
      contextMenuState.request.value = undefined;
    }
  };
}

export function shellCommands(): ShellCommands | undefined {
  return contextMenuState.commands.value;
}

export function commandItem(id: string, label?: string): ContextMenuItem {
  const commands = contextMenuState.commands.value;
  const command = getCommand(id);
  if (!commands || !command) {
    return { id, label: label ?? command?.label ?? id, disabled: true, reason: 'Open a course first.' };
  }
  const ctx = commands.context();
  const [item] = menuItems([id], ctx);
  const result: ContextMenuItem = { ...item!, ...(label !== undefined ? { label } : {}) };
  if (isStageCommand(id)) {
    const pressed = ctx.stageCommandPressed?.(id);
    if (pressed !== undefined) result.checked = pressed;
  }
  return result;
}

export function adHocItem(
  id: string,
  label: string,
  run: () => unknown,
  reason?: string,
  extra: Partial<ContextMenuItem> = {},
): ContextMenuItem {
  return { id, label, disabled: reason !== undefined, ...(reason !== undefined ? { reason } : {}), run, ...extra };
}

export function openContextMenu(request: ContextMenuRequest): boolean {
  const sections = request.sections.filter((s) => s.items.length > 0);
  if (sections.length === 0) return false;
  contextMenuState.request.value = { ...request, sections };
  return true;
}

export function closeContextMenu(): void {
  contextMenuState.request.value = undefined;
}

/** Runs a chosen item: disabled items and submenu parents do nothing. */
export async function runContextMenuItem(item: ContextMenuItem): Promise<boolean> {
  if (item.disabled || item.submenu) return false;
  if (item.run) {
    await item.run();
    return true;
  }
  const commands = contextMenuState.commands.value;
  if (!commands) return false;
  await commands.run(item.id);
  return true;
}

/** Shift+F10 and the ContextMenu key open the focused element's menu as if right-clicked. */
export function installKeyboardMenuOpener(target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (!(e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey))) return;
    const el = target.document.activeElement;
    if (!(el instanceof HTMLElement) || el === target.document.body) return;
    const tag = el.tagName.toLowerCase();
    if (
      tag === 'textarea' ||
      (tag === 'input' &&
        !['checkbox', 'radio', 'button', 'submit', 'reset', 'file', 'range', 'color', 'image'].includes(
          (el as HTMLInputElement).type,
        )) ||
      el.isContentEditable
    )
      return;
    e.preventDefault();
    const rect = el.getBoundingClientRect();
    const x = rect.left + Math.min(24, rect.width / 2);
    const y = rect.top + Math.min(24, rect.height / 2);
    el.dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2 }),
    );
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}

/** Where a popup of the given size goes so that it stays 8 px inside the window. */
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  winW: number,
  winH: number,
): { left: number; top: number } {
  const margin = 8;
  let left = x + width + margin > winW ? x - width : x;
  let top = y + height + margin > winH ? y - height : y;
  left = Math.max(margin, Math.min(left, winW - width - margin));
  top = Math.max(margin, Math.min(top, winH - height - margin));
  return { left, top };
}

export function placeSubmenu(
  parent: DOMRect,
  width: number,
  height: number,
  winW: number,
  winH: number,
): { left: number; top: number } {
  const margin = 8;
  let left = parent.right + 2 + width + margin <= winW ? parent.right + 2 : parent.left - 2 - width;
  let top = parent.top - 5;
  left = Math.max(margin, Math.min(left, winW - width - margin));
  top = Math.max(margin, Math.min(top, winH - height - margin));
  return { left, top };
}
