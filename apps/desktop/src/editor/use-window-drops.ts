import { ref } from 'vue';

import { isDesktop } from '../native';
import { authorizeDroppedCourse, classifyDroppedPaths } from '../project/course-paths';
import type { ShellState } from './shell-state';
import type { BusyRule } from './use-busy-rule';
import type { ProjectSession } from './use-project-session';

/** Files dropped on the window: the hint while dragging, and what a drop opens or refuses. */
export function useWindowDrops({ status, flags }: ShellState, { busy, modalOpen }: BusyRule, session: ProjectSession) {
  const dropHint = ref<string | undefined>(undefined);

  /** Paths the host reports for a drop on the window itself. */
  async function hostDrop(paths: unknown) {
    const plan = classifyDroppedPaths(Array.isArray(paths) ? paths : []);
    if (plan.kind === 'refused') {
      status.show(plan.message);
      return;
    }
    if (busy.value) {
      status.show(
        flags.importing
          ? 'Finish or cancel the current import, then drop the file again.'
          : 'Finish the current step, then drop the file again.',
      );
      return;
    }
    if (modalOpen.value) {
      status.show('Close the open dialog, then drop the file again.');
      return;
    }
    if (plan.kind === 'import') {
      status.show('Importing courses is not available yet.');
      return;
    }
    await session.openGrantedCourse(async () => {
      const location = await authorizeDroppedCourse(plan.path);
      status.show(`Opening ${plan.name}.`);
      return location;
    });
  }

  function dragOver(e: DragEvent) {
    if (!e.dataTransfer || flags.previewing) return;
    if (![...e.dataTransfer.types].includes('Files')) return;
    e.preventDefault();
    const n = e.dataTransfer.items?.length ?? 0;
    dropHint.value =
      n > 1 ? 'Drop one file at a time.' : 'Drop to import. A course file is imported; a .pelmar file opens.';
  }
  function dragLeave(e: DragEvent) {
    if (e.relatedTarget === null) dropHint.value = undefined;
  }
  function drop(e: DragEvent) {
    if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
    e.preventDefault();
    dropHint.value = undefined;
    if (busy.value) {
      status.show('Finish the current step, then drop the file again.');
      return;
    }
    if (modalOpen.value) {
      status.show('Close the open dialog, then drop the file again.');
      return;
    }
    // The host reports the paths of a drop on the window itself.
    if (isDesktop()) return;
    const file = e.dataTransfer.files[0];
    if (!file) return;
    if (!isDesktop() && file.name.toLowerCase().endsWith('.pelmar')) {
      status.show(
        'A .pelmar course file opens in the Pelmar desktop app. Here, use Open project to choose its folder.',
      );
      return;
    }
    status.show('Importing courses is not available yet.');
  }

  return { dropHint, hostDrop, dragOver, dragLeave, drop };
}
