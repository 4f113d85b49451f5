// The course as a map: one lane per section, a card per slide and the links its triggers declare.
import type { JsonObject } from '@dunmarrow/ops';
import { slideDisplayLabel } from '@dunmarrow/zoz';

export type LinkKind = 'next' | 'click' | 'jump';

export interface StoryLink {
  id: string;
  from: string;
  /** The slide it leads to; null when broken without a target. */
  to: string | null;
  label: string;
  kind: LinkKind;
  event: string;
  conditional: boolean;
  disabled: boolean;
  /** Why the link is broken; undefined when it resolves. */
  broken?: string;
}

export interface StoryCard {
  id: string;
  label: string;
  number: number;
  laneIndex: number;
  objectCount: number;
  blockCount: number;
  layerCount: number;
  links: StoryLink[];
  layers: string[];
}

export interface StoryLane {
  id: string | null;
  label: string;
  slideIds: string[];
}

export interface StoryModel {
  lanes: StoryLane[];
  cards: StoryCard[];
  byId: Map<string, StoryCard>;
  links: StoryLink[];
  startSlideId: string | undefined;
  sectionCount: number;
}

export const REASONS = {
  slideMissing: 'The target slide is missing.',
  noNext: 'There is no next slide in course order.',
  noPrevious: 'There is no previous slide in course order.',
  sectionMissing: 'The target section is missing.',
  sectionEmpty: 'The target section has no slides.',
  sectionFirstMissing: 'The first slide of the target section is missing.',
  layerMissing: 'The target layer is missing.',
  groupMissing: 'The action group is missing.',
  groupSelf: 'This action group refers to itself.',
} as const;

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): JsonObject[] => (Array.isArray(v) ? v.filter(isObject) : []);

/** "timelineEnd" → "Timeline end". */
export function eventName(type: unknown): string {
  if (typeof type !== 'string' || type === '') return 'Event';
  const spaced = type.replace(/([a-z0-9])([A-Z])/g, '$1 $2').toLowerCase();
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export const linkKind = (label: string, event: string): LinkKind =>
  label.startsWith('Next slide:') ? 'next' : event === 'Click' ? 'click' : 'jump';

function countObjects(objects: unknown): number {
  let n = 0;
  for (const o of list(objects)) {
    n += 1;
    n += countObjects(o.children);
    for (const s of list(o.states)) n += countObjects(s.objects);
    n += widgetObjects(o.widget);
  }
  return n;
}

function widgetObjects(widget: unknown): number {
  if (!isObject(widget)) return 0;
  let n = 0;
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      for (const [k, m] of Object.entries(v)) {
        if (k === 'objects') n += countObjects(m);
        else if (k !== 'vendorExtensions' && typeof m === 'object') visit(m);
      }
    }
  };
  visit(widget);
  return n;
}

function countBlocks(blocks: unknown): number {
  let n = 0;
  for (const b of list(blocks)) n += 1 + countBlocks(b.blocks);
  return n;
}

/** Every trigger of the slide: its own, its layers', and those inside objects, blocks and widgets. */
function slideTriggers(slide: JsonObject): JsonObject[] {
  const found: JsonObject[] = [];
  const visit = (v: unknown) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (isObject(v)) {
      for (const [k, m] of Object.entries(v)) {
        if (k === 'vendorExtensions') continue;
        if (k === 'triggers') found.push(...list(m));
        else if (typeof m === 'object') visit(m);
      }
    }
  };
  visit(slide);
  return found;
}

