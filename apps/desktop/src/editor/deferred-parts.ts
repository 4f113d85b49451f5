// Parts of the window that nothing shows on the start screen: each is a chunk of its own, so the
// page parses less before its first frame. They are fetched once that frame is up, and a course
// opens only once they are in, so the stage never appears a moment after its course.
import { defineAsyncComponent } from 'vue';

const loaders = {
  Stage: () => import('../stage/Stage.vue'),
  Timeline: () => import('../timeline/Timeline.vue'),
  StoryView: () => import('../story/StoryView.vue'),
  PreviewPanel: () => import('../preview/panel/Preview.vue'),
  PlayHere: () => import('../preview/panel/PlayHere.vue'),
  SettingsDialog: () => import('./SettingsDialog.vue'),
  CourseSettingsWorkspace: () => import('../course-settings/CourseSettingsWorkspace.vue'),
  EditorDialogs: () => import('../dialogs/EditorDialogs.vue'),
  InsertDialogs: () => import('../dialogs/insert/InsertDialogs.vue'),
  ProjectAccessDialog: () => import('../agent/components/ProjectAccessDialog.vue'),
  // The inspector's panels and tabs: the start screen shows only its frame.
  ObjectProperties: () => import('../inspector/object/ObjectProperties.vue'),
  SlideProperties: () => import('../inspector/slide/SlideProperties.vue'),
  LayerProperties: () => import('../inspector/slide/LayerProperties.vue'),
  StatesTab: () => import('../inspector/states/StatesTab.vue'),
  TriggersTab: () => import('../inspector/triggers/TriggersTab.vue'),
  AnimationTab: () => import('../animation/AnimationTab.vue'),
  FindSetting: () => import('../inspector/FindSetting.vue'),
  StateEditBanner: () => import('../inspector/StateEditBanner.vue'),
  CourseOverviewPanel: () => import('../course-settings/CourseOverviewPanel.vue'),
  VariablesTab: () => import('../course-settings/VariablesTab.vue'),
};

let loading: Promise<void> | undefined;

/** Fetches every deferred part once; a failed fetch is tried again by the next caller. */
export function loadDeferredParts(): Promise<void> {
  loading ??= Promise.all(Object.values(loaders).map((load) => load())).then(
    () => undefined,
    (error: unknown) => {
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

export const Stage = defineAsyncComponent(loaders.Stage);
export const Timeline = defineAsyncComponent(loaders.Timeline);
export const StoryView = defineAsyncComponent(loaders.StoryView);
export const PreviewPanel = defineAsyncComponent(loaders.PreviewPanel);
export const PlayHere = defineAsyncComponent(loaders.PlayHere);
export const SettingsDialog = defineAsyncComponent(loaders.SettingsDialog);
export const CourseSettingsWorkspace = defineAsyncComponent(loaders.CourseSettingsWorkspace);
export const EditorDialogs = defineAsyncComponent(loaders.EditorDialogs);
export const InsertDialogs = defineAsyncComponent(loaders.InsertDialogs);
export const ProjectAccessDialog = defineAsyncComponent(loaders.ProjectAccessDialog);
export const ObjectProperties = defineAsyncComponent(loaders.ObjectProperties);
export const SlideProperties = defineAsyncComponent(loaders.SlideProperties);
export const LayerProperties = defineAsyncComponent(loaders.LayerProperties);
export const StatesTab = defineAsyncComponent(loaders.StatesTab);
export const TriggersTab = defineAsyncComponent(loaders.TriggersTab);
export const AnimationTab = defineAsyncComponent(loaders.AnimationTab);
export const FindSetting = defineAsyncComponent(loaders.FindSetting);
export const StateEditBanner = defineAsyncComponent(loaders.StateEditBanner);
export const CourseOverviewPanel = defineAsyncComponent(loaders.CourseOverviewPanel);
export const VariablesTab = defineAsyncComponent(loaders.VariablesTab);
