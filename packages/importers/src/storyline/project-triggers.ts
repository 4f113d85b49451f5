// Storyline project triggers, questions and quizzes, run once every slide's objects and layers exist.
import type { SourceRef } from '@dunmarrow/zoz';
import { childElements, descendantElements, localNameOf } from '../xml/parse.js';
import { makeSourceRef, zozId } from '../support/ids.js';
import { findPlayerInternals } from '../support/scripts.js';
import { attr, child, children, num, textOf } from './project/xml.js';
import { matchComponents } from './project/objects.js';
import type { Ctx, Json, SlideInfo } from './project/context.js';

const NIL = '00000000-0000-0000-0000-000000000000';
const PLAYER_PREVIOUS = 'ae475cc5-601c-414e-82c1-df8dc7d39471';
const PLAYER_SUBMIT = 'ded656e9-96d2-4bb0-825c-2290fa8c4a2b';
const TRIGGER_NAMES = new Set(['trig', 'submitQuizTrig', 'reviewQuizTrig', 'resetQuizTrig', 'gotoFirstInQuizTrig']);
const MAX_DECISION_DEPTH = 16;

const EVENTS: Record<string, string> = {
  OnClick: 'click',
  OnStart: 'timelineStart',
  OnTimelineStart: 'timelineStart',
  OnEnd: 'timelineEnd',
  OnTimelineEnd: 'timelineEnd',
  OnLostFocus: 'lostFocus',
  OnMouseHover: 'mouseEnter',
  OnIntersect: 'objectsIntersect',
  OnStopIntersect: 'intersectionEnds',
  OnObjectEnter: 'objectEntersSlide',
  OnObjectLeave: 'objectLeavesSlide',
  OnDrop: 'dropOn',
  OnVariableChange: 'variableChanged',
  OnVarChange: 'variableChanged',
  OnVariableValueChange: 'variableChanged',
  OnNextButtonClick: 'playerNext',
};
const OBJECT_EVENTS = new Set([
  'click',
  'lostFocus',
  'mouseEnter',
  'objectsIntersect',
  'intersectionEnds',
  'objectEntersSlide',
  'objectLeavesSlide',
  'dropOn',
]);
const PLAYER_EVENTS = new Set(['playerNext', 'playerPrevious', 'playerSubmit']);

const QUESTION_TYPES: Record<string, string> = {
  multiChoiceIntr: 'multiple_choice',
  multiRespIntr: 'multiple_response',
  trueFalseIntr: 'true_false',
  textEntryIntr: 'fill_in_blank',
  seqDragDropIntr: 'sequence',
  matchDragDropIntr: 'matching',
  wordBankIntr: 'word_bank',
  dragDropIntr: 'refused',
};

type Result<T> = { ok: true; value: T } | { ok: false; error: string; nativeKind?: string };

interface Scope {
  ctx: Ctx;
  info: SlideInfo;
  slideByGuid: Map<string, string>;
  variableByGuid: Map<string, Json>;
  questionByInteraction: Map<string, string>;
  /** results slide GUID → quiz id (null when several quizzes name the slide) */
  quizByResultSlide: Map<string, string | null>;
  /** set while converting a quiz reset whose jump is folded into it */
  foldedJump?: string;
}

function isUnder(el: Element, names: string[], stop: Element): boolean {
  for (let p = el.parentNode as Element | null; p && p !== stop; p = p.parentNode as Element | null) {
    if (p.nodeType === 1 && names.includes(localNameOf(p))) return true;
  }
  return false;
}

function enclosingOwner(el: Element, sld: Element): Element | undefined {
  for (let p = el.parentNode as Element | null; p && p.nodeType === 1; p = p.parentNode as Element | null) {
    if (p === sld) return sld;
    if (p.hasAttribute('g') && !TRIGGER_NAMES.has(localNameOf(p))) return p;
  }
  return undefined;
}

function condition(s: Scope, trig: Element, data: Element): Result<Json | undefined> {
  const lists = [...children(trig, 'condLst'), ...children(data, 'condLst')];
  if (lists.length > 1)
    return {
      ok: false,
      error: 'story.trigger-condition: Multiple condition lists are ambiguous; no list is discarded.',
    };
  if (!lists.length) return { ok: true, value: undefined };
  const unsupported =
    'story.trigger-condition: Trigger uses an unsupported condition; the complete guarded action remains inert.';
  const all: Json[] = [];
  let sawAnd = false;
  for (const c of childElements(lists[0]!)) {
    if (localNameOf(c) !== 'trigCond') return { ok: false, error: unsupported };
    const v = s.variableByGuid.get(attr(c, 'varG')?.trim() ?? '');
    const op = attr(c, 'op');
    const andOr = attr(c, 'andOr') ?? '';
    if (!v || !['eq', 'gte', 'lt'].includes(op ?? '') || (op !== 'eq' && v.type !== 'number'))
      return { ok: false, error: unsupported };
    if (andOr !== '' && andOr !== 'and') return { ok: false, error: unsupported };
    if (all.length && !sawAnd && andOr !== 'and' && all.length > 0) return { ok: false, error: unsupported };
    if (andOr === 'and') sawAnd = true;
    const shapeState = child(c, 'shapeState');
    if (shapeState && attr(shapeState, 'shapeG') !== NIL) return { ok: false, error: unsupported };
    if (attr(c, 'lightBox') === 'true') return { ok: false, error: unsupported };
    let right: Json;
    const dt = attr(c, 'dataType');
    if (dt === 'var') {
      const other = s.variableByGuid.get(attr(c, 'varG2')?.trim() ?? '');
      if (!other || other.type !== v.type)
        return {
          ok: false,
          error: 'story.trigger-condition: Trigger uses an unresolved or incompatible variable reference.',
        };
      right = { variableId: other.id };
    } else if (dt === 'value') {
      let literal: unknown;
      if (v.type === 'number') literal = num(attr(c, 'floatVal1'));
      else if (v.type === 'text') literal = attr(c, 'strVal1');
      else {
        const b = attr(c, 'boolVal') ?? '';
        literal = b === '' || b === 'false' ? false : b === 'true' ? true : undefined;
      }
      if (literal === undefined)
        return { ok: false, error: 'story.trigger-condition: Trigger uses a missing or invalid typed literal.' };
      right = { literal };
    } else
      return {
        ok: false,
        error: 'story.trigger-condition: Trigger uses an unknown operand type; no literal mode is assumed.',
      };
    all.push({ left: { variableId: v.id }, operator: op, right });
  }
  if (!all.length) return { ok: false, error: unsupported };
  return { ok: true, value: { all } };
}

