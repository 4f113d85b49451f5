// Ribbon commands that open the shape and animation galleries and the story view.
import { useAnimationGalleryStore } from '../animation/gallery-request';
import type { AnimationKind } from '../animation/object-animations';
import { useStoryViewStore } from '../story/story-view-store';
import { canvasOf } from '../slides-panel/slide-renderer';
import { centredAt, defaultSize } from '../stage/placement/placement';
import { useDocumentStore } from '../stores/document';
import { useSelectionStore } from '../stores/selection';
import { shapeItem } from './shape-catalogue';
import { useShapeInsertStore } from './shape-insert';

const ANIMATION_COMMANDS: Record<string, AnimationKind> = {
  'entrance-animation': 'entrance',
  'exit-animation': 'exit',
  'emphasis-animation': 'emphasis',
  'motion-path': 'motion',
};

export function galleryActions(): Record<string, () => void> {
  const out: Record<string, () => void> = {
    'insert-shape': () => {
      const shapes = useShapeInsertStore();
      if (shapes.galleryOpen) shapes.closeGallery();
      else shapes.openGallery();
    },
    'story-view': () => {
      const story = useStoryViewStore();
      story.open = !story.open;
    },
    'slide-view': () => {
      useStoryViewStore().open = false;
    },
  };
  for (const [command, kind] of Object.entries(ANIMATION_COMMANDS))
    out[command] = () => {
      const gallery = useAnimationGalleryStore();
      if (gallery.open && gallery.kind === kind) gallery.close();
      else gallery.openFor(kind);
    };
  return out;
}

/** "Add at centre": the shape's default size at the middle of the slide. */
export async function placeShapeAtCentre(itemId: string, show: (text: string) => void): Promise<void> {
  const shapes = useShapeInsertStore();
  const item = shapeItem(itemId);
  const documents = useDocumentStore();
  const selection = useSelectionStore();
  const doc = documents.doc;
  if (!item || !doc) return;
  const slide = selection.currentSlideId ? documents.slideById(selection.currentSlideId) : undefined;
  const canvas = canvasOf(doc, slide);
  const request = shapes.requestFor(item);
  const box = centredAt({ x: canvas.width / 2, y: canvas.height / 2 }, defaultSize(request.spec, canvas), canvas);
  try {
    await shapes.place(box, item.id);
    shapes.closeGallery();
  } catch (error) {
    show(error instanceof Error && error.message ? error.message : 'The shape was not added.');
  }
}
