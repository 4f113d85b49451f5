// The Interactions list as the author reads it: owner sections, event groups, clusters and card names.
import {
  actionLines,
  blockLabel,
  cuePointLabel,
  eventSentence,
  layerLabel,
  objectLabel,
  questionLabel,
  slideSuffix,
  triggerInvolvesObject,
  variableLabel,
  type JsonObject,
} from '@dunmarrow/ops';

export interface TriggerCard {
  trigger: JsonObject;
  id: string;
  index: number;
  name?: string;
  enabled: boolean;
  sentence: string;
  lines: Array<{ text: string; depth: number; kind: string }>;
  summary: string;
  accessibleName: string;
  highlighted: boolean;
}

export interface TriggerGroup {
  key: string;
  cards: TriggerCard[];
  sentence: string;
  enabled: boolean;
  summary: string;
  highlighted: boolean;
}

export interface OwnerSection {
  key: string;
  owner: string;
  label: string;
  count: number;
  header?: string;
  groups: TriggerGroup[];
  highlighted: boolean;
  /** Positions of the first and last trigger of the section in the list. */
  from: number;
  to: number;
}

const isObj = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown) => (typeof v === 'string' ? v : undefined);
const capital = (s: string) => (s === '' ? s : s[0]!.toUpperCase() + s.slice(1));