function action(s: Scope, data: Element): Result<Json> {
  const name = attr(data, 'action') ?? '';
  const sub = attr(data, 'actSubType');
  const fail: Result<Json> = {
    ok: false,
    nativeKind: name || 'trig',
    error: `story.trigger-action: Storyline action ${name || '(missing)'} or its referenced target is unsupported; the action remains inert.`,
  };
  switch (name) {
    case 'jumpToSlide':
    case 'jumpToScene': {
      if (sub === 'next')
        return name === 'jumpToSlide' || !attr(child(data, 'scene'), 'g')
          ? { ok: true, value: { type: 'nextSlide' } }
          : fail;
      if (sub === 'prev')
        return name === 'jumpToSlide' || !attr(child(data, 'scene'), 'g')
          ? { ok: true, value: { type: 'previousSlide' } }
          : fail;
      if (sub !== undefined && sub !== 'spec') return fail;
      const g =
        (name === 'jumpToSlide' ? attr(child(data, 'slide'), 'jumpG') : undefined) ??
        attr(child(data, 'slide'), 'g') ??
        attr(child(data, 'scene'), 'g');
      const slideId = g ? s.slideByGuid.get(g.trim()) : undefined;
      return slideId ? { ok: true, value: { type: 'goToSlide', slideId } } : fail;
    }
    case 'showSubSlide':
    case 'hideSubSlide': {
      const show = name === 'showSubSlide';
      const g = attr(child(data, 'sldLayer'), show ? 'showG' : 'hideG')?.trim();
      const layer = g ? s.info.layers.get(g) : undefined;
      return layer ? { ok: true, value: { type: show ? 'showLayer' : 'hideLayer', layerId: layer.layer.id } } : fail;
    }
    case 'adjustVar': {
      const others = children(data, 'other');
      if (others.length !== 1) return fail;
      const o = others[0]!;
      const v = s.variableByGuid.get(attr(o, 'varG')?.trim() ?? '');
      const op = ({ ass: 'assign', add: 'add', div: 'divide' } as Record<string, string>)[attr(o, 'op') ?? 'ass'];
      if (!v || v.kind !== 'user' || !op || attr(o, 'random') === 'true' || (op !== 'assign' && v.type !== 'number'))
        return fail;
      let value: Json | undefined;
      if (attr(o, 'useVar') === 'true') {
        const other = s.variableByGuid.get(attr(o, 'var1G')?.trim() ?? '');
        if (!other || other.type !== v.type) return fail;
        value = { variableId: other.id };
      } else if (v.type === 'number') {
        const n = num(attr(o, 'dblVal'));
        if (n === undefined) return fail;
        value = { literal: n };
      } else if (v.type === 'boolean') {
        const b = attr(o, 'boolVal');
        if (b !== 'true' && b !== 'false') return fail;
        value = { literal: b === 'true' };
      } else {
        const t = attr(o, 'varVal1');
        if (t === undefined) return fail;
        value = { literal: t };
      }
      return { ok: true, value: { type: 'setVariable', variableId: v.id, operator: op, value } };
    }
    case 'changeShapeState': {
      const op = attr(data, 'setstateop');
      const shapes = children(data, 'shape');
      if ((op !== undefined && op !== 'ass') || shapes.length !== 1) return fail;
      const target = s.info.objects.get(attr(shapes[0], 'setStateG')?.trim() ?? '');
      const state = attr(shapes[0], 'setStateName');
      if (!target || !state) return fail;
      const states = (target.obj.states as Json[] | undefined) ?? [];
      if (states.some((x) => x.name === state))
        return { ok: true, value: { type: 'setState', objectId: target.obj.id, state } };
      if (state === 'Hidden') return { ok: true, value: { type: 'hideObject', objectId: target.obj.id } };
      if (state === 'Normal' && !states.length)
        return { ok: true, value: { type: 'showObject', objectId: target.obj.id } };
      return fail;
    }
    case 'submitInteraction': {
      const ints = children(data, 'interaction');
      if (ints.length !== 1 || (sub !== undefined && sub !== 'next')) return fail;
      // An interaction that did not become a question leaves an empty id for the clean-up after quizzes.
      const questionId = s.questionByInteraction.get(attr(ints[0], 'submitG')?.trim() ?? '') ?? '';
      return { ok: true, value: { type: 'submitQuestion', questionId } };
    }
    case 'SubmitQuizSL':
    case 'ReviewQuizSL':
    case 'ResetQuizSL': {
      const named = children(data, 'customData').filter((c) => attr(c, 'enumName') === name);
      if (named.length !== 1) return fail;
      const quizId = quizNamedBy(s, named[0]!);
      if (!quizId) return fail;
      if (name === 'SubmitQuizSL') return { ok: true, value: { type: 'submitQuiz', quizId } };
      if (name === 'ReviewQuizSL') return { ok: true, value: { type: 'reviewQuiz', quizId } };
      if (!s.foldedJump) {
        return {
          ok: false,
          nativeKind: name,
          error:
            'story.trigger-quiz-reset: ResetQuizSL resets the quiz without moving and is not followed by a jump on the same button; ZOZ retryQuiz resets and enters the first question, so the action remains inert.',
        };
      }
      return { ok: true, value: { type: 'retryQuiz', quizId } };
    }
    case 'exitProject':
      return { ok: true, value: { type: 'exitCourse' } };
    case 'runJavaScript':
    case 'executeJavaScript': {
      const code = attr(child(data, 'other'), 'js') ?? textOf(child(child(data, 'other'), 'js'));
      return code ? { ok: true, value: { type: 'executeJavaScript', code } } : fail;
    }
    case 'printSlide':
    case 'PrintSlide':
      return { ok: true, value: { type: 'printSlide' } };
    case 'completeCourse':
    case 'CompleteCourse': {
      const st = (attr(data, 'status') ?? attr(child(data, 'other'), 'status') ?? '').toLowerCase();
      const status = (
        {
          completed: 'completed',
          complete: 'completed',
          passed: 'passed',
          pass: 'passed',
          failed: 'failed',
          fail: 'failed',
          incomplete: 'incomplete',
        } as Record<string, string>
      )[st];
      if (st && !status) return fail;
      return { ok: true, value: { type: 'completeCourse', ...(status ? { status } : {}) } };
    }
    default:
      return fail;
  }
}

/** The value of a quiz action's customData: whichever of its text and attribute values is a quiz's results slide GUID. */
function quizNamedBy(s: Scope, custom: Element): string | undefined {
  const values = [textOf(custom).trim()];
  for (let i = 0; i < custom.attributes.length; i++) {
    const a = custom.attributes.item(i);
    if (a && (a.localName ?? a.name) !== 'enumName') values.push(a.value.trim());
  }
  const hits = new Set(values.filter((v) => v && s.quizByResultSlide.has(v)).map((v) => s.quizByResultSlide.get(v)));
  if (hits.size !== 1) return undefined;
  return [...hits][0] ?? undefined;
}

function body(s: Scope, trig: Element, depth: number): Result<Json[]> {
  if (depth > MAX_DECISION_DEPTH)
    return { ok: false, error: 'story.trigger-else: Native decision nesting exceeds the bounded reader depth.' };
  const datas = children(trig, 'data');
  if (datas.length !== 1) return { ok: false, error: 'story.trigger-data: Decision needs exactly one data element.' };
  const data = datas[0]!;
  const elses = children(data, 'elseTrigger');
  const stray = descendantElements(trig, (e) => localNameOf(e) === 'elseTrigger').filter((e) => e.parentNode !== data);
  if (elses.length > 1 || (depth === 0 && stray.some((e) => !isChainElse(e, data)))) {
    return {
      ok: false,
      error: 'story.trigger-else: Ambiguous or misplaced else branches; no branch is selected or discarded.',
    };
  }
  const cond = condition(s, trig, data);
  if (!cond.ok) return cond;
  const act = action(s, data);
  if (!act.ok) return act;
  if (!cond.value) {
    if (elses.length)
      return {
        ok: false,
        error:
          'story.trigger-else: An else requires a represented parent condition; neither branch is made unconditional.',
      };
    return { ok: true, value: [act.value] };
  }
  const out: Json = { type: 'if', condition: cond.value, then: [act.value] };
  if (elses.length) {
    const e = elses[0]!;
    const eData = children(e, 'data')[0];
    if (
      e.hasAttribute('enabled') ||
      attr(e, 'copiedG') !== attr(trig, 'copiedG') ||
      attr(eData, 'event') !== 'OnStart' ||
      (attr(eData, 'enabled') ?? 'true') !== 'true'
    ) {
      return {
        ok: false,
        error:
          'story.trigger-else: Else activation/owner flags are unrepresentable; the entire decision remains inert.',
      };
    }
    const branch = body(s, e, depth + 1);
    if (!branch.ok) return branch;
    out.else = branch.value;
  }
  return { ok: true, value: [out] };
}

