import { TEXT_KEYS } from '../commands/catalogue';
import { COMMANDS } from '../commands/registry';

export interface ShortcutRow {
  id: string;
  action: string;
  keysLabel: string;
  macKeysLabel: string;
  description: string;
}

export function shortcutRows(): ShortcutRow[] {
  return COMMANDS.filter((c) => c.shortcut).map((c) => ({
    id: c.id,
    action: c.label,
    keysLabel: c.shortcut!.keysLabel,
    macKeysLabel: c.shortcut!.macKeysLabel,
    description: c.shortcut!.description,
  }));
}

export function textKeyRows(): ShortcutRow[] {
  return TEXT_KEYS.map(([action, keysLabel, macKeysLabel, description]) => ({
    id: `text-${action.toLowerCase().replace(/\s+/g, '-')}`,
    action,
    keysLabel,
    macKeysLabel,
    description,
  }));
}
