import { computed, reactive, ref } from 'vue';

import {
  DEFAULT_LAYOUT,
  SIZE_LIMITS,
  inspectorWidthInUse,
  inspectorWidthLimits,
  readPanelLayout,
  responsiveDefaults,
  writePanelLayout,
  type PanelLayout,
  type PanelSize,
} from '../settings/panel-layout';

const STACKED = '(max-width: 1100px)';

/** The panels' sizes and whether they are shown, remembered between sessions, following the window's size. */
export function usePanelLayout() {
  const stored = readPanelLayout();
  const layout = reactive<PanelLayout>({ ...(stored ?? DEFAULT_LAYOUT) });
  const followsDefault = reactive({ slidesWidth: stored === undefined, inspectorWidth: stored === undefined });
  const windowWidth = ref(window.innerWidth);
  const windowHeight = ref(window.innerHeight);
  const stacked = ref(window.matchMedia?.(STACKED).matches ?? false);
  const layoutNotStored = ref(false);
  // Set while interactions are edited in the inspector.
  const inspectorWidened = ref(false);

  const slidesWidth = computed(() =>
    followsDefault.slidesWidth && layout.slidesWidth === DEFAULT_LAYOUT.slidesWidth
      ? responsiveDefaults(windowWidth.value).slidesWidth
      : layout.slidesWidth,
  );
  const inspectorWidth = computed(() => {
    const base =
      followsDefault.inspectorWidth && layout.inspectorWidth === DEFAULT_LAYOUT.inspectorWidth
        ? responsiveDefaults(windowWidth.value).inspectorWidth
        : layout.inspectorWidth;
    const wide = inspectorWidened.value ? Math.max(base, Math.min(440, Math.round(0.34 * windowWidth.value))) : base;
    return inspectorWidthInUse(wide, windowWidth.value);
  });
  const inspectorLimits = computed(() => inspectorWidthLimits(windowWidth.value));
  // Stacked under the stage in a low window, the inspector leaves the stage most of the height.
  const inspectorMaxHeight = computed(() =>
    Math.max(SIZE_LIMITS.inspectorHeight.min, Math.floor(0.3 * windowHeight.value)),
  );
  const inspectorHeight = computed(() => Math.min(layout.inspectorHeight, inspectorMaxHeight.value));

  function saveLayout() {
    layoutNotStored.value = !writePanelLayout({ ...layout });
  }
  function resizePanel(size: PanelSize, value: number) {
    layout[size] = value;
    if (size !== 'inspectorHeight') followsDefault[size] = false;
    saveLayout();
  }
  function resetPanel(size: PanelSize) {
    layout[size] = SIZE_LIMITS[size].fallback;
    if (size !== 'inspectorHeight') followsDefault[size] = true;
    saveLayout();
  }
  function togglePanel(panel: 'slidesCollapsed' | 'inspectorCollapsed') {
    layout[panel] = !layout[panel];
    saveLayout();
  }

  const workspaceClasses = computed(() => ({
    'dm-editor-workspace': true,
    'dm-slides-collapsed': layout.slidesCollapsed,
    'dm-inspector-collapsed': layout.inspectorCollapsed,
    'dm-stacked': stacked.value,
  }));
  const workspaceStyle = computed(() => ({
    '--dm-slides-panel-width': `${slidesWidth.value}px`,
    '--dm-inspector-width': `${inspectorWidth.value}px`,
    '--dm-inspector-height': `${inspectorHeight.value}px`,
  }));

  const onResize = () => {
    windowWidth.value = window.innerWidth;
    windowHeight.value = window.innerHeight;
  };

  /** Follows the window's size; answers the ways to stop, in the order they were set up. */
  function followWindow(): Array<() => void> {
    const stops: Array<() => void> = [];
    window.addEventListener('resize', onResize);
    stops.push(() => window.removeEventListener('resize', onResize));
    const query = window.matchMedia?.(STACKED);
    if (query) {
      const onQuery = (e: MediaQueryListEvent) => {
        stacked.value = e.matches;
      };
      query.addEventListener('change', onQuery);
      stops.push(() => query.removeEventListener('change', onQuery));
    }
    return stops;
  }

  return {
    layout,
    windowWidth,
    stacked,
    layoutNotStored,
    slidesWidth,
    inspectorWidth,
    inspectorWidened,
    inspectorLimits,
    inspectorHeight,
    inspectorMaxHeight,
    saveLayout,
    resizePanel,
    resetPanel,
    togglePanel,
    workspaceClasses,
    workspaceStyle,
    followWindow,
  };
}

export type PanelLayoutState = ReturnType<typeof usePanelLayout>;
