// The header's project notice: why the open project cannot be saved where it is, in a chip that
// stays in view, where the refusal sentence alone would show only when a save is tried.
import { readOnlySaveRefusal, type ReadOnlyCause } from '../../shell/read-only';
import type { ProjectNotice } from './HeaderBar.vue';

export const READ_ONLY_SHORT = 'Read-only';

const LABELS: Record<ReadOnlyCause['kind'], string> = {
  'other-writer': 'Read-only: open elsewhere',
  'lease-lost': 'Read-only: folder hold lost',
  'browser-lock': 'Read-only: another browser session',
  recovery: 'Read-only until recovery is resolved',
};

/** The notice for a read-only project; none while the project can be saved. */
export function projectNotice(cause: ReadOnlyCause | undefined): ProjectNotice | undefined {
  if (!cause) return undefined;
  return { label: LABELS[cause.kind], short: READ_ONLY_SHORT, detail: readOnlySaveRefusal(cause) };
}
