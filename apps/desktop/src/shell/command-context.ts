// Builds the command context every availability rule reads, from the open course and the shell's flags.
import { isStageCommand, type CommandAction, type CommandContext, type StateView } from '../commands/registry';
import { inPlaceCaret } from '../stage/text/caret-state';
import { takesDirection, transitionLabel } from '../stage/crop/transitions';
import { useInspectorDraftStore } from '../stores/inspector-draft';
import { useSelectionStore } from '../stores/selection';
import { stateEditMode } from '../stores/state-edit';
import { useVariableInsertStore } from '../stores/variable-insert';

export interface ShellFlags {
  busy: boolean;
  modalBlocked: boolean;
  previewing: boolean;
  readOnly: boolean;
  editing: boolean;
  saveUnconfirmed: boolean;
  slidesCollapsed: boolean;
  inspectorCollapsed: boolean;
  ribbonCollapsed: boolean;
  currentSlideId?: string;
  canUndo: boolean;
  canRedo: boolean;
  gridGuides: boolean;
}

interface SlideLike {
  id?: unknown;
  layout?: unknown;
  slideLayout?: unknown;
  background?: unknown;
}

interface SectionLike {
  id?: unknown;
  slideIds?: unknown;
}

export function emptyContext(actions: Partial<Record<string, CommandAction>> = {}): CommandContext {
  return {
    hasCourse: false,
    busy: false,
    modalBlocked: false,
    previewing: false,
    readOnly: false,
    editing: false,
    saveUnconfirmed: false,
    hasTextSelection: false,
    hasTextCaret: false,
    hasVariableTextTarget: false,
    canUndo: false,
    canRedo: false,
    canPreviousSlide: false,
    canNextSlide: false,
    canPreviewSection: false,
    canMoveSlideUp: false,
    canMoveSlideDown: false,
    canDeleteSlide: false,
    canDeleteSection: false,
    slidesCollapsed: false,
    inspectorCollapsed: false,
    ribbonCollapsed: false,
    hasObjectSelection: false,
    hasRecordedBaseGeometry: false,
    hasRecordedText: false,
    canFormatText: false,
    canFormatShape: false,
    canFormatPicture: false,
    canReplaceImage: false,
    canFormatMedia: false,
    canFormatTable: false,
    canEditTransitionEffect: false,
    canEditTransitionDirection: false,
    breakpointView: false,
    canSetCornerRadius: false,
    canSetDefaultFormatting: false,
    defaultFormattingKind: 'shape',
    hasBackground: false,
    backgroundHidden: false,
    gridGuides: false,
    actions,
    // No slide canvas is registered until the stage exists.
    stageCommandReason: (id) =>
      isStageCommand(id)
        ? 'Select an editable slide canvas to use this command.'
        : 'This command is not available on the canvas.',
  };
}

/** What the author has picked and is typing into, apart from the shell's own flags. */
export interface SelectionView {
  layerId?: string | null;
  objectIds: readonly string[];
  primaryObjectId?: string | null;
  breakpointId?: string | null;
  stateView?: StateView;
  /** The in-place editor is open. */
  textEditing?: boolean;
  /** The open in-place editor's caret: words selected or not; none while no editor takes input. */
  caret?: { hasSelection: boolean };
  variableTarget?: boolean;
}

/** The selection view as the editor's stores hold it now. */
export function selectionViewFromStores(): SelectionView {
  const selection = useSelectionStore();
  const textEditing = useInspectorDraftStore().editing;
  const mode = stateEditMode(selection);
  const caret = inPlaceCaret.value;
  return {
    layerId: selection.editingLayerId,
    objectIds: selection.selectedObjectIds,
    primaryObjectId: selection.selectedObjectId,
    breakpointId: selection.breakpointId,
    ...(mode.kind !== 'none' ? { stateView: { kind: mode.kind, stateName: mode.stateName } } : {}),
    textEditing,
    ...(textEditing && caret ? { caret: { hasSelection: caret.hasSelection } } : {}),
    variableTarget: useVariableInsertStore().available,
  };
}

type Obj = Record<string, unknown>;

function findObject(list: unknown, id: string): Obj | undefined {
  if (!Array.isArray(list)) return undefined;
  for (const o of list as Obj[]) {
    if (o?.id === id) return o;
    const inner = findObject(o?.children, id);
    if (inner) return inner;
  }
  return undefined;
}

const TEXT_KINDS = new Set(['text', 'button', 'shape', 'checkbox', 'radioButton']);
const carriesText = (o: Obj) => typeof (o.text as Obj | undefined)?.plain === 'string';
const recordedText = (o: Obj) => carriesText(o) && ((o.text as Obj).plain as string) !== '';
const shapeKind = (style: unknown) =>
  typeof (style as Obj | undefined)?.kind === 'string' ? ((style as Obj).kind as string) : undefined;

