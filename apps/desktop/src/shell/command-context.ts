// Builds the command context every availability rule reads, from the open course and the shell's flags.
import { isStageCommand, type CommandAction, type CommandContext } from '../commands/registry';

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
    hasCourse: false, busy: false, modalBlocked: false, previewing: false, readOnly: false, editing: false,
    saveUnconfirmed: false, hasTextSelection: false, hasTextCaret: false, hasVariableTextTarget: false,
    canUndo: false, canRedo: false, canPreviousSlide: false, canNextSlide: false, canPreviewSection: false,
    canMoveSlideUp: false, canMoveSlideDown: false, canDeleteSlide: false, canDeleteSection: false,
    slidesCollapsed: false, inspectorCollapsed: false, ribbonCollapsed: false, hasObjectSelection: false,
    hasRecordedBaseGeometry: false, hasRecordedText: false, canFormatText: false, canFormatShape: false,
    canFormatPicture: false, canReplaceImage: false, canFormatMedia: false, canFormatTable: false,
    canEditTransitionEffect: false, canEditTransitionDirection: false, breakpointView: false,
    canSetCornerRadius: false, canSetDefaultFormatting: false, defaultFormattingKind: 'shape', hasBackground: false,
    backgroundHidden: false, gridGuides: false, actions,
    // No slide canvas is registered until the stage exists.
    stageCommandReason: (id) =>
      isStageCommand(id) ? 'Select an editable slide canvas to use this command.' : 'This command is not available on the canvas.',
  };
}

export function buildCommandContext(
  doc: Record<string, unknown> | undefined,
  flags: ShellFlags,
  actions: Partial<Record<string, CommandAction>>,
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
    actions,
  };
}