/** An else nested in an else's own data is part of the one chain. */
function isChainElse(e: Element, rootData: Element): boolean {
  let p = e.parentNode as Element | null;
  while (p && p !== rootData) {
    if (localNameOf(p) !== 'data') return false;
    const holder = p.parentNode as Element | null;
    if (!holder || localNameOf(holder) !== 'elseTrigger') return false;
    p = holder.parentNode as Element | null;
  }
  return p === rootData;
}

/** The jump a quiz reset directly before it folds into a retry: the jump's element and target slide id. */
function foldPartner(s: Scope, reset: Element): { el: Element; slideId: string } | undefined {
  const data = children(reset, 'data');
  if (data.length !== 1 || attr(data[0], 'event') !== 'OnClick') return undefined;
  if (descendantElements(reset, (e) => TRIGGER_NAMES.has(localNameOf(e))).length) return undefined;
  let next = reset.nextSibling;
  while (next && next.nodeType !== 1) next = next.nextSibling;
  const el = next as Element | null;
  if (!el || !['trig', 'gotoFirstInQuizTrig'].includes(localNameOf(el))) return undefined;
  if ((attr(el, 'copiedG')?.trim() ?? '') !== (attr(reset, 'copiedG')?.trim() ?? '')) return undefined;
  const jd = children(el, 'data');
  if (jd.length !== 1 || el.hasAttribute('enabled') || jd[0]!.hasAttribute('enabled')) return undefined;
  const d = jd[0]!;
  if (attr(d, 'event') !== 'OnClick' || attr(d, 'action') !== 'jumpToSlide' || attr(d, 'actSubType') !== 'spec')
    return undefined;
  if (descendantElements(el, (e) => ['condLst', 'elseTrigger'].includes(localNameOf(e))).length) return undefined;
  const g = attr(child(d, 'slide'), 'jumpG') ?? attr(child(d, 'slide'), 'g');
  const slideId = g ? s.slideByGuid.get(g.trim()) : undefined;
  return slideId ? { el, slideId } : undefined;
}

function scriptFindings(ctx: Ctx, actions: Json[], path: string, ref: SourceRef): void {
  const walk = (list: Json[]) => {
    for (const a of list) {
      if (a.type === 'executeJavaScript') {
        const names = findPlayerInternals(String(a.code));
        if (names.length)
          ctx.findings.add(
            'unverified',
            'interactions',
            path,
            `script-uses-player-internals: JavaScript trigger uses player internals (${names.join(', ')}): may not work.`,
            ref,
          );
      }
      if (a.type === 'if') {
        walk(a.then);
        walk(a.else ?? []);
      }
    }
  };
  walk(actions);
}

