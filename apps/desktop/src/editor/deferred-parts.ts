// Parts of the window that nothing shows on the start screen: each is a chunk of its own, so the
// page parses less before its first frame. They are fetched once that frame is up. A course opens
// only once the parts a window with a course draws are in, so the stage never appears a moment
// after its course; the closed parts (dialogs, galleries, previews) wait meanwhile for a course
// named at start-up, so their code is not parsed while it opens.
import { defineAsyncComponent, shallowRef, type Component } from 'vue';

import { loadSlideRenderer } from '../slides-panel/slide-renderer';
import { loadBuilders } from '../stores/builders';
import { fetchLateModules } from './late-modules';

// What a window with a course draws at once, or an opening may ask the author (the recovery offer,
// the assistant's hold on the folder).
const courseLoaders = {
  Stage: () => import('../stage/Stage.vue'),
  Timeline: () => import('../timeline/Timeline.vue'),
  ProjectAccessDialog: () => import('../agent/components/ProjectAccessDialog.vue'),
  RecoveryDialog: () => import('../components/RecoveryDialog.vue'),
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
  // The ribbon's controls for a selected object: the start screen selects none.
  TextTabControls: () => import('./ribbon/TextTabControls.vue'),
  FormatTabControls: () => import('./ribbon/FormatTabControls.vue'),
  FontPicker: () => import('./ribbon/FontPicker.vue'),
  RotatePopover: () => import('./ribbon/popovers/RotatePopover.vue'),
  CropPopover: () => import('./ribbon/popovers/CropPopover.vue'),
  FitPopover: () => import('./ribbon/popovers/FitPopover.vue'),
};