/** The JSON text of a value with its keys sorted, so equal events compare equal. */
export function sortedJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(sortedJson).join(',')}]`;
  if (isObj(value))
    return `{${Object.keys(value)
      .filter((k) => value[k] !== undefined)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${sortedJson(value[k])}`)
      .join(',')}}`;
  return JSON.stringify(value) ?? 'null';
}

export function triggerOwner(trigger: JsonObject, doc: JsonObject, slide: JsonObject | undefined) {
  const event = isObj(trigger.event) ? trigger.event : {};
  const type = str(event.type);
  const objectId = str(event.objectId);
  const blockId = str(event.blockId);
  if (type === 'click' && blockId && objectId === undefined)
    return { key: `block:${blockId}`, label: capital(blockLabel(doc, slide, blockId)) };
  if (objectId) return { key: `obj:${objectId}`, label: objectLabel(doc, slide, objectId) };
  switch (type) {
    case 'timelineStart':
    case 'timelineEnd':
      return { key: 'timeline', label: 'Slide timeline' };
    case 'cuePoint':
      return { key: `cue:${String(event.cuePointId)}`, label: `Cue point: ${cuePointLabel(slide, event.cuePointId)}` };
    case 'variableChanged':
      return { key: `var:${String(event.variableId)}`, label: `Variable: ${variableLabel(doc, event.variableId)}` };
    case 'playerNext':
    case 'playerPrevious':
    case 'playerSubmit':
      return { key: 'player', label: 'Player controls' };
    case 'questionSubmitted':
      return {
        key: `question:${String(event.questionId)}`,
        label: `Question: ${questionLabel(doc, event.questionId)}`,
      };
    case 'keyPress':
      return { key: 'keys', label: 'Keyboard shortcut' };
    default:
      return { key: 'slide', label: 'Slide interactions' };
  }
}

function slideById(doc: JsonObject, id: unknown): JsonObject | undefined {
  const slides = Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : [];
  return typeof id === 'string' ? slides.find((s) => s.id === id) : undefined;
}

/** The name one action of a cluster contributes: its layer or object, with the slide it lives on. */
function clusterName(action: JsonObject, doc: JsonObject, slide: JsonObject | undefined): string {
  if (action.type === 'hideLayer' || action.type === 'showLayer') {
    if (action.type === 'hideLayer' && typeof action.layerId !== 'string') return 'this layer';
    const on = slideById(doc, action.slideId) ?? slide;
    return layerLabel(on, action.layerId) + slideSuffix(doc, slide, action.slideId);
  }
  const target = isObj(action.target) ? action.target : undefined;
  const id = str(target?.object) ?? action.objectId;
  const onSlide = str(target?.slide) ?? action.slideId;
  const named = onSlide === 'master' ? slide : (slideById(doc, onSlide) ?? slide);
  return objectLabel(doc, named, id) + slideSuffix(doc, slide, onSlide);
}

function listNames(names: readonly string[]): string {
  const head = names.slice(0, 3).join(', ');
  return names.length > 3 ? `${head} + ${names.length - 3} more` : head;
}

const CLUSTER_WORDS: Record<string, string> = {
  hideLayer: 'Hide layers',
  showLayer: 'Show layers',
  hideObject: 'Hide objects',
  showObject: 'Show objects',
  enableObject: 'Enable objects',
  disableObject: 'Disable objects',
};

const linesOf = (actions: unknown, doc: JsonObject, slide: JsonObject | undefined) =>
  (Array.isArray(actions) ? actions : []).flatMap((a) => actionLines(a, doc, slide, 0));

/** The summary of consecutive triggers whose single actions share a type. */
export function clusterSummary(
  triggers: readonly JsonObject[],
  doc: JsonObject,
  slide: JsonObject | undefined,
): string {
  const actions = triggers.map((t) => (t.actions as JsonObject[])[0]!);
  const n = triggers.length;
  if (n === 1)
    return linesOf(triggers[0]!.actions, doc, slide)
      .map((l) => l.text)
      .join(' → ');
  const type = String(actions[0]!.type);
  if (CLUSTER_WORDS[type])
    return `${CLUSTER_WORDS[type]} (${n}): ${listNames(actions.map((a) => clusterName(a, doc, slide)))}`;
  if (type === 'setState') {
    const states = new Set(actions.map((a) => String(a.state)));
    if (states.size === 1)
      return `Change state to ${[...states][0]} (${n}): ${listNames(actions.map((a) => clusterName(a, doc, slide)))}`;
    return `Change states (${n}): ${listNames(actions.map((a) => actionLines(a, doc, slide)[0]?.text ?? ''))}`;
  }
  const names = actions.map((a) =>
    actionLines(a, doc, slide)
      .map((l) => l.text)
      .join(' → '),
  );
  return `${listNames(names)} (${n})`;
}

function singleActionType(trigger: JsonObject): string | undefined {
  const actions = Array.isArray(trigger.actions) ? trigger.actions : [];
  if (actions.length !== 1 || !isObj(actions[0])) return undefined;
  const type = str(actions[0].type);
  return type === 'if' ? undefined : type;
}

export function groupSummary(triggers: readonly JsonObject[], doc: JsonObject, slide: JsonObject | undefined): string {
  const clusters: JsonObject[][] = [];
  for (const t of triggers) {
    const type = singleActionType(t);
    const last = clusters[clusters.length - 1];
    if (last && type !== undefined && singleActionType(last[0]!) === type) last.push(t);
    else clusters.push([t]);
  }
  return clusters.map((c) => clusterSummary(c, doc, slide)).join('; ');
}

/** Accessible card names: unique ones stay short, repeats carry their summary and then "(#k)". */
export function accessibleNames(cards: ReadonlyArray<{ name?: string; sentence: string; summary: string }>): string[] {
  const base = cards.map((c) => (c.name && c.name.trim() !== '' ? c.name : c.sentence));
  const counts = new Map<string, number>();
  for (const b of base) counts.set(b, (counts.get(b) ?? 0) + 1);
  const seen = new Map<string, number>();
  return cards.map((c, i) => {
    if (counts.get(base[i]!) === 1) return base[i]!;
    const text = c.name && c.name.trim() !== '' ? `${c.name} (${c.summary})` : `${c.sentence} — ${c.summary}`;
    const k = (seen.get(text) ?? 0) + 1;
    seen.set(text, k);
    return k === 1 ? text : `${text} (#${k})`;
  });
}

export function triggerCards(
  triggers: readonly JsonObject[],
  doc: JsonObject,
  slide: JsonObject | undefined,
  selectedId?: string | null,
): TriggerCard[] {
  const cards = triggers.map((trigger, index): TriggerCard => {
    const lines = linesOf(trigger.actions, doc, slide).map((l) => ({ text: l.text, depth: l.depth, kind: l.kind }));
    const card: TriggerCard = {
      trigger,
      id: String(trigger.id),
      index,
      enabled: trigger.enabled !== false,
      sentence: eventSentence(trigger.event, doc, slide),
      lines,
      summary: lines.map((l) => l.text).join(' → '),
      accessibleName: '',
      highlighted: !!selectedId && triggerInvolvesObject(trigger, selectedId),
    };
    if (typeof trigger.name === 'string' && trigger.name.trim() !== '') card.name = trigger.name;
    return card;
  });
  accessibleNames(cards).forEach((name, i) => (cards[i]!.accessibleName = name));
  return cards;
}

export function ownerSections(
  triggers: readonly JsonObject[],
  doc: JsonObject,
  slide: JsonObject | undefined,
  selectedId?: string | null,
): OwnerSection[] {
  const cards = triggerCards(triggers, doc, slide, selectedId);
  const sections: OwnerSection[] = [];
  cards.forEach((card) => {
    const owner = triggerOwner(card.trigger, doc, slide);
    let section = sections[sections.length - 1];
    if (!section || section.owner !== owner.key) {
      section = {
        key: `${owner.key}@${card.index}`,
        owner: owner.key,
        label: owner.label,
        count: 0,
        groups: [],
        highlighted: false,
        from: card.index,
        to: card.index,
      };
      sections.push(section);
    }
    section.count += 1;
    section.to = card.index;
    const eventKey = sortedJson(card.trigger.event) + (card.enabled ? '' : '!off');
    const group = section.groups[section.groups.length - 1];
    if (group && group.key.startsWith(`${eventKey}@`)) group.cards.push(card);
    else
      section.groups.push({
        key: `${eventKey}@${card.id}`,
        cards: [card],
        sentence: card.sentence,
        enabled: card.enabled,
        summary: '',
        highlighted: false,
      });
  });
  for (const section of sections) {
    const sentences = new Set(section.groups.flatMap((g) => g.cards.map((c) => c.sentence)));
    if (sentences.size === 1) section.header = [...sentences][0];
    for (const g of section.groups) {
      g.summary = groupSummary(
        g.cards.map((c) => c.trigger),
        doc,
        slide,
      );
      g.highlighted = g.cards.some((c) => c.highlighted);
    }
    section.highlighted = section.groups.some((g) => g.highlighted);
  }
  return sections;
}