function convertTriggers(s: Scope, guidCounts: Map<string, number>): void {
  const { ctx, info } = s;
  const slidePath = `/slides/${info.index}`;
  const all = descendantElements(info.sld, (e) => TRIGGER_NAMES.has(localNameOf(e)));
  const unmappedTriggers: Json[] = [];
  const ownerLists = new Map<Json, Array<{ trigger: Json; objectId?: string; copied: boolean; order: number }>>();
  const refOf = (trig: Element, position: number): SourceRef => {
    const g = attr(trig, 'g')?.trim();
    return g && guidCounts.get(g) === 1
      ? makeSourceRef(g, localNameOf(trig), info.part)
      : makeSourceRef(`${info.part}#trig[${position}]`, localNameOf(trig), info.part);
  };
  const consumed = new Set<Element>();
  all.forEach((trig, position) => {
    const g = attr(trig, 'g')?.trim();
    const ref = refOf(trig, position);
    if (!(g && guidCounts.get(g) === 1)) {
      ctx.findings.add(
        'invalidSource',
        'structure',
        slidePath,
        'story.trigger-identity: Missing/duplicate native trigger GUID; identity comes from its package part and source position, never its name.',
        ref,
      );
    }
    if (consumed.has(trig)) return;
    const keep = (message: string, reason: 'unsupported' | 'unmapped' = 'unsupported') => {
      unmappedTriggers.push({ sourceRef: ref, xml: String(trig) });
      ctx.findings.add(reason, 'interactions', slidePath, message, ref);
    };
    if (isUnder(trig, ['state', 'elseTrigger', ...TRIGGER_NAMES], info.sld)) {
      keep('State/branch-owned trigger remains inert; its activation scope is not represented by the bounded port.');
      return;
    }
    // Owner
    let ownerProblem: string | undefined;
    let ownerObject: { obj: Json; el: Element } | undefined;
    let owner: Json = info.slide;
    const copied = attr(trig, 'copiedG')?.trim();
    const enclosing = enclosingOwner(trig, info.sld);
    if (copied && copied !== attr(enclosing, 'g')?.trim()) {
      ownerObject = info.objects.get(copied);
      if (!ownerObject) ownerProblem = 'Copied source owner is missing, ambiguous or on another slide.';
    } else if (enclosing && enclosing !== info.sld) {
      const layer = info.layers.get(attr(enclosing, 'g')!.trim());
      if (layer) owner = layer.layer;
      else {
        ownerObject = info.objects.get(attr(enclosing, 'g')!.trim());
        if (!ownerObject)
          ownerProblem = 'Source owner is missing or ambiguous; its trigger is not promoted to the slide.';
      }
    } else if (!enclosing)
      ownerProblem = 'Source owner is missing or ambiguous; its trigger is not promoted to the slide.';
    if (ownerObject) {
      for (const { layer, el } of info.layers.values()) if (contains(el, ownerObject.el)) owner = layer;
    }
    const datas = children(trig, 'data');
    if (datas.length !== 1) {
      keep(
        'story.trigger-data: Trigger needs exactly one data element; its XML is retained without an invented event.',
      );
      return;
    }
    const data = datas[0]!;
    const nativeEvent = attr(data, 'event') ?? '';
    let type = EVENTS[nativeEvent];
    const frames = children(data, 'frame');
    if (nativeEvent === 'OnClick' && !ownerObject && frames.length === 1) {
      const actionG = attr(frames[0], 'actionG')?.trim().toLowerCase();
      if (attr(data, 'NavigationIntent') === 'Previous' && actionG === PLAYER_PREVIOUS) type = 'playerPrevious';
      else if (attr(data, 'action') === 'submitInteraction' && actionG === PLAYER_SUBMIT) type = 'playerSubmit';
    }
    if (!type) {
      keep(
        `story.trigger-event: Storyline event ${nativeEvent || '(missing)'} is unsupported; its complete trigger is retained as inert source XML.`,
        'unmapped',
      );
      return;
    }
    const act = attr(data, 'action');
    if (act === 'showSubSlide' || act === 'hideSubSlide') {
      const lg = attr(child(data, 'sldLayer'), act === 'showSubSlide' ? 'showG' : 'hideG')?.trim();
      if (lg && lg !== NIL && !info.layers.has(lg) && !ctx.layerGuids.has(lg)) {
        keep(
          'story.trigger-layer-missing: Trigger points at a layer that no longer exists in the source file; with nothing to show or hide, it is kept as inert source XML.',
        );
        return;
      }
    }
    if (ownerProblem) {
      keep(`story.trigger-owner: ${ownerProblem}`);
      return;
    }
    const event: Json = { type, nativeEvent };
    if (OBJECT_EVENTS.has(type)) {
      if (
        !ownerObject &&
        ['objectsIntersect', 'intersectionEnds', 'objectEntersSlide', 'objectLeavesSlide', 'dropOn'].includes(type)
      ) {
        const sg = attr(child(data, 'shape'), 'g') ?? attr(data, 'shapeG') ?? attr(child(data, 'other'), 'shapeG');
        ownerObject = sg ? info.objects.get(sg.trim()) : undefined;
      }
      if (!ownerObject) {
        keep('story.trigger-owner: Object event has no resolved native object owner; no owner is invented.');
        return;
      }
      event.objectId = ownerObject.obj.id;
      if (['objectsIntersect', 'intersectionEnds', 'dropOn'].includes(type)) {
        const tg =
          attr(child(data, 'targetShape'), 'g') ??
          attr(child(data, 'other'), 'targetG') ??
          attr(child(data, 'other'), 'objG') ??
          attr(data, 'targetShapeG') ??
          attr(data, 'targetG');
        const target = tg ? info.objects.get(tg.trim()) : undefined;
        if (!target) {
          keep('story.trigger-target: Intersection event has no resolved native target object on this slide.');
          return;
        }
        event.targetObjectId = target.obj.id;
      }
    } else if (PLAYER_EVENTS.has(type) && ownerObject) {
      keep(
        'story.trigger-owner: Player navigation trigger is owned by an object; that owner cannot be represented on a player event.',
      );
      return;
    } else if (type === 'variableChanged') {
      const others = children(data, 'other');
      const vg =
        (nativeEvent === 'OnVariableValueChange' && others.length === 1 ? attr(others[0], 'varChangeG') : undefined) ??
        attr(others[0], 'varG') ??
        attr(child(data, 'var'), 'g') ??
        attr(data, 'varG');
      const v = vg ? s.variableByGuid.get(vg.trim()) : undefined;
      if (!v) {
        keep('story.trigger-owner: Variable event names no known variable.');
        return;
      }
      event.variableId = v.id;
    }
    const id = zozId(ref);
    const trigger: Json = { id };
    const tname = attr(trig, 'name');
    if (tname) trigger.name = tname;
    const enabled = attr(data, 'enabled');
    const list = ownerLists.get(owner) ?? [];
    const tpath = `${owner === info.slide ? slidePath : layerPath(info, owner)}/triggers/${list.length}`;
    trigger.event = event;
    let actions: Json[];
    const fromBody = trig.hasAttribute('enabled')
      ? ({
          ok: false,
          nativeKind: attr(data, 'action') ?? 'trig',
          error:
            'story.trigger-enabled: Root-level enabled flag is outside the bounded source parser; the whole action remains inert.',
        } as Result<Json[]>)
      : enabled !== undefined && enabled !== 'true' && enabled !== 'false'
        ? ({
            ok: false,
            nativeKind: attr(data, 'action') ?? 'trig',
            error:
              'story.trigger-enabled: Trigger enabled flag is unknown; the complete action is retained without assigning a default.',
          } as Result<Json[]>)
        : undefined;
    const fold = !fromBody && localNameOf(trig) === 'resetQuizTrig' ? foldPartner(s, trig) : undefined;
    s.foldedJump = fold?.slideId;
    const converted = fromBody ?? body(s, trig, 0);
    s.foldedJump = undefined;
    const foldedInto = converted.ok && fold && hasAction(converted.value, 'retryQuiz') ? fold : undefined;
    if (converted.ok) actions = converted.value;
    else {
      if (PLAYER_EVENTS.has(type)) {
        keep(`${converted.error} The player trigger is retained whole, so the player keeps its own navigation.`);
        return;
      }
      actions = [
        {
          type: 'unmapped',
          nativeKind: converted.nativeKind ?? (attr(data, 'action') || localNameOf(trig)),
          description: converted.error,
          sourceRef: ref,
        },
      ];
      ctx.findings.add('unsupported', 'interactions', `${tpath}/actions/0`, converted.error, ref);
    }
    if (enabled === 'true' || enabled === 'false') trigger.enabled = enabled === 'true';
    trigger.actions = actions;
    trigger.sourceRef = ref;
    trigger.vendorExtensions = { storyline: { xml: String(trig) } };
    if (foldedInto) {
      consumed.add(foldedInto.el);
      Object.assign(trigger.vendorExtensions.storyline, {
        foldedXml: String(foldedInto.el),
        foldedJumpSlideId: foldedInto.slideId,
        foldedSourceRef: refOf(foldedInto.el, all.indexOf(foldedInto.el)),
      });
    }
    scriptFindings(ctx, actions, tpath, ref);
    list.push({
      trigger,
      ...(ownerObject ? { objectId: ownerObject.obj.id } : {}),
      copied: !!copied && copied !== attr(enclosing, 'g')?.trim(),
      order: position,
    });
    ownerLists.set(owner, list);
  });
  for (const [owner, list] of ownerLists) {
    // Copied triggers follow the object's own ones; otherwise document order.
    const sorted = [...list].sort((a, b) => {
      if (a.objectId && a.objectId === b.objectId && a.copied !== b.copied) return a.copied ? 1 : -1;
      return a.order - b.order;
    });
    owner.triggers = sorted.map((x) => x.trigger);
    const base = owner === info.slide ? slidePath : layerPath(info, owner);
    const moved = new Map(list.map((x, i) => [`${base}/triggers/${i}`, `${base}/triggers/${sorted.indexOf(x)}`]));
    for (const f of ctx.findings.list) {
      const m = /^(.*\/triggers\/\d+)(\/.*)?$/.exec(f.path);
      if (m && moved.has(m[1]!) && !f.remapped) {
        f.path = moved.get(m[1]!)! + (m[2] ?? '');
        f.remapped = true;
      }
    }
  }
  for (const f of ctx.findings.list) delete f.remapped;
  if (unmappedTriggers.length) (info.slide.vendorExtensions.storyline as Json).unmappedTriggers = unmappedTriggers;
}

function hasAction(list: Json[], type: string): boolean {
  return list.some(
    (a) => a.type === type || (a.type === 'if' && (hasAction(a.then, type) || hasAction(a.else ?? [], type))),
  );
}

function contains(ancestor: Element, el: Element): boolean {
  for (let p = el.parentNode; p; p = p.parentNode) if (p === ancestor) return true;
  return false;
}

function layerPath(info: SlideInfo, layer: Json): string {
  return `/slides/${info.index}/layers/${(info.slide.layers as Json[]).indexOf(layer)}`;
}

