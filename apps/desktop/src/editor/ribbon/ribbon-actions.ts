// The registry actions the ribbon answers itself: the character toggles over the selected objects,
// and the font, size and colour commands, which take the author to their control.
import { useDocumentStore } from '../../stores/document';
import { useSelectionStore } from '../../stores/selection';
import { selectedObjects } from './selection-kind';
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

  const toggle = (field: CharacterField) => () => {
    if (editing()) {
      show(TEXT_REASONS.finishEditing);
      return;
    }
    const doc = documents.doc as Record<string, unknown> | undefined;
    const list = selectedObjects(
      doc,
      selection.currentSlideId,
      selection.editingLayerId,
      selection.selectedObjectIds,
    ).filter((t) => t.object.text !== null && typeof t.object.text === 'object');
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
  return {
    ...Object.fromEntries(Object.entries(CHARACTER).map(([id, field]) => [id, toggle(field)])),
    'font-family': () => home.focus('fontFamily', { openList: true }),
    'font-size': () => home.focus('fontSize'),
    'text-colour': () => home.focus('textColour'),
    fill: () => home.openPicker('fill'),
    outline: () => home.openPicker('outline'),
  };
}
