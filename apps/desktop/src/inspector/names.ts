// The names every inspector panel uses for objects, course items and object types.
import {
  cuePointLabel,
  layerLabel,
  objectLabel,
  questionLabel,
  quizLabel,
  sectionLabel,
  slideLabel,
  variableLabel,
  type JsonObject,
} from '@dunmarrow/ops';

const own = (o: object, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** Plural and singular of each object type, as "applies to" sentences use them. */
export const TYPE_NAMES: Record<string, { plural: string; singular: string }> = {
  text: { plural: 'text boxes', singular: 'text box' },
  image: { plural: 'images', singular: 'image' },
  vector: { plural: 'vector graphics', singular: 'vector graphic' },
  shape: { plural: 'shapes', singular: 'shape' },
  button: { plural: 'buttons', singular: 'button' },
  video: { plural: 'videos', singular: 'video' },
  audio: { plural: 'audio', singular: 'audio clip' },
  webObject: { plural: 'web objects', singular: 'webObject' },
  table: { plural: 'tables', singular: 'table' },
  textEntry: { plural: 'text entry fields', singular: 'text entry field' },
  slider: { plural: 'sliders', singular: 'slider' },
  dial: { plural: 'dials', singular: 'dial' },
  checkbox: { plural: 'checkboxes', singular: 'checkbox' },
  radioButton: { plural: 'radio buttons', singular: 'radio button' },
  dropdown: { plural: 'drop-down lists', singular: 'dropdown' },
  group: { plural: 'groups', singular: 'group' },
  widget: { plural: 'interactions', singular: 'interaction' },
  other: { plural: 'unmapped objects', singular: 'unmapped object' },
};

export const pluralTypeName = (type: string) => (own(TYPE_NAMES, type) ? TYPE_NAMES[type]!.plural : type);
export const singularTypeName = (type: string | undefined) =>
  type !== undefined && own(TYPE_NAMES, type) ? TYPE_NAMES[type]!.singular : undefined;

/** The word shown under the object heading and in fallbacks. */
export const TYPE_WORDS: Record<string, string> = {
  text: 'Text box',
  image: 'Image',
  vector: 'Shape',
  shape: 'Shape',
  button: 'Button',
  video: 'Video',
  audio: 'Audio',
  webObject: 'Web object',
  table: 'Table',
  textEntry: 'Text entry box',
  slider: 'Slider',
  dial: 'Dial',
  checkbox: 'Check box',
  radioButton: 'Option button',
  dropdown: 'Drop-down list',
  group: 'Group',
  widget: 'Widget',
};

export const typeWord = (type: unknown) =>
  typeof type === 'string' && own(TYPE_WORDS, type) ? TYPE_WORDS[type]! : 'Object';

/** The object's display name, looked up from the current slide outwards. */
export function objectDisplayName(doc: JsonObject, slideId: string | null | undefined, objectId: unknown): string {
  const slide = slideOf(doc, slideId);
  return objectLabel(doc, slide, objectId);
}

export function slideOf(doc: JsonObject, slideId: string | null | undefined): JsonObject | undefined {
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  return slides.find((s) => s && s.id === slideId);
}

export type EntityKind = 'slide' | 'layer' | 'section' | 'quiz' | 'question' | 'cuePoint' | 'variable';

/** The label of a course item; an id that is not found reads as itself. */
export function entityLabel(doc: JsonObject, kind: EntityKind, id: unknown, slideId?: string | null): string {
  switch (kind) {
    case 'slide':
      return slideLabel(doc, id);
    case 'layer':
      return layerLabel(slideOf(doc, slideId), id);
    case 'section':
      return sectionLabel(doc, id);
    case 'quiz':
      return quizLabel(doc, id);
    case 'question':
      return questionLabel(doc, id);
    case 'cuePoint':
      return cuePointLabel(slideOf(doc, slideId), id);
    case 'variable':
      return variableLabel(doc, id);
  }
}