// Questions of the choice kinds; the other kinds are kept as interaction regions with a finding.
function convertQuestions(s: Scope, guidCounts: Map<string, number>, questions: Json[]): Json[] {
  const { ctx, info } = s;
  const path = `/slides/${info.index}`;
  const shapes = childElements(child(info.sld, 'shapeLst') ?? info.sld);
  const regions: Json[] = [];
  const converted: Json[] = [];
  const drags: Drag[] = [];
  for (const el of shapes) {
    const nativeKind = localNameOf(el);
    const type = QUESTION_TYPES[nativeKind];
    if (nativeKind === 'rsltsIntr') {
      regions.push({ ...(attr(el, 'g') ? { id: attr(el, 'g') } : {}), nativeKind, xml: String(el) });
      continue;
    }
    if (!type) continue;
    const g = attr(el, 'g')?.trim();
    const ref = makeSourceRef(g || `${info.part}#${nativeKind}`, nativeKind, info.part);
    const refuse = (message: string, reason: 'unsupported' | 'unmapped' | 'invalidSource' = 'unsupported') => {
      regions.push({ ...(g ? { id: g } : {}), nativeKind, xml: String(el) });
      ctx.findings.add(reason, 'assessment', path, message, ref);
    };
    if (type === 'refused') {
      refuse('story.question-kind: Unsupported native interaction remains in slide XML.', 'unmapped');
      continue;
    }
    const props = children(el, 'intrProps');
    if (!g || guidCounts.get(g) !== 1 || props.length !== 1) {
      refuse('story.question-graph: Missing or ambiguous interaction identity/properties.');
      continue;
    }
    const p = props[0]!;
    const mode = ({ intr: 'graded', none: 'survey' } as Record<string, string>)[attr(p, 'score') ?? ''];
    if (!mode) {
      refuse('story.question-scoring-mode: Source mode unknown; no graded default.');
      continue;
    }
    const prompt = info.objects.get(attr(el, 'titleBoxG')?.trim() ?? '')?.obj.text as Json | undefined;
    if (!prompt) {
      refuse('story.question-prompt: Missing native prompt reference/text.', 'invalidSource');
      continue;
    }
    const kidIds = children(child(el, 'childLst'), 'g').map((c) => textOf(c).trim());
    const kids = kidIds.map((k) => shapes.find((x) => attr(x, 'g')?.trim() === k));
    if (
      new Set(kidIds).size !== kidIds.length ||
      kids.some((k) => !k || attr(k, 'parentG')?.trim() !== g) ||
      (type !== 'fill_in_blank' && kids.length < 2)
    ) {
      refuse('story.question-graph: Invalid child identities, cardinality or parent ownership.');
      continue;
    }
    const baseQuestion = (qid: string, qpath: string): Json => {
      const question: Json = { id: qid, type, prompt, scoring: { mode } };
      const cor = num(attr(p, 'corPts'));
      if (cor !== undefined && cor >= 0) question.scoring.correctPoints = cor;
      const inc = num(attr(p, 'incPts'));
      if (inc !== undefined) question.scoring.incorrectPoints = inc;
      const shuffle = attr(p, 'shuffle');
      if (shuffle === 'true' || shuffle === 'false') question.shuffle = shuffle === 'true';
      else if (shuffle !== undefined)
        ctx.findings.add('unsupported', 'assessment', qpath, 'story.question-settings: Unknown shuffle flag.', ref);
      const attempts = attr(p, 'attempts');
      if (attempts === 'one') question.attempts = 1;
      else if (attempts === 'unlimited') question.attempts = 'unlimited';
      else if (attempts !== undefined && /^\d+$/.test(attempts) && Number(attempts) >= 1)
        question.attempts = Number(attempts);
      else if (attempts !== undefined)
        ctx.findings.add('unsupported', 'assessment', qpath, 'story.question-settings: Unknown attempts.', ref);
      return question;
    };
    const finish = (question: Json, qid: string, qpath: string, status: 'declared' | 'inferred' | 'unresolved') => {
      question.answerKeyStatus = status;
      if (status === 'unresolved')
        ctx.findings.add(
          'unverified',
          'assessment',
          qpath,
          'story.question-answer-key: Native key remains unresolved; no guessed key.',
          ref,
        );
      const corL = attr(el, 'corFbG')?.trim();
      const incL = attr(el, 'incFbG')?.trim();
      if (corL && incL && corL === incL)
        ctx.findings.add('ambiguous', 'assessment', qpath, 'story.question-feedback: Conflicting feedback roles.', ref);
      else {
        const feedback: Json = {};
        for (const [lg, role] of [
          [corL, 'correct'],
          [incL, 'incorrect'],
        ] as const) {
          const layer = lg ? info.layers.get(lg) : undefined;
          if (!layer) continue;
          feedback[role] = { layerId: layer.layer.id };
          layer.layer.kind = 'feedback';
          layer.layer.feedbackRole = role;
          withdraw(ctx, layer.layer.sourceRef.id, 'feedback-role-unresolved');
        }
        if (Object.keys(feedback).length) question.feedback = feedback;
      }
      question.sourceRef = ref;
      question.vendorExtensions = { storyline: { nativeKind, xml: String(el) } };
      s.questionByInteraction.set(g, qid);
      converted.push(question);
    };
    if (!['multiple_choice', 'multiple_response', 'true_false'].includes(type)) {
      const built = otherKind(s, el, type, kids as Element[], shapes);
      if (!built.ok) {
        refuse(built.error, built.reason);
        continue;
      }
      const qid = zozId(ref);
      const qpath = `/questions/${questions.length + converted.length}`;
      const question = baseQuestion(qid, qpath);
      const status = built.build(question, qpath, ref, mode);
      drags.push(...built.drags);
      finish(question, qid, qpath, status);
      continue;
    }
    const choiceKind = type === 'multiple_response' ? 'checkBox' : 'radio';
    if (kids.some((k) => localNameOf(k!) !== choiceKind)) {
      refuse('story.question-graph: Choice kind is not the recorded native choice structure.');
      continue;
    }
    const choiceObjs = kids.map((k) => info.objects.get(attr(k!, 'g')!.trim()));
    if (choiceObjs.some((c) => !c || !(c.obj.text as Json | undefined)?.plain)) {
      refuse('story.question-graph: A choice has no readable text.', 'invalidSource');
      continue;
    }
    const qid = zozId(ref);
    const qpath = `/questions/${questions.length + converted.length}`;
    const question = baseQuestion(qid, qpath);
    const inits = kids.map((k) => attr(k!, 'initState') ?? 'Normal');
    const selected = inits.filter((x) => x === 'Selected').length;
    const readable = inits.every((x) => x === 'Normal' || x === 'Selected');
    let declared = mode === 'graded' && readable && (type === 'multiple_response' ? selected >= 1 : selected === 1);
    const choices: Json[] = [];
    kids.forEach((k, i) => {
      const cg = attr(k!, 'g')!.trim();
      const cref = makeSourceRef(cg, 'answer', info.part);
      const cid = zozId(cref);
      const o = choiceObjs[i]!.obj;
      choices.push({ id: cid, content: o.text, sourceRef: cref });
      const cached = attr(child(k!, 'scoreData'), 'correct');
      if (cached !== undefined && (cached === 'true') !== (inits[i] === 'Selected')) {
        ctx.findings.add(
          'unverified',
          'assessment',
          qpath,
          `story.question-stale-score: Choice ${i + 1} cache disagrees with authored Selected state.`,
          ref,
        );
      }
      // The choice object becomes a control bound to a new variable.
      const vref = makeSourceRef(`${qid}_${cg}_checked`, 'choiceVariable', info.part);
      const variable: Json = {
        id: zozId(vref),
        name: `${qid}_${cg}_checked`,
        type: 'boolean',
        kind: 'user',
        defaultValue: false,
        sourceRef: vref,
      };
      ctx.variables.push(variable);
      o.type = choiceKind === 'radio' ? 'radioButton' : 'checkbox';
      delete o.nativeKind;
      o.input = { variableId: variable.id, ...(choiceKind === 'radio' ? { groupName: qid, checkedValue: true } : {}) };
      if (o.initialState === 'Selected') delete o.initialState;
      (o.vendorExtensions.storyline as Json).questionId = qid;
      (o.vendorExtensions.storyline as Json).choiceId = cid;
      withdraw(ctx, o.sourceRef.id, 'input-binding-or-quiz-selection-unresolved');
    });
    if (type === 'true_false') {
      const t = choices.findIndex((c) => String(c.content.plain).trim().toLowerCase() === 'true');
      const f = choices.findIndex((c) => String(c.content.plain).trim().toLowerCase() === 'false');
      if (t >= 0) question.trueLabel = choices[t]!.content;
      if (f >= 0) question.falseLabel = choices[f]!.content;
      if (declared && !(choices.length === 2 && t >= 0 && f >= 0)) declared = false;
      if (declared) question.correctValue = inits[t] === 'Selected';
    } else {
      question.choices = choices;
      if (declared) {
        if (type === 'multiple_choice') question.correctChoiceId = choices[inits.indexOf('Selected')]!.id;
        else question.correctChoiceIds = choices.filter((_, i) => inits[i] === 'Selected').map((c) => c.id);
      }
    }
    finish(question, qid, qpath, declared ? 'declared' : 'unresolved');
  }
  // Item hooks name the slide's question, so a slide with several questions keeps only the drag roles.
  for (const d of drags) d.obj.dragDrop = { ...d.roles, ...(converted.length === 1 ? d.hooks : {}) };
  if (converted.length === 1) {
    info.slide.kind = 'question';
    info.slide.questionId = converted[0]!.id;
  } else if (converted.length > 1) {
    ctx.findings.add(
      'unverified',
      'assessment',
      path,
      'story.multiple-questions: All representable questions retained; a fixed slide cannot host multiple questions without guessing activation.',
    );
  }
  if (regions.length) (info.slide.vendorExtensions.storyline as Json).interactionRegions = regions;
  questions.push(...converted);
  return converted;
}

