// The registry actions the ribbon answers itself: the character toggles over the selected objects,
// and the font, size and colour commands, which take the author to their control.
import { builders } from '../../stores/builders';

import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { useStateAwareView } from '../../stores/state-edit';
import { noFillBatch, noOutlineBatch, playbackBatch, toggleShapeEffect, type FormatBatch } from './format-controls';
import { openFormatDetails } from './format-details-launch';
import { selectedObjects } from './selection-kind';
import { formatInPlace, inPlaceOpen, inPlaceValue, toggleInPlace } from './in-place';
import { toggleList } from './text-controls';
import { toggleCharacter, type CharacterField } from './text-format';
import { TEXT_REASONS } from './text-mode';
import { useTextFormatHome } from './text-format-home';

const CHARACTER: Record<string, CharacterField> = {
  'text-bold': 'bold',
  'text-italic': 'italic',
  'text-underline': 'underline',
  'text-strikethrough': 'strikethrough',
};

export function ribbonActions(editing: () => boolean, show: (text: string) => void) {
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const home = useTextFormatHome();

  const textTargets = () =>
    selectedObjects(
      documents.doc as Record<string, unknown> | undefined,
      selection.currentSlideId,
      selection.editingLayerId,
      selection.selectedObjectIds,
    ).filter((t) => t.object.text !== null && typeof t.object.text === 'object');
  const toggle = (field: CharacterField) => () => {
    if (editing()) {
      if (inPlaceOpen()) toggleInPlace(field);
      else show(TEXT_REASONS.finishEditing);
      return;
    }
    const doc = documents.doc as Record<string, unknown> | undefined;
    const list = textTargets();
    if (!doc || list.length === 0) {
      show(TEXT_REASONS.none);
      return;
    }
    const batch = toggleCharacter(
      doc,
      list.map((t) => ({ objectId: t.id, slideId: t.slideId, ...(t.layerId ? { layerId: t.layerId } : {}) })),
      list.map((t) => t.object),
      field,
    );
    documents.edit(batch.label, batch.ops);
  };
  const list = (type: 'bullet' | 'numbered') => () => {
    if (editing()) {
      if (inPlaceOpen()) formatInPlace({ paragraph: { list: inPlaceValue('list') === type ? null : type } }, false);
      else show(TEXT_REASONS.finishEditing);
      return;
    }
    const doc = documents.doc as Record<string, unknown> | undefined;
    const targets = textTargets();
    if (!doc || targets.length === 0) {
      show(TEXT_REASONS.none);
      return;
    }
    const batch = toggleList(doc as never, targets, type);
    if (batch.ops.length > 0) documents.edit(batch.label, batch.ops);
  };
  // The Format tab's one-press changes, on the edited state while one is edited.
  const view = useStateAwareView();
  const format = (make: (doc: never, targets: ReturnType<typeof selectedObjects>) => FormatBatch) => () => {
    const doc = view.doc;
    const targets = selectedObjects(
      doc as Record<string, unknown> | undefined,
      selection.currentSlideId,
      selection.editingLayerId,
      selection.selectedObjectIds,
    );
    if (!doc || targets.length === 0) {
      show('Select an object on the slide first.');
      return;
    }
    try {
      const batch = make(doc as never, targets);
      if (batch.ops.length > 0) view.edit(batch.label, batch.ops);
    } catch (error) {
      show(error instanceof Error && error.message ? error.message : 'That change was not applied.');
    }
  };
  // The primary object's look becomes the course's default for new objects of its kind.
  const setDefault = () => {
    const doc = documents.doc as Record<string, unknown> | undefined;
    const primary = selectedObjects(
      doc,
      selection.currentSlideId,
      selection.editingLayerId,
      selection.selectedObjectIds,
    ).at(-1);
    if (!doc || !primary) {
      show('Select a shape, button or text box first.');
      return;
    }
    try {
      const plan = builders().theme.defaultFormattingFromObject(doc as never, {
        objectId: primary.id,
        slideId: primary.slideId,
        ...(primary.layerId ? { layerId: primary.layerId } : {}),
      });
      if (plan.ops.length === 0) {
        show('That formatting is already the default for new objects of this type.');
        return;
      }
      documents.edit(plan.label, plan.ops);
      show(`${plan.label}.`);
    } catch {
      show('The default formatting was not changed.');
    }
  };
  return {
    'set-default-shape': setDefault,
    'fill-none': format((doc, t) => noFillBatch(doc, t)),
    'outline-none': format((doc, t) => noOutlineBatch(doc, t)),
    'shape-effects': format((doc, t) => toggleShapeEffect(doc, t, 'shadow')),
    'shape-glow': format((doc, t) => toggleShapeEffect(doc, t, 'glow')),
    'media-autoplay': format((doc, t) => playbackBatch(doc, t, 'autoplay')),
    'media-loop': format((doc, t) => playbackBatch(doc, t, 'loop')),
    'media-controls': format((doc, t) => playbackBatch(doc, t, 'showControls')),
    'lock-aspect-ratio': () => void selection.toggleLockAspectRatio(),
    // The Format tab's fields and popovers answer by taking the author to them.
    ...Object.fromEntries(
      [
        'object-x',
        'object-y',
        'object-width',
        'object-height',
        'opacity',
        'corner-radius',
        'quick-styles',
        'save-style',
      ].map((id) => [id, () => home.openPicker(id)]),
    ),
    'paragraph-bullets': list('bullet'),
    'paragraph-numbering': list('numbered'),
    'paragraph-align': () => home.focus('paragraphAlign'),
    'paragraph-spacing': () => home.focus('paragraphSpacing'),
    'text-effects': () => home.focus('textEffects'),
    ...Object.fromEntries(Object.entries(CHARACTER).map(([id, field]) => [id, toggle(field)])),
    'font-family': () => home.focus('fontFamily', { openList: true }),
    'font-size': () => home.focus('fontSize'),
    'text-colour': () => home.focus('textColour'),
    // As commands (search, shortcuts) Fill and Outline open the format details window at their tab.
    fill: () => void openFormatDetails('fill'),
    outline: () => void openFormatDetails('line'),
  };
}