// Parts that draw nothing until the author opens them.
const closedLoaders = {
  StoryView: () => import('../story/StoryView.vue'),
  PreviewPanel: () => import('../preview/panel/Preview.vue'),
  PlayHere: () => import('../preview/panel/PlayHere.vue'),
  SettingsDialog: () => import('./SettingsDialog.vue'),
  CourseSettingsWorkspace: () => import('../course-settings/CourseSettingsWorkspace.vue'),
  EditorDialogs: () => import('../dialogs/EditorDialogs.vue'),
  InsertDialogs: () => import('../dialogs/insert/InsertDialogs.vue'),
  ImportReportDialog: () => import('../import/report/ImportReportDialog.vue'),
  ImportDialog: () => import('../import/ImportDialog.vue'),
  CommandSearch: () => import('../components/CommandSearch.vue'),
  KeyboardShortcutsDialog: () => import('../components/KeyboardShortcutsDialog.vue'),
  PublishHost: () => import('../publish/PublishHost.vue'),
  NewCourseDialog: () => import('../components/NewCourseDialog.vue'),
  ConnectYourAi: () => import('../assistant-setup/components/ConnectYourAi.vue'),
  ShapeGallery: () => import('../galleries/ShapeGallery.vue'),
  AnimationGallery: () => import('../galleries/AnimationGallery.vue'),
  OnlineServices: () => import('../services/OnlineServices.vue'),
  UnsavedWorkDialog: () => import('../components/UnsavedWorkDialog.vue'),
  // The start-up reminders give way to a course named at start-up, unless it fails to open.
  StartupRecoveryDialog: () => import('../components/StartupRecoveryDialog.vue'),
  ConsentDialog: () => import('../agent/components/ConsentDialog.vue'),
  DropImportOverlay: () => import('../import/DropImportOverlay.vue'),
  // The assistant's change notice and held writes: empty until an assistant connects.
  AgentToast: () => import('../agent/components/AgentToast.vue'),
  PendingBatches: () => import('../agent/components/PendingBatches.vue'),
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

// The closed parts wait, besides, for a course named at start-up to be drawn, so that their code
// is not parsed while it opens.
let closedUp!: () => void;
const closedPartsUp = new Promise<void>((resolve) => (closedUp = resolve));
/** Lets the closed parts be fetched once the first frame is up. */
export function releaseClosedParts(): void {
  closedUp();
}

const afterFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/**
 * Releases the closed parts once `opening` (the course named at start-up, when there is one) has
 * settled and its two frames are drawn: the course's, and the one with its slide pictures, which
 * are drawn in a task after the first.
 */
export function releaseClosedPartsAfter(opening: Promise<unknown> | undefined): void {
  if (!opening) return releaseClosedParts();
  void opening
    .catch(() => undefined)
    .then(afterFrame)
    .then(afterFrame)
    .then(releaseClosedParts);
}

// Each wrapper's own loader: once it has run, the part draws in the same pass as its parent.
const courseResolvers: Array<() => Promise<unknown>> = [];
const closedResolvers: Array<() => Promise<unknown>> = [];

function deferredPart<T extends Component>(load: () => Promise<{ default: T }>, closed = false) {
  const gate = closed ? Promise.all([firstFrameUp, closedPartsUp]) : firstFrameUp;
  const part = defineAsyncComponent<T>(() => gate.then(load));
  // Vue's own handle on the wrapper's loader; a Vue without it still fetches the code.
  const own = (part as { __asyncLoader?: () => Promise<unknown> }).__asyncLoader;
  (closed ? closedResolvers : courseResolvers).push(own ? () => own() : () => load());
  return part;
}

/** Calls `load` once; a failed call is made again by the next caller. */
function once(load: () => Promise<unknown>): () => Promise<void> {
  let loading: Promise<void> | undefined;
  return () =>
    (loading ??= load().then(
      () => undefined,
      (error: unknown) => {
        loading = undefined;
        throw error;
      },
    ));
}

const courseParts = once(() =>
  Promise.all([
    ...courseResolvers.map((resolve) => resolve()),
    ...fetchLateModules(),
    loadSlideRenderer(),
    loadBuilders(),
  ]),
);
const allParts = once(() => Promise.all([courseParts(), ...closedResolvers.map((resolve) => resolve())]));

/** Fetches what a window with a course draws (and the code its editing needs) once; an opening waits for it. */
export function loadCourseParts(): Promise<void> {
  releaseParts();
  return courseParts();
}

/** Fetches every deferred part once, the closed ones too; a failed fetch is tried again by the next caller. */
export function loadDeferredParts(): Promise<void> {
  releaseParts();
  releaseClosedParts();
  return allParts();
}

export const Stage = deferredPart(courseLoaders.Stage);
export const Timeline = deferredPart(courseLoaders.Timeline);
export const ProjectAccessDialog = deferredPart(courseLoaders.ProjectAccessDialog);
export const RecoveryDialog = deferredPart(courseLoaders.RecoveryDialog);
export const ObjectProperties = deferredPart(courseLoaders.ObjectProperties);
export const SlideProperties = deferredPart(courseLoaders.SlideProperties);
export const LayerProperties = deferredPart(courseLoaders.LayerProperties);
export const StatesTab = deferredPart(courseLoaders.StatesTab);
export const TriggersTab = deferredPart(courseLoaders.TriggersTab);
export const AnimationTab = deferredPart(courseLoaders.AnimationTab);
export const FindSetting = deferredPart(courseLoaders.FindSetting);
export const StateEditBanner = deferredPart(courseLoaders.StateEditBanner);
export const CourseOverviewPanel = deferredPart(courseLoaders.CourseOverviewPanel);
export const VariablesTab = deferredPart(courseLoaders.VariablesTab);
export const TextTabControls = deferredPart(courseLoaders.TextTabControls);
export const FormatTabControls = deferredPart(courseLoaders.FormatTabControls);
export const FontPicker = deferredPart(courseLoaders.FontPicker);
export const RotatePopover = deferredPart(courseLoaders.RotatePopover);
export const CropPopover = deferredPart(courseLoaders.CropPopover);
export const FitPopover = deferredPart(courseLoaders.FitPopover);
export const StoryView = deferredPart(closedLoaders.StoryView, true);
export const PreviewPanel = deferredPart(closedLoaders.PreviewPanel, true);
export const PlayHere = deferredPart(closedLoaders.PlayHere, true);
export const SettingsDialog = deferredPart(closedLoaders.SettingsDialog, true);
export const CourseSettingsWorkspace = deferredPart(closedLoaders.CourseSettingsWorkspace, true);
export const EditorDialogs = deferredPart(closedLoaders.EditorDialogs, true);
export const InsertDialogs = deferredPart(closedLoaders.InsertDialogs, true);
export const ImportReportDialog = deferredPart(closedLoaders.ImportReportDialog, true);
export const ImportDialog = deferredPart(closedLoaders.ImportDialog, true);
export const CommandSearch = deferredPart(closedLoaders.CommandSearch, true);
export const KeyboardShortcutsDialog = deferredPart(closedLoaders.KeyboardShortcutsDialog, true);
export const PublishHost = deferredPart(closedLoaders.PublishHost, true);
export const NewCourseDialog = deferredPart(closedLoaders.NewCourseDialog, true);
export const ConnectYourAi = deferredPart(closedLoaders.ConnectYourAi, true);
export const ShapeGallery = deferredPart(closedLoaders.ShapeGallery, true);
export const AnimationGallery = deferredPart(closedLoaders.AnimationGallery, true);
export const OnlineServices = deferredPart(closedLoaders.OnlineServices, true);
export const UnsavedWorkDialog = deferredPart(closedLoaders.UnsavedWorkDialog, true);
export const StartupRecoveryDialog = deferredPart(closedLoaders.StartupRecoveryDialog, true);
export const ConsentDialog = deferredPart(closedLoaders.ConsentDialog, true);
export const DropImportOverlay = deferredPart(closedLoaders.DropImportOverlay, true);
export const AgentToast = deferredPart(closedLoaders.AgentToast, true);
export const PendingBatches = deferredPart(closedLoaders.PendingBatches, true);