interface Drag {
  obj: Json;
  roles: Json;
  hooks: Json;
}
type KeyStatus = 'declared' | 'inferred' | 'unresolved';
type Built =
  | { ok: true; drags: Drag[]; build: (q: Json, qpath: string, ref: SourceRef, mode: string) => KeyStatus }
  | { ok: false; error: string; reason?: 'unsupported' | 'invalidSource' };

const WRONG_KIND = 'story.question-graph: Choice kind is not the recorded native choice structure.';
const NO_TEXT = 'story.question-graph: A choice has no readable text.';

/** A choice of the question from the object a native child became, with its answer id. */
function answerChoice(info: SlideInfo, el: Element): { choice: Json; obj: Json } | undefined {
  const cg = attr(el, 'g')?.trim() ?? '';
  const o = info.objects.get(cg);
  if (!o || !(o.obj.text as Json | undefined)?.plain) return undefined;
  const cref = makeSourceRef(cg, 'answer', info.part);
  return { choice: { id: zozId(cref), content: o.obj.text, sourceRef: cref }, obj: o.obj };
}

/** Fill in the blank, sequence, word bank and matching. */
function otherKind(s: Scope, el: Element, type: string, kids: Element[], shapes: Element[]): Built {
  const { ctx, info } = s;
  switch (type) {
    case 'fill_in_blank':
      return {
        ok: true,
        drags: [],
        build: (q, qpath, ref) => {
          const lists = children(el, 'choices');
          const answers: Json[] = [];
          let readable = lists.length === 1;
          for (const c of readable ? childElements(lists[0]!) : []) {
            const texts = children(c, 'text');
            const text = texts.length === 1 ? textOf(texts[0]) : texts.length === 0 ? attr(c, 'text') : undefined;
            const cs = attr(c, 'case');
            if (
              localNameOf(c) !== 'intrFreeChoice' ||
              !text?.trim() ||
              (cs !== undefined && cs !== 'true' && cs !== 'false')
            ) {
              readable = false;
              break;
            }
            answers.push({ text, ...(cs !== undefined ? { caseSensitive: cs === 'true' } : {}) });
          }
          if (readable && answers.length) q.acceptedAnswers = answers;
          const entry = info.objects.get(attr(el, 'textEntryG')?.trim() ?? '');
          const variableId =
            entry?.obj.type === 'textEntry' ? (entry.obj.input as Json | undefined)?.variableId : undefined;
          if (variableId) q.responseVariableId = variableId;
          else
            ctx.findings.add(
              'unverified',
              'assessment',
              qpath,
              'story.question-response: The text entry named by textEntryG is missing or has no bound variable; the answer is collected by a generated control.',
              ref,
            );
          return q.acceptedAnswers ? 'declared' : 'unresolved';
        },
      };
    case 'sequence': {
      if (kids.some((k) => localNameOf(k) !== 'seqDragDropItem')) return { ok: false, error: WRONG_KIND };
      const items = kids.map((k) => answerChoice(info, k));
      if (items.some((i) => !i)) return { ok: false, error: NO_TEXT, reason: 'invalidSource' };
      const list = items as Array<{ choice: Json; obj: Json }>;
      return {
        ok: true,
        drags: list.map((i) => ({ obj: i.obj, roles: { draggable: true }, hooks: { sequenceItemId: i.choice.id } })),
        build: (q, qpath, ref) => {
          q.items = list.map((i) => i.choice);
          const tops = list.map((i) => (i.obj.bounds as Json).y as number);
          if (new Set(tops).size !== tops.length) return 'unresolved';
          q.correctOrder = list
            .map((i, k) => ({ id: i.choice.id as string, top: tops[k]! }))
            .sort((a, b) => a.top - b.top)
            .map((x) => x.id);
          ctx.findings.add(
            'unverified',
            'assessment',
            qpath,
            'story.question-answer-key-inferred: Sequence order is read from the authored top-to-bottom placement of its items; which native field Storyline grades by is unverified.',
            ref,
          );
          return 'inferred';
        },
      };
    }
    case 'word_bank': {
      const tokenEls = kids.filter((k) => localNameOf(k) === 'wordBankItem');
      if (!tokenEls.length || kids.some((k) => !['wordBankItem', 'wordBnkDropSpotSL'].includes(localNameOf(k))))
        return { ok: false, error: WRONG_KIND };
      const tokens = tokenEls.map((k) => answerChoice(info, k));
      if (tokens.some((t) => !t)) return { ok: false, error: NO_TEXT, reason: 'invalidSource' };
      const list = tokens as Array<{ choice: Json; obj: Json }>;
      const dg = attr(el, 'dropSpotG')?.trim();
      const spotEl = dg
        ? [...shapes, ...kids].find((x) => attr(x, 'g')?.trim() === dg && localNameOf(x) === 'wordBnkDropSpotSL')
        : undefined;
      const blankId = spotEl ? zozId(makeSourceRef(dg!, 'blank', info.part)) : undefined;
      const spot = spotEl ? info.objects.get(dg!) : undefined;
      const drags: Drag[] = list.map((t) => ({
        obj: t.obj,
        roles: { draggable: true },
        hooks: { tokenId: t.choice.id },
      }));
      if (spot && blankId) drags.push({ obj: spot.obj, roles: { dropTarget: true }, hooks: { blankId } });
      return {
        ok: true,
        drags,
        build: (q, qpath, ref, mode) => {
          q.tokens = list.map((t) => t.choice);
          if (blankId) q.segments = [{ blankId }];
          if (mode !== 'graded' || !blankId) return 'unresolved';
          const checked = tokenEls.map((t) => attr(t, 'checked'));
          if (checked.some((c) => c !== 'true' && c !== 'false') || checked.filter((c) => c === 'true').length !== 1)
            return 'unresolved';
          let stale = false;
          tokenEls.forEach((t, i) => {
            const cached = attr(child(t, 'scoreData'), 'correct');
            if (cached === undefined || (cached === 'true') === (checked[i] === 'true')) return;
            stale = true;
            ctx.findings.add(
              'unverified',
              'assessment',
              qpath,
              `story.question-stale-score: Word ${i + 1} is marked ${checked[i] === 'true' ? 'correct' : 'not correct'} but its cached score data disagrees; no key is chosen.`,
              ref,
            );
          });
          if (stale) return 'unresolved';
          q.correctTokens = [{ blankId, tokenId: list[checked.indexOf('true')]!.choice.id }];
          ctx.findings.add(
            'unverified',
            'assessment',
            qpath,
            'story.question-answer-key-declared: The correct word is the wordBankItem marked checked="true", whose cached scoreData agrees; which of the two fields Storyline grades by is not verified.',
            ref,
          );
          return 'declared';
        },
      };
    }
    case 'matching': {
      if (kids.some((k) => localNameOf(k) !== 'matchDragDropItem')) return { ok: false, error: WRONG_KIND };
      const incomplete: Built = { ok: false, error: 'story.question-graph: Matching components incomplete.' };
      const pairs: Array<{ source: { choice: Json; obj: Json }; target: { choice: Json; obj: Json } }> = [];
      const seen = new Set<string>();
      for (const k of kids) {
        const parts = matchComponents(k);
        const drag = parts.filter((x) => localNameOf(x) === 'matchDragItem');
        const drop = parts.filter((x) => localNameOf(x) === 'matchDropArea');
        if (drag.length !== 1 || drop.length !== 1) return incomplete;
        const ids = [attr(drag[0], 'g')?.trim() ?? '', attr(drop[0], 'g')?.trim() ?? ''];
        if (ids.some((x) => !x || seen.has(x)) || ids[0] === ids[1]) return incomplete;
        ids.forEach((x) => seen.add(x));
        const source = answerChoice(info, drag[0]!);
        const target = answerChoice(info, drop[0]!);
        if (!source || !target) return { ok: false, error: NO_TEXT, reason: 'invalidSource' };
        pairs.push({ source, target });
      }
      return {
        ok: true,
        drags: pairs.flatMap((x) => [
          { obj: x.source.obj, roles: { draggable: true }, hooks: {} },
          { obj: x.target.obj, roles: { dropTarget: true }, hooks: {} },
        ]),
        build: (q) => {
          q.sources = pairs.map((x) => x.source.choice);
          q.targets = pairs.map((x) => x.target.choice);
          q.correctPairs = pairs.map((x) => ({ sourceId: x.source.choice.id, targetId: x.target.choice.id }));
          return 'declared';
        },
      };
    }
    default:
      return {
        ok: false,
        error: `story.question-kind: The ${type} interaction is not carried over by this version; it remains in slide XML.`,
      };
  }
}

