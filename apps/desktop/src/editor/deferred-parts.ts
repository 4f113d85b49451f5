// Parts of the window that nothing shows on the start screen: each is a chunk of its own, so the
// page parses less before its first frame. They are fetched once that frame is up, and a course
// opens only once they are in, so the stage never appears a moment after its course.
import { defineAsyncComponent, shallowRef, type Component } from 'vue';

import { loadSlideRenderer } from '../slides-panel/slide-renderer';
import { loadBuilders } from '../stores/builders';
import { fetchLateModules } from './late-modules';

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
  ImportReportDialog: () => import('../import/report/ImportReportDialog.vue'),
  // Dialogs, galleries and panels the start screen renders closed.
  ImportDialog: () => import('../import/ImportDialog.vue'),
  CommandSearch: () => import('../components/CommandSearch.vue'),
  KeyboardShortcutsDialog: () => import('../components/KeyboardShortcutsDialog.vue'),
  PublishHost: () => import('../publish/PublishHost.vue'),
  NewCourseDialog: () => import('../components/NewCourseDialog.vue'),
  ConnectYourAi: () => import('../assistant-setup/components/ConnectYourAi.vue'),
  ShapeGallery: () => import('../galleries/ShapeGallery.vue'),
  AnimationGallery: () => import('../galleries/AnimationGallery.vue'),
  OnlineServices: () => import('../services/OnlineServices.vue'),
  // Dialogs and the drop overlay that draw nothing until their state opens them.
  UnsavedWorkDialog: () => import('../components/UnsavedWorkDialog.vue'),
  RecoveryDialog: () => import('../components/RecoveryDialog.vue'),
  StartupRecoveryDialog: () => import('../components/StartupRecoveryDialog.vue'),
  ConsentDialog: () => import('../agent/components/ConsentDialog.vue'),
  DropImportOverlay: () => import('../import/DropImportOverlay.vue'),
  // The assistant's change notice and held writes: empty until an assistant connects.
  AgentToast: () => import('../agent/components/AgentToast.vue'),
  PendingBatches: () => import('../agent/components/PendingBatches.vue'),
  // The ribbon's controls for a selected object: the start screen selects none.
  TextTabControls: () => import('./ribbon/TextTabControls.vue'),
  FormatTabControls: () => import('./ribbon/FormatTabControls.vue'),
  FontPicker: () => import('./ribbon/FontPicker.vue'),
  RotatePopover: () => import('./ribbon/popovers/RotatePopover.vue'),
  CropPopover: () => import('./ribbon/popovers/CropPopover.vue'),
  FitPopover: () => import('./ribbon/popovers/FitPopover.vue'),
};

// The start screen shows none of the closed parts (the dialogs, the course settings workspace):
// they too wait for the first frame, or for the first caller that needs the parts sooner.
let frameUp!: () => void;
const firstFrameUp = new Promise<void>((resolve) => (frameUp = resolve));
/** Set once the parts are released: the window builds its closed parts from then on, not in its first render. */
export const partsReleased = shallowRef(false);
function releaseParts() {
  partsReleased.value = true;
  frameUp();
}
if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(releaseParts, 0));
else releaseParts();

// Each wrapper's own loader: once it has run, the part draws in the same pass as its parent.
const resolvers: Array<() => Promise<unknown>> = [];

function deferredPart<T extends Component>(load: () => Promise<{ default: T }>) {
  const part = defineAsyncComponent<T>(() => firstFrameUp.then(load));
  // Vue's own handle on the wrapper's loader; a Vue without it still fetches the code.
  const own = (part as { __asyncLoader?: () => Promise<unknown> }).__asyncLoader;
  resolvers.push(own ? () => own() : () => load());
  return part;
}

let loading: Promise<void> | undefined;

/** Fetches every deferred part once; a failed fetch is tried again by the next caller. */
export function loadDeferredParts(): Promise<void> {
  releaseParts();
  loading ??= Promise.all([
    ...resolvers.map((resolve) => resolve()),
    ...fetchLateModules(),
    loadSlideRenderer(),
    loadBuilders(),
  ]).then(
    () => undefined,
    (error: unknown) => {
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

export const Stage = deferredPart(loaders.Stage);
export const Timeline = deferredPart(loaders.Timeline);
export const StoryView = deferredPart(loaders.StoryView);
export const PreviewPanel = deferredPart(loaders.PreviewPanel);
export const PlayHere = deferredPart(loaders.PlayHere);
export const SettingsDialog = deferredPart(loaders.SettingsDialog);
export const CourseSettingsWorkspace = deferredPart(loaders.CourseSettingsWorkspace);
export const EditorDialogs = deferredPart(loaders.EditorDialogs);
export const InsertDialogs = deferredPart(loaders.InsertDialogs);
export const ProjectAccessDialog = deferredPart(loaders.ProjectAccessDialog);
export const ObjectProperties = deferredPart(loaders.ObjectProperties);
export const SlideProperties = deferredPart(loaders.SlideProperties);
export const LayerProperties = deferredPart(loaders.LayerProperties);
export const StatesTab = deferredPart(loaders.StatesTab);
export const TriggersTab = deferredPart(loaders.TriggersTab);
export const AnimationTab = deferredPart(loaders.AnimationTab);
export const FindSetting = deferredPart(loaders.FindSetting);
export const StateEditBanner = deferredPart(loaders.StateEditBanner);
export const CourseOverviewPanel = deferredPart(loaders.CourseOverviewPanel);
export const VariablesTab = deferredPart(loaders.VariablesTab);
export const ImportReportDialog = deferredPart(loaders.ImportReportDialog);
export const ImportDialog = deferredPart(loaders.ImportDialog);
export const CommandSearch = deferredPart(loaders.CommandSearch);
export const KeyboardShortcutsDialog = deferredPart(loaders.KeyboardShortcutsDialog);
export const PublishHost = deferredPart(loaders.PublishHost);
export const NewCourseDialog = deferredPart(loaders.NewCourseDialog);
export const ConnectYourAi = deferredPart(loaders.ConnectYourAi);
export const ShapeGallery = deferredPart(loaders.ShapeGallery);
export const AnimationGallery = deferredPart(loaders.AnimationGallery);
export const OnlineServices = deferredPart(loaders.OnlineServices);
export const UnsavedWorkDialog = deferredPart(loaders.UnsavedWorkDialog);
export const RecoveryDialog = deferredPart(loaders.RecoveryDialog);
export const StartupRecoveryDialog = deferredPart(loaders.StartupRecoveryDialog);
export const ConsentDialog = deferredPart(loaders.ConsentDialog);
export const DropImportOverlay = deferredPart(loaders.DropImportOverlay);
export const AgentToast = deferredPart(loaders.AgentToast);
export const PendingBatches = deferredPart(loaders.PendingBatches);
export const TextTabControls = deferredPart(loaders.TextTabControls);
export const FormatTabControls = deferredPart(loaders.FormatTabControls);
export const FontPicker = deferredPart(loaders.FontPicker);
export const RotatePopover = deferredPart(loaders.RotatePopover);
export const CropPopover = deferredPart(loaders.CropPopover);
export const FitPopover = deferredPart(loaders.FitPopover);
