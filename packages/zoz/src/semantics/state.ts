// The state the semantic phases share, and the small readers they all use.
import type { ValidationIssue } from '../validation-types';
import { appendPointer as at } from '../pointer';

export type Json = any;

export const MASTER_KEY = '__master__';
export const layoutKey = (id: string) => `__layout_${id}`;

/** What the registry holds for an id: the first part that took it, with its kind and pointer. */
export interface IdRecord {
  kind: string;
  path: string;
}
export interface ObjectInfo extends IdRecord {
  obj: Json;
  owner: string;
  needsBounds: boolean;
  onBase: boolean;
}
export interface BlockInfo extends IdRecord {
  block: Json;
  owner: string;
}
export interface LayerInfo extends IdRecord {
  layer: Json;
  slideId: string;
}
export interface CuePointInfo extends IdRecord {
  slideId: string;
}
export interface BookmarkInfo extends IdRecord {
  objectId: string;
}
export interface TriggerInfo {
  trigger: Json;
  path: string;
  owner: string;
  onLayer: boolean;
}
export interface TextInfo {
  text: Json;
  base: string;
  suffix: string | undefined;
}

export const ITEM_KEYS: Record<string, string> = {
  flipCards: 'cards',
  tabs: 'tabs',
  carousel: 'items',
  timeline: 'nodes',
  process: 'steps',
  hotspots: 'spots',
  clickToReveal: 'cards',
  accordion: 'items',
};
export const INDEX_FIELDS: Record<string, string> = {
  tabs: 'initialIndex',
  carousel: 'initialIndex',
  timeline: 'initiallyOpenIndex',
  clickToReveal: 'initiallyActiveIndex',
};
export const ALLOWED_MEMBERS: Record<string, readonly string[]> = {
  text: ['text', 'textBox', 'shape'],
  image: ['image', 'shape'],
  vector: ['image', 'shape'],
  shape: ['shape', 'text', 'textBox'],
  button: ['shape', 'text', 'textBox', 'image'],
  video: ['media'],
  audio: ['media'],
  webObject: ['web'],
  table: ['table'],
  textEntry: ['input', 'text', 'textBox', 'shape'],
  slider: ['input', 'shape'],
  dial: ['input', 'shape'],
  checkbox: ['input', 'text', 'textBox'],
  radioButton: ['input', 'text', 'textBox'],
  dropdown: ['input', 'textBox'],
  group: ['children'],
  widget: ['widget'],
  other: ['text', 'textBox', 'shape', 'image', 'media', 'web'],
};
export const TYPED_MEMBERS = [
  'table',
  'text',
  'textBox',
  'shape',
  'image',
  'media',
  'web',
  'input',
  'widget',
  'children',
];
export const CHOICE_LISTS = [
  'choices',
  'sources',
  'targets',
  'items',
  'draggables',
  'dropTargets',
  'tokens',
  'categories',
  'statements',
];
export const ASSET_KEY = /^[a-z][A-Za-z]*AssetId$/;

export const isObj = (v: unknown): v is Record<string, Json> =>
  v !== null && typeof v === 'object' && !Array.isArray(v);
export const list = (v: unknown): Json[] => (Array.isArray(v) ? v : []);
export const has = (o: Json, k: string) => isObj(o) && Object.prototype.hasOwnProperty.call(o, k);

export function indexBy(items: Json[], path: string): Map<string, { value: Json; path: string }> {
  const m = new Map<string, { value: Json; path: string }>();
  items.forEach((v, i) => {
    if (isObj(v) && typeof v.id === 'string' && !m.has(v.id)) m.set(v.id, { value: v, path: at(path, i) });
  });
  return m;
}

/** What the phases share: the document, its indexes, what earlier phases collected, and the issues. */
export class CheckState {
  readonly issues: ValidationIssue[] = [];
  /** Each id's first part; the parts found by id later are looked up here, by kind. */
  registry = new Map<string, IdRecord>();
  /** Per kind, the first part of that kind whose id a part of another kind took first. */
  private shadowed = new Map<string, Map<string, IdRecord>>();
  objectOrder: ObjectInfo[] = [];
  blockOrder: BlockInfo[] = [];
  triggers: TriggerInfo[] = [];
  texts: TextInfo[] = [];
  needsOmission: string[] = [];
  unmappedActions: string[] = [];
  scriptNames = new Map<string, Map<string, string>>();
  placements = new Map<string, string>();
  themeIssues: ValidationIssue[] = [];