function withdraw(ctx: Ctx, sourceId: string, code: string): void {
  const list = ctx.findings.list;
  for (let i = list.length - 1; i >= 0; i--)
    if (list[i]!.sourceRef?.id === sourceId && list[i]!.message.startsWith(`${code}:`)) list.splice(i, 1);
}

/** Free-standing radio buttons and check boxes become controls with a selection variable. */
function freeChoices(s: Scope): void {
  const { ctx, info } = s;
  for (const { obj, el } of info.objects.values()) {
    const name = localNameOf(el);
    if (obj.type !== 'other' || !['radio', 'checkBox'].includes(name) || isUnder(el, ['state'], info.sld)) continue;
    const vname = `${obj.id}_selected`;
    const vref = makeSourceRef(vname, 'choiceVariable', info.part);
    ctx.variables.push({
      id: zozId(vref),
      name: vname,
      type: 'boolean',
      kind: 'user',
      defaultValue: attr(el, 'initState') === 'Selected',
      sourceRef: vref,
      vendorExtensions: {
        storyline: { createdFor: obj.id, note: 'Selection of a freeform choice control; not a Storyline variable.' },
      },
    });
    obj.type = name === 'radio' ? 'radioButton' : 'checkbox';
    delete obj.nativeKind;
    obj.input = {
      variableId: zozId(vref),
      ...(name === 'radio'
        ? { ...(attr(el, 'grpId') ? { groupName: attr(el, 'grpId') } : {}), checkedValue: true }
        : {}),
    };
    withdraw(ctx, obj.sourceRef.id, 'input-binding-or-quiz-selection-unresolved');
  }
}

export function convertInteractions(ctx: Ctx, root: Element): { questions: Json[]; quizzes: Json[] } {
  const slideByGuid = new Map(
    ctx.slideInfos.map((i) => [String((i.slide.sourceRef as SourceRef).id), String(i.slide.id)]),
  );
  const variableByGuid = new Map(
    ctx.variables
      .filter((v) => ctx.variablesByName.has(v.name) || true)
      .map((v) => [String((v.sourceRef as SourceRef).id), v]),
  );
  const trigCounts = new Map<string, number>();
  const intrCounts = new Map<string, number>();
  for (const info of ctx.slideInfos) {
    for (const e of descendantElements(info.sld, (x) => x.hasAttribute('g'))) {
      const g = e.getAttribute('g')!.trim();
      if (TRIGGER_NAMES.has(localNameOf(e))) trigCounts.set(g, (trigCounts.get(g) ?? 0) + 1);
      if (localNameOf(e).endsWith('Intr')) intrCounts.set(g, (intrCounts.get(g) ?? 0) + 1);
    }
  }
  const questions: Json[] = [];
  const questionByInteraction = new Map<string, string>();
  const quizByResultSlide = new Map<string, string | null>();
  for (const q of quizElements(root)) {
    const rg = attr(q, 'resultSldG')?.trim();
    const qg = attr(q, 'g')?.trim();
    if (!rg || !qg) continue;
    const id = zozId(makeSourceRef(qg, 'quiz', 'story/story.xml'));
    quizByResultSlide.set(rg, quizByResultSlide.has(rg) && quizByResultSlide.get(rg) !== id ? null : id);
  }
  const scopes: Scope[] = ctx.slideInfos.map((info) => ({
    ctx,
    info,
    slideByGuid,
    variableByGuid,
    questionByInteraction,
    quizByResultSlide,
  }));
  for (const s of scopes) {
    convertQuestions(s, intrCounts, questions);
    freeChoices(s);
  }
  for (const s of scopes) convertTriggers(s, trigCounts);
  const quizzes = registerQuizzes(ctx, root, questions);
  cleanUpActions(ctx, questions, quizzes);
  return { questions, quizzes };
}

function quizElements(root: Element): Element[] {
  return descendantElements(
    root,
    (e) => localNameOf(e) === 'quiz' && localNameOf(e.parentNode as Element) === 'quizLst',
  );
}

const QUIZ_NATIVE: Record<string, string> = {
  submitQuiz: 'SubmitQuizSL',
  reviewQuiz: 'ReviewQuizSL',
  retryQuiz: 'ResetQuizSL',
};