export function buildStoryModel(doc: JsonObject | undefined): StoryModel {
  const slides = list(doc?.slides);
  const sections = list(doc?.sections);
  const sectionTitle = (s: JsonObject, i: number) =>
    typeof s.title === 'string' && s.title.trim() !== '' ? s.title.trim() : `Section ${i + 1}`;
  const slideIds = new Set(slides.map((s) => String(s.id)));
  const owner = new Map<string, number>();
  const lanes: StoryLane[] = sections.map((s, i) => {
    const ids: string[] = [];
    for (const id of Array.isArray(s.slideIds) ? s.slideIds : []) {
      if (typeof id !== 'string' || !slideIds.has(id) || owner.has(id)) continue;
      owner.set(id, i);
      ids.push(id);
    }
    return { id: String(s.id), label: sectionTitle(s, i), slideIds: ids };
  });
  const others = slides.map((s) => String(s.id)).filter((id) => !owner.has(id));
  if (others.length > 0 || lanes.length === 0) {
    lanes.push({ id: null, label: 'Other slides', slideIds: others });
    for (const id of others) owner.set(id, lanes.length - 1);
  }
  // Course order within lanes follows the slides list.
  const order = new Map(slides.map((s, i) => [String(s.id), i]));
  for (const lane of lanes) lane.slideIds.sort((a, b) => order.get(a)! - order.get(b)!);

  // Each slide's label once: links name their targets many times over.
  const titles = new Map(slides.map((s, i) => [String(s.id), slideDisplayLabel(s as never, i).text.trim()]));
  const title = (id: string) => titles.get(id) ?? id;
  const groups = new Map(list(doc?.actionGroups).map((g) => [String(g.id), g]));
  const allLinks: StoryLink[] = [];

  const cards: StoryCard[] = slides.map((slide, index) => {
    const id = String(slide.id);
    const links: StoryLink[] = [];
    const layers = list(slide.layers);
    const add = (
      trigger: JsonObject,
      base: Omit<StoryLink, 'id' | 'from' | 'kind' | 'event' | 'conditional' | 'disabled'>,
      conditional: boolean,
    ) => {
      const event = eventName(isObject(trigger.event) ? trigger.event.type : undefined);
      links.push({
        id: `${id}:${links.length}`,
        from: id,
        ...base,
        kind: linkKind(base.label, event),
        event,
        conditional,
        disabled: trigger.enabled === false,
      });
    };
    const walk = (trigger: JsonObject, actions: unknown, conditional: boolean, stack: string[]) => {
      for (const a of list(actions)) {
        switch (a.type) {
          case 'goToSlide':
          case 'lightboxSlide': {
            const word = a.type === 'goToSlide' ? 'Slide' : 'Lightbox';
            const target = typeof a.slideId === 'string' ? a.slideId : '';
            const ok = slideIds.has(target);
            add(
              trigger,
              {
                to: ok ? target : null,
                label: `${word}: ${ok ? title(target) : target}`,
                ...(ok ? {} : { broken: REASONS.slideMissing }),
              },
              conditional,
            );
            break;
          }
          case 'nextSlide':
          case 'previousSlide': {
            const next = a.type === 'nextSlide';
            const target = slides[index + (next ? 1 : -1)];
            const word = next ? 'Next slide' : 'Previous slide';
            if (target)
              add(trigger, { to: String(target.id), label: `${word}: ${title(String(target.id))}` }, conditional);
            else
              add(
                trigger,
                { to: null, label: `${word}: —`, broken: next ? REASONS.noNext : REASONS.noPrevious },
                conditional,
              );
            break;
          }
          case 'goToSection': {
            const si = sections.findIndex((s) => s.id === a.sectionId);
            const section = sections[si];
            const first = section && Array.isArray(section.slideIds) ? section.slideIds[0] : undefined;
            const reason = !section
              ? REASONS.sectionMissing
              : first === undefined
                ? REASONS.sectionEmpty
                : !slideIds.has(String(first))
                  ? REASONS.sectionFirstMissing
                  : undefined;
            if (reason) add(trigger, { to: null, label: 'Section link', broken: reason }, conditional);
            else add(trigger, { to: String(first), label: `Links to ${sectionTitle(section!, si)}` }, conditional);
            break;
          }
          case 'showLayer': {
            const holderId = typeof a.slideId === 'string' ? a.slideId : id;
            const holder = slides.find((s) => s.id === holderId);
            const hl = list(holder?.layers);
            const li = hl.findIndex((l) => l.id === a.layerId);
            if (li < 0) add(trigger, { to: null, label: 'Layer link', broken: REASONS.layerMissing }, conditional);
            else {
              const l = hl[li]!;
              const name = typeof l.name === 'string' && l.name.trim() !== '' ? l.name.trim() : `Layer ${li + 1}`;
              add(trigger, { to: holderId, label: `Layer: ${name}` }, conditional);
            }
            break;
          }
          case 'runActionGroup': {
            const gid = String(a.actionGroupId ?? '');
            const group = groups.get(gid);
            if (!group)
              add(trigger, { to: null, label: 'Action group link', broken: REASONS.groupMissing }, conditional);
            else if (stack.includes(gid))
              add(trigger, { to: null, label: 'Action group link', broken: REASONS.groupSelf }, conditional);
            else walk(trigger, group.actions, conditional, [...stack, gid]);
            break;
          }
          case 'if':
            walk(trigger, a.then, true, stack);
            walk(trigger, a.else, true, stack);
            break;
          default:
        }
      }
    };
    for (const t of slideTriggers(slide)) walk(t, t.actions, false, []);
    allLinks.push(...links);
    return {
      id,
      label: title(id),
      number: index + 1,
      laneIndex: owner.get(id) ?? lanes.length - 1,
      objectCount: countObjects(slide.objects) + layers.reduce((n, l) => n + countObjects(l.objects), 0),
      blockCount: countBlocks(slide.blocks) + layers.reduce((n, l) => n + countBlocks(l.blocks), 0),
      layerCount: layers.length,
      links,
      layers: [
        'Base layer',
        ...layers.map((l, i) =>
          typeof l.name === 'string' && l.name.trim() !== '' ? l.name.trim() : `Layer ${i + 1}`,
        ),
      ],
    };
  });
  const start = typeof doc?.startSlideId === 'string' ? doc.startSlideId : slides[0] ? String(slides[0].id) : undefined;
  return {
    lanes,
    cards,
    byId: new Map(cards.map((c) => [c.id, c])),
    links: allLinks,
    startSlideId: start,
    sectionCount: sections.length,
  };
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function storyCounts(model: StoryModel): string {
  const sections = Math.max(1, model.sectionCount);
  if (model.cards.length === 0) return `${plural(sections, 'section')} · 0 slides`;
  return `${plural(sections, 'section')} · ${plural(model.cards.length, 'slide')} · ${plural(model.links.length, 'link')}`;
}

/** Search by title, or by slide number without leading zeros. */
export function searchCards(model: StoryModel, query: string): StoryCard[] {
  const q = query.trim().toLowerCase();
  if (q === '') return model.cards;
  if (/^\d+$/.test(q)) {
    const n = Number(q);
    return model.cards.filter((c) => c.number === n);
  }
  return model.cards.filter((c) => c.label.toLowerCase().includes(q));
}

export const brokenSlides = (model: StoryModel) => model.cards.filter((c) => c.links.some((l) => l.broken));

export function cardLabel(card: StoryCard, lane: string): string {
  const broken = card.links.some((l) => l.broken) ? ' Has an unresolved link.' : '';
  return `Slide ${card.number}, ${card.label}. ${lane}. ${card.objectCount} objects, ${card.layerCount} layers.${broken}`;
}

export const twoDigits = (n: number) => String(n).padStart(2, '0');