  slides: Map<string, { value: Json; path: string }>;
  variables: Map<string, { value: Json; path: string }>;
  assets: Map<string, { value: Json; path: string }>;
  sections: Map<string, { value: Json; path: string }>;
  breakpoints: Map<string, { value: Json; path: string }>;
  questions: Map<string, { value: Json; path: string }>;
  pools: Map<string, { value: Json; path: string }>;
  quizzes: Map<string, { value: Json; path: string }>;
  actionGroups: Map<string, { value: Json; path: string }>;
  layouts: Map<string, { value: Json; path: string }>;
  textStyles: Map<string, { value: Json; path: string }>;
  objectStyles: Map<string, { value: Json; path: string }>;

  constructor(readonly doc: Json) {
    this.slides = indexBy(list(doc.slides), '/slides');
    this.variables = indexBy(list(doc.variables), '/variables');
    this.assets = indexBy(list(doc.assets), '/assets');
    this.sections = indexBy(list(doc.sections), '/sections');
    this.breakpoints = indexBy(list(doc.canvas?.breakpoints), '/canvas/breakpoints');
    this.questions = indexBy(list(doc.questions), '/questions');
    this.pools = indexBy(list(doc.questionPools), '/questionPools');
    this.quizzes = indexBy(list(doc.quizzes), '/quizzes');
    this.actionGroups = indexBy(list(doc.actionGroups), '/actionGroups');
    this.layouts = indexBy(list(doc.layouts), '/layouts');
    this.textStyles = indexBy(list(doc.textStyles), '/textStyles');
    this.objectStyles = indexBy(list(doc.objectStyles), '/objectStyles');
  }

  report(path: string, message: string) {
    this.issues.push({ path, message });
  }

  exists(map: Map<string, unknown>, kind: string, value: unknown, path: string) {
    if (typeof value === 'string' && !map.has(value)) this.report(path, `${kind} "${value}" does not exist`);
  }

  register(id: unknown, kind: string, path: string) {
    this.enter(id, { kind, path });
  }

  /** Registers a part that is found by its id later: its record is the registry's entry. */
  enter<T extends IdRecord>(id: unknown, record: T) {
    if (typeof id !== 'string') return;
    const first = this.registry.get(id);
    if (first === undefined) {
      this.registry.set(id, record);
      return;
    }
    this.report(record.path, `duplicate id "${id}" (already used by ${first.kind} at ${first.path})`);
    if (first.kind === record.kind) return;
    let others = this.shadowed.get(record.kind);
    if (!others) this.shadowed.set(record.kind, (others = new Map()));
    if (!others.has(id)) others.set(id, record);
  }

  /** The first part of a kind with an id, whatever took the id first. */
  private find(kind: string, id: unknown): IdRecord | undefined {
    if (typeof id !== 'string') return undefined;
    const first = this.registry.get(id);
    return first !== undefined && first.kind === kind ? first : this.shadowed.get(kind)?.get(id);
  }

  object(id: unknown): ObjectInfo | undefined {
    return this.find('object', id) as ObjectInfo | undefined;
  }

  block(id: unknown): BlockInfo | undefined {
    return this.find('block', id) as BlockInfo | undefined;
  }

  layer(id: unknown): LayerInfo | undefined {
    return this.find('layer', id) as LayerInfo | undefined;
  }

  cuePoint(id: unknown): CuePointInfo | undefined {
    return this.find('cuePoint', id) as CuePointInfo | undefined;
  }

  bookmark(id: unknown): BookmarkInfo | undefined {
    return this.find('mediaBookmark', id) as BookmarkInfo | undefined;
  }

  /**
   * One pass over the whole document (vendor data skipped) for the references checked by key,
   * also collecting the theme colour problems that are reported later, in phase 9.
   */

  /** Object reference check; true when the object exists (whatever its place). */

  /** Cross-slide reference of an action or operand; returns the object when it exists. */
}