/** Submit and quiz actions whose question or quiz did not come through become inert. */
function cleanUpActions(ctx: Ctx, questions: Json[], quizzes: Json[]): void {
  const questionIds = new Set(questions.map((q) => q.id as string));
  const quizById = new Map(quizzes.map((q) => [q.id as string, q]));
  const slideOfQuestion = new Map(
    ctx.slideInfos.filter((i) => i.slide.questionId).map((i) => [i.slide.questionId as string, i.slide.id as string]),
  );
  const walk = (list: Json[], path: string, trigger: Json) => {
    list.forEach((a, i) => {
      const p = `${path}/${i}`;
      if (a.type === 'if') {
        walk(a.then, `${p}/then`, trigger);
        if (a.else) walk(a.else, `${p}/else`, trigger);
        return;
      }
      const ref = trigger.sourceRef as SourceRef;
      if (a.type === 'submitQuestion' && !questionIds.has(a.questionId)) {
        list[i] = {
          type: 'unmapped',
          nativeKind: 'submitInteraction',
          description: 'The interaction this Submit names did not become a question.',
          sourceRef: ref,
        };
        ctx.findings.add(
          'unsupported',
          'assessment',
          p,
          'story.trigger-submit: The interaction this player Submit names did not become a question; the action remains inert.',
          ref,
        );
        return;
      }
      const nativeKind = QUIZ_NATIVE[a.type as string];
      if (!nativeKind) return;
      const quiz = quizById.get(a.quizId);
      if (!quiz) {
        list[i] = {
          type: 'unmapped',
          nativeKind,
          description: 'The quiz this Results slide action names was not registered.',
          sourceRef: ref,
        };
        ctx.findings.add(
          'unsupported',
          'assessment',
          p,
          `story.trigger-quiz: The quiz this ${nativeKind} action names was not registered; the action remains inert.`,
          ref,
        );
        return;
      }
      const jump = (trigger.vendorExtensions?.storyline as Json | undefined)?.foldedJumpSlideId;
      if (a.type === 'retryQuiz' && jump !== slideOfQuestion.get((quiz.questionIds as string[])[0] ?? '')) {
        list[i] = {
          type: 'unmapped',
          nativeKind,
          description: "The jump after this quiz reset does not go to the quiz's first question.",
          sourceRef: ref,
        };
        ctx.findings.add(
          'unsupported',
          'interactions',
          p,
          "story.trigger-quiz-reset: The jump after ResetQuizSL does not go to the quiz's first question, and ZOZ retryQuiz always does; the reset and its jump remain inert (both are kept in the trigger XML).",
          ref,
        );
      }
    });
  };
  for (const info of ctx.slideInfos) {
    const owners: Array<[Json, string]> = [[info.slide, `/slides/${info.index}`]];
    ((info.slide.layers as Json[] | undefined) ?? []).forEach((l, i) =>
      owners.push([l, `/slides/${info.index}/layers/${i}`]),
    );
    for (const [owner, base] of owners) {
      ((owner.triggers as Json[] | undefined) ?? []).forEach((t, k) =>
        walk(t.actions as Json[], `${base}/triggers/${k}/actions`, t),
      );
    }
  }
}

function registerQuizzes(ctx: Ctx, root: Element, questions: Json[]): Json[] {
  const quizEls = quizElements(root);
  const out: Json[] = [];
  const seen = new Map<string, number>();
  for (const q of quizEls) {
    const g = attr(q, 'g')?.trim() ?? '';
    seen.set(g, (seen.get(g) ?? 0) + 1);
  }
  const listed = new Map<string, number>();
  for (const q of quizEls)
    for (const item of descendantElements(q, (e) => localNameOf(e.parentNode as Element) === 'questionIdLst')) {
      const t = (attr(item, 'g') ?? textOf(item)).trim();
      listed.set(t, (listed.get(t) ?? 0) + 1);
    }
  const questionSlides = ctx.slideInfos.filter((i) => i.slide.kind === 'question');
  for (const q of quizEls) {
    const g = attr(q, 'g')?.trim() ?? '';
    const ref = makeSourceRef(g || 'quiz', 'quiz', 'story/story.xml');
    const refuse = () =>
      ctx.findings.add(
        'unsupported',
        'assessment',
        '',
        'story.quiz-registration: Missing/ambiguous source identity, title, passing unit, full question-slide membership or Results link.',
        ref,
      );
    const name = attr(q, 'name')?.trim();
    const pass = num(attr(q, 'passScore'));
    if (
      !g ||
      seen.get(g) !== 1 ||
      !name ||
      pass === undefined ||
      pass < 0 ||
      pass > 100 ||
      attr(q, 'resultMode') !== 'qstn'
    ) {
      refuse();
      continue;
    }
    const items = descendantElements(q, (e) => localNameOf(e.parentNode as Element) === 'questionIdLst').map((e) =>
      (attr(e, 'g') ?? textOf(e)).trim(),
    );
    let members: SlideInfo[] = [];
    let inferred = false;
    if (items.length) {
      const found = items.map((t) => questionSlides.find((i) => (i.slide.sourceRef as SourceRef).id === t));
      if (found.some((f) => !f) || items.some((t) => listed.get(t) !== 1)) {
        refuse();
        continue;
      }
      members = found as SlideInfo[];
    } else if (quizEls.length === 1) {
      members = questionSlides.filter(
        (i) =>
          questions.find((x) => x.id === i.slide.questionId)?.scoring.mode === 'graded' &&
          !descendantElements(i.sld, (e) => localNameOf(e) === 'exclQuizLst' && childElements(e).length > 0).length,
      );
      inferred = true;
    }
    const resultG = attr(q, 'resultSldG')?.trim();
    const results = ctx.slideInfos.filter((i) => (i.slide.sourceRef as SourceRef).id === resultG);
    const rslt = results.length === 1 ? descendantElements(results[0]!.sld, (e) => localNameOf(e) === 'rsltsIntr') : [];
    if (
      !members.length ||
      results.length !== 1 ||
      results[0]!.slide.kind === 'question' ||
      rslt.length !== 1 ||
      attr(rslt[0], 'quizG')?.trim() !== g ||
      attr(rslt[0], 'type') !== 'graded'
    ) {
      refuse();
      continue;
    }
    const id = zozId(ref);
    const quiz: Json = {
      id,
      title: name,
      questionIds: members.map((m) => m.slide.questionId),
      passingScore: { percent: pass },
      resultsSlideId: results[0]!.slide.id,
      sourceRef: ref,
    };
    if (inferred) {
      quiz.vendorExtensions = {
        storyline: { membership: 'inferred: questionIdLst empty; every graded question slide' },
      };
      ctx.findings.add(
        'unverified',
        'assessment',
        '',
        'story.quiz-membership: The quiz registration lists no questions; its membership is inferred as every graded question slide in the course, a default for an empty list that is not verified against Storyline.',
        ref,
      );
    }
    const info = results[0]!;
    info.slide.kind = 'results';
    const res: Json = { quizId: id };
    const sg = attr(rslt[0], 'success')?.trim();
    const fg = attr(rslt[0], 'failure')?.trim();
    if (sg && sg === fg)
      ctx.findings.add(
        'ambiguous',
        'assessment',
        `/slides/${info.index}`,
        'story.quiz-results: Conflicting pass/fail layers remain unresolved.',
        ref,
      );
    else {
      for (const [lg, key, role] of [
        [sg, 'passLayerId', 'pass'],
        [fg, 'failLayerId', 'fail'],
      ] as const) {
        const layer = lg ? info.layers.get(lg) : undefined;
        if (!layer) continue;
        res[key] = layer.layer.id;
        layer.layer.kind = 'feedback';
        layer.layer.feedbackRole = role;
        withdraw(ctx, layer.layer.sourceRef.id, 'feedback-role-unresolved');
      }
    }
    info.slide.results = res;
    ctx.findings.add(
      'unverified',
      'assessment',
      `/slides/${info.index}`,
      'story.quiz-results: Native review/retry/tracking/timing and computed property routing remain unverified.',
      ref,
    );
    out.push(quiz);
  }
  return out;
}