/** The fields read from the selected objects, the current slide and the editor's view. */
export function selectionFields(
  doc: Record<string, unknown> | undefined,
  slide: Record<string, unknown> | undefined,
  view: SelectionView | undefined,
): Partial<CommandContext> {
  const layers = Array.isArray(slide?.layers) ? (slide.layers as Obj[]) : [];
  const layer = view?.layerId ? layers.find((l) => l?.id === view.layerId) : undefined;
  const objects = slide ? (layer?.objects ?? slide.objects) : undefined;
  const selected = (view?.objectIds ?? [])
    .map((id) => findObject(objects, id))
    .filter((o): o is Obj => o !== undefined);
  const primary =
    (view?.primaryObjectId ? selected.find((o) => o.id === view.primaryObjectId) : undefined) ??
    selected[selected.length - 1];
  const type = typeof primary?.type === 'string' ? primary.type : undefined;
  const breakpoint = typeof view?.breakpointId === 'string' && view.breakpointId !== '';
  const overrides = Array.isArray(primary?.breakpointOverrides) ? (primary.breakpointOverrides as Obj[]) : [];
  const bounds = breakpoint ? overrides.find((o) => o?.breakpointId === view!.breakpointId)?.bounds : primary?.bounds;
  const defaults = (doc?.defaultFormatting as Obj | undefined) ?? {};
  const kind = type === 'shape' ? (shapeKind(primary!.shape) ?? shapeKind(defaults.shape)) : undefined;
  const transition = slide?.transition as Obj | undefined;
  const effect = typeof transition?.effect === 'string' ? transition.effect : undefined;
  const typing = view?.caret !== undefined;
  return {
    hasObjectSelection: primary !== undefined,
    hasRecordedBaseGeometry: bounds !== undefined && bounds !== null,
    hasRecordedText: selected.some(recordedText),
    canFormatText: !breakpoint && selected.some((o) => TEXT_KINDS.has(String(o.type)) || carriesText(o)),
    canFormatShape: !breakpoint && selected.some((o) => o.type === 'shape' || o.type === 'button'),
    canStyleObject: !breakpoint && selected.some((o) => ['shape', 'button', 'text', 'image'].includes(String(o.type))),
    canFormatPicture: type === 'image' || type === 'vector',
    canReplaceImage: type === 'image',
    canFormatMedia:
      !breakpoint &&
      (type === 'video' || type === 'audio') &&
      typeof primary!.media === 'object' &&
      primary!.media !== null,
    canFormatTable: type === 'table',
    canEditTransitionEffect: effect !== undefined && effect !== 'none',
    canEditTransitionDirection: takesDirection(effect),
    ...(slide ? { transitionEffectLabel: transitionLabel(effect) } : {}),
    breakpointView: breakpoint,
    ...(primary ? { isShapeSelected: type === 'shape' } : {}),
    canSetCornerRadius: kind === 'roundedRectangle',
    canSetDefaultFormatting: type === 'shape' || type === 'button' || type === 'text',
    defaultFormattingKind: type === 'text' ? 'text' : 'shape',
    backgroundHidden: (slide?.background as Obj | undefined)?.hidden === true,
    ...(view?.stateView ? { stateView: view.stateView } : {}),
    hasTextSelection: typing && view!.caret!.hasSelection,
    hasTextCaret: typing,
    hasVariableTextTarget: view?.variableTarget === true,
  };
}

export function buildCommandContext(
  doc: Record<string, unknown> | undefined,
  flags: ShellFlags,
  actions: Partial<Record<string, CommandAction>>,
  view?: SelectionView,
): CommandContext {
  const ctx = emptyContext(actions);
  const slides: SlideLike[] = Array.isArray(doc?.slides) ? (doc.slides as SlideLike[]) : [];
  const sections: SectionLike[] = Array.isArray(doc?.sections) ? (doc.sections as SectionLike[]) : [];
  const index = slides.findIndex((s) => s.id === flags.currentSlideId);
  const slide = index >= 0 ? slides[index] : undefined;
  const section = sections.find((s) => Array.isArray(s.slideIds) && s.slideIds.includes(flags.currentSlideId));
  const layout = typeof slide?.slideLayout === 'string' ? slide.slideLayout : slide ? 'fixed' : undefined;
  return {
    ...ctx,
    ...flags,
    hasCourse: doc !== undefined,
    canPreviousSlide: index > 0,
    canNextSlide: index >= 0 && index < slides.length - 1,
    canPreviewSection: section !== undefined,
    // A slide moves one place in course order, into the neighbouring section at an edge.
    canMoveSlideUp: index > 0,
    canMoveSlideDown: index >= 0 && index < slides.length - 1,
    canDeleteSlide: slide !== undefined,
    canDeleteSection: section !== undefined,
    ...(layout !== undefined ? { currentSlideLayout: layout, isBlockSlide: layout !== 'fixed' } : {}),
    hasBackground: slide?.background !== undefined,
    ...selectionFields(doc, slide as Record<string, unknown> | undefined, view),
    editing: flags.editing || view?.textEditing === true,
    actions,
  };
}
