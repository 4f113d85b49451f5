// Why the open course cannot be saved where it is, in words the header's notice shares with the
// save flows: a module of its own, so the start screen's header needs none of those flows.

export const RESOLVE_RECOVERY = 'Resolve the recovery prompt before saving this project.';
export const BROWSER_READ_ONLY =
  'Another browser tab is writing a project, so this one opened read-only. Close that tab, then open the project here again to edit and save it.';

/** Why the open course cannot be saved where it is. */
export type ReadOnlyCause =
  | { kind: 'recovery' }
  | { kind: 'other-writer'; detail: string }
  | { kind: 'lease-lost'; detail: string }
  | { kind: 'browser-lock' };

/** The sentence for a save refused while read-only: the real cause and what to do next. */
export function readOnlySaveRefusal(cause: ReadOnlyCause | undefined): string {
  switch (cause?.kind) {
    case 'other-writer':
      return `This project is open read-only because another writer holds it (${cause.detail}). Close it there and reopen it here to save, or use Save As to keep your changes in another empty folder.`;
    case 'lease-lost':
      return `Pelmar lost its hold on this project folder (${cause.detail}), so it cannot save there. Use Save As to keep your changes in another empty folder, then reopen the project.`;
    case 'browser-lock':
      return BROWSER_READ_ONLY;
    default:
      return RESOLVE_RECOVERY;
  }
}
