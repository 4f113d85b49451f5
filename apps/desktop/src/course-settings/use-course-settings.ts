// The window's side of course settings: the project it works on, picture addresses, and the
// inspector's course and variables panels.
import { computed, nextTick, shallowRef, watch } from 'vue';
import type { JsonObject, ProjectStore } from '@dunmarrow/ops';

import type { ShellState } from '../editor/shell-state';
import { selectCourseItem } from '../import/report/select-item';
import { CourseOverviewPanel, VariablesTab } from '../editor/deferred-parts';
import { inspectorPanels } from '../inspector/panels';
import type { ActiveProject } from '../shell/project-flows';
import { storeAssetResolver } from './asset-urls';
import { projectContext } from './context';
import type { OpenCourse } from './types';

inspectorPanels.course = CourseOverviewPanel;
inspectorPanels.variables = VariablesTab;

export function useCourseSettings(options: {
  shell: ShellState;
  active: () => ActiveProject | undefined;
  openStore: OpenCourse;
}) {
  const { selection, documentStore } = options.shell;
  // A report saved before any project existed lives in a store of its own until a project opens.
  const adopted = shallowRef<ProjectStore | undefined>(undefined);
  const store = computed(() => (void documentStore.doc, options.active()?.store ?? adopted.value));
  const resolver = shallowRef<ReturnType<typeof storeAssetResolver> | undefined>(undefined);
  watch(
    store,
    (next) => {
      resolver.value?.release();
      resolver.value = next ? storeAssetResolver(next) : undefined;
      projectContext.store = next;
      projectContext.resolveAsset = resolver.value;
    },
    { immediate: true },
  );
  watch(
    () => documentStore.doc,
    () => (adopted.value = undefined),
  );
  projectContext.folder = () => {
    const active = options.active();
    return active && !active.memory ? active.path : undefined;
  };

  async function openPlayer() {
    selection.openCourseSettings('appearance');
    await nextTick();
    selection.setPlayerPropertiesOpen(true);
  }

  return {
    store,
    resolveAsset: computed(() => resolver.value),
    openCourse: options.openStore,
    openPlayer,
    adopt: (s: ProjectStore) => void (adopted.value = s),
    showTarget(id: string) {
      selectCourseItem(documentStore.doc as JsonObject | undefined, id, selection);
    },
  };
}
