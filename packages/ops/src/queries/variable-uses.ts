// One ordered walk over every place that reads or writes a course variable.
import { isObject } from '../json';
import { list, panelsOfWidget, slidesOf, variableRuns, widgetLabelTexts, type Obj } from './course-text';

export interface UsePlace {
  kind: string;
  slideId?: string;
  layerId?: string;
  objectId?: string;
  blockId?: string;
  triggerId?: string;
  actionGroupId?: string;
  questionId?: string;
  operator?: string;
}

export interface VariableUse {
  variableId: string;
  access: 'read' | 'write';
  place: UsePlace;
}

interface Where {
  slideId?: string;
  layerId?: string;
  actionGroupId?: string;
}

const MAX_DEPTH = 200;
type PlaceParts = Partial<Record<'objectId' | 'blockId' | 'triggerId' | 'questionId' | 'operator', unknown>>;

function place(kind: string, where: Where, parts: PlaceParts = {}): UsePlace {
  const out: UsePlace = { kind };
  if (where.slideId !== undefined) out.slideId = where.slideId;
  if (where.layerId !== undefined) out.layerId = where.layerId;
  if (typeof parts.objectId === 'string') out.objectId = parts.objectId;
  if (typeof parts.blockId === 'string') out.blockId = parts.blockId;
  if (typeof parts.triggerId === 'string') out.triggerId = parts.triggerId;
  if (where.actionGroupId !== undefined) out.actionGroupId = where.actionGroupId;
  if (typeof parts.questionId === 'string') out.questionId = parts.questionId;
  if (typeof parts.operator === 'string') out.operator = parts.operator;
  return out;
}

/** Calls `visit` for each use, in walk order: slides (objects, blocks, triggers, then layers), action groups, questions, glossary. */
export function scanVariableUses(course: Obj, visit: (use: VariableUse) => void): void {
  const byName = new Map<string, string>();
  for (const v of list(course.variables))
    if (typeof v.name === 'string' && typeof v.id === 'string' && !byName.has(v.name)) byName.set(v.name, v.id);
  const read = (id: unknown, p: () => UsePlace) => {
    if (typeof id === 'string') visit({ variableId: id, access: 'read', place: p() });
  };
  const write = (id: unknown, p: () => UsePlace) => {
    if (typeof id === 'string') visit({ variableId: id, access: 'write', place: p() });
  };
  const runs = (text: unknown, p: () => UsePlace) => {
    for (const id of variableRuns(text)) read(id, p);
  };

  const operand = (value: unknown, kind: string, where: Where, triggerId: unknown) => {
    if (isObject(value) && typeof value.variableId === 'string')
      read(value.variableId, () => place(kind, where, { triggerId }));
  };
  const condition = (c: unknown, where: Where, triggerId: unknown, depth: number) => {
    if (!isObject(c) || depth > MAX_DEPTH) return;
    if (Array.isArray(c.all)) c.all.forEach((p) => condition(p, where, triggerId, depth + 1));
    else if (Array.isArray(c.any)) c.any.forEach((p) => condition(p, where, triggerId, depth + 1));
    else if (c.not !== undefined) condition(c.not, where, triggerId, depth + 1);
    else {
      operand(c.left, 'triggerCondition', where, triggerId);
      operand(c.right, 'triggerCondition', where, triggerId);
    }
  };
  const actions = (items: unknown, where: Where, triggerId: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const a of list(items)) {
      if (a.type === 'setVariable') {
        write(a.variableId, () => place('setVariable', where, { triggerId, operator: a.operator }));
        operand(a.value, 'setVariableValue', where, triggerId);
      } else if (a.type === 'if') {
        condition(a.condition, where, triggerId, depth + 1);
        actions(a.then, where, triggerId, depth + 1);
        actions(a.else, where, triggerId, depth + 1);
      }
    }
  };
  const triggers = (items: unknown, where: Where) => {
    for (const t of list(items)) {
      if (isObject(t.event)) read(t.event.variableId, () => place('triggerEvent', where, { triggerId: t.id }));
      actions(t.actions, where, t.id, 0);
    }
  };
  const widget = (w: unknown, where: Where, owner: { objectId?: unknown; blockId?: unknown }, depth: number) => {
    if (!isObject(w)) return;
    for (const text of widgetLabelTexts(w)) runs(text, () => place('widgetText', where, { ...owner }));
    for (const panel of panelsOfWidget(w)) {
      objects(panel.objects, where, depth + 1);
      blocks(panel.blocks, where, depth + 1);
      triggers(panel.triggers, where);
    }
  };
  const objects = (items: unknown, where: Where, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const o of list(items)) {
      runs(o.text, () => place('objectText', where, { objectId: o.id }));
      if (isObject(o.input)) write(o.input.variableId, () => place('inputBinding', where, { objectId: o.id }));
      const interaction = isObject(o.web) && isObject(o.web.interaction) ? o.web.interaction : undefined;
      if (interaction) {
        for (const name of Array.isArray(interaction.reads) ? interaction.reads : [])
          read(byName.get(String(name)), () => place('customInteraction', where, { objectId: o.id }));
        for (const name of Array.isArray(interaction.writes) ? interaction.writes : [])
          write(byName.get(String(name)), () => place('customInteraction', where, { objectId: o.id }));
      }
      widget(o.widget, where, { objectId: o.id }, depth);
      for (const s of list(o.states)) {
        runs(s.text, () => place('stateText', where, { objectId: o.id }));
        objects(s.objects, where, depth + 1);
      }
      objects(o.children, where, depth + 1);
    }
  };
  const blocks = (items: unknown, where: Where, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const b of list(items)) {
      runs(b.text, () => place('blockText', where, { blockId: b.id }));
      runs(b.attribution, () => place('blockText', where, { blockId: b.id }));
      widget(b.widget, where, { blockId: b.id }, depth);
      objects(b.objects, where, depth + 1);
      blocks(b.blocks, where, depth + 1);
    }
  };

  for (const slide of slidesOf(course)) {
    const where: Where = typeof slide.id === 'string' ? { slideId: slide.id } : {};
    objects(slide.objects, where, 0);
    blocks(slide.blocks, where, 0);
    triggers(slide.triggers, where);
    for (const layer of list(slide.layers)) {
      const on: Where = { ...where, ...(typeof layer.id === 'string' ? { layerId: layer.id } : {}) };
      objects(layer.objects, on, 0);
      blocks(layer.blocks, on, 0);
      triggers(layer.triggers, on);
    }
  }
  for (const group of list(course.actionGroups)) {
    const where: Where = {};
    if (typeof group.slideId === 'string') where.slideId = group.slideId;
    if (typeof group.id === 'string') where.actionGroupId = group.id;
    actions(group.actions, where, undefined, 0);
  }
  for (const q of list(course.questions)) {
    write(q.responseVariableId, () => place('questionResponse', {}, { questionId: q.id }));
    const p = () => place('questionText', {}, { questionId: q.id });
    runs(q.prompt, p);
    runs(q.accessibleText, p);
    for (const choice of list(q.choices)) runs(choice.content, p);
  }
  const player = isObject(course.player) ? course.player : {};
  for (const term of list(player.glossary)) runs(term.definition, () => place('glossaryText', {}));
}
