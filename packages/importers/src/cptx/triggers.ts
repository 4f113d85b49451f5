// Action bindings of Captivate Classic objects and slides as triggers: simple and advanced action
// strings, shared advanced actions expanded in place, and simple variable conditions as `if` actions.
import type { Action, Condition, Trigger } from '@dunmarrow/zoz';
import {
  isObjectRef,
  parseActionList,
  parseAdvancedActions,
  type AdvancedActionItem,
  type ClassicAction,
  type ObjectRecord,
} from '@dunmarrow/cpt-engine';
import { checkLink } from '../support/links.js';
import { findPlayerInternals } from '../support/scripts.js';
import type { ClassicImporter } from './context.js';
import { CODE_NAMES } from './saved-actions.js';
import { isVerifiedDefault, stateListsOf } from './states.js';

const ACTION_LIST = 155;
const BINDING = 156;
const SCRIPT = 154;
const SHARED = 645;
const CONDITION = 508;
const OPERAND = 314;
const OPERATOR = 315;
const DEPTH_LIMIT = 24;
const CALL_SEPARATOR = '#$`$#';

export const RECURSIVE = 'Classic advanced action has a recursive or excessively deep reference.';
export const CONDITIONAL = 'Classic decision or conditional action requires reconstruction.';

class ExpansionRefused extends Error {}

export interface TriggerHost {
  record: ObjectRecord;
  /** The placed object the triggers belong to; undefined for a slide. */
  objectId?: string;
  isButton?: boolean;
}

interface Expansion {
  actions: Action[];
}

/** Parameters of a simple list by label (the part before "##^^##"). */
function parameters(script: ObjectRecord, ctx: ClassicImporter): ClassicAction[] {
  const text = ctx.text(script, 2534);
  return text ? parseActionList(text) : [];
}

function targetOf(ctx: ClassicImporter, script: ObjectRecord, arg: string | undefined): ObjectRecord | undefined {
  const params = parameters(script, ctx).filter((p) => p.kind === 0 && p.targetId !== undefined && ctx.get(p.targetId));
  const label = (arg ?? '').split('##^^##')[0]!;
  const named = params.filter((p) => p.label.split('##^^##')[0] === label);
  if (named.length === 1) return ctx.get(named[0]!.targetId);
  if (!named.length && params.length === 1) return ctx.get(params[0]!.targetId);
  if (/^\d+$/.test(label)) return ctx.get(Number(label));
  return undefined;
}

export function readBindings(
  ctx: ClassicImporter,
  host: TriggerHost,
  slideIndex: number,
  slideRecordIds: Set<number>,
): Trigger[] {
  const triggers: Trigger[] = [];
  for (const list of ctx.owned(host.record, ACTION_LIST)) {
    for (const binding of ctx.list(list)) {
      if (binding.type !== BINDING) continue;
      const trigger = readBinding(ctx, host, binding, slideIndex, slideRecordIds);
      if (trigger) triggers.push(trigger);
    }
  }
  return triggers;
}

function readBinding(
  ctx: ClassicImporter,
  host: TriggerHost,
  binding: ObjectRecord,
  slideIndex: number,
  slideRecordIds: Set<number>,
): Trigger | undefined {
  const scriptRef = binding.value(1072, 2);
  const script = isObjectRef(scriptRef) ? ctx.get(scriptRef) : undefined;
  if (!script || script.type !== SCRIPT) return undefined;
  const definition = ctx.text(script, 2543) ?? '';
  const blocks = definition ? parseAdvancedActions(definition) : [];
  const params = parameters(script, ctx);
  const event = ctx.number(binding, 1071, 3);
  const allNone =
    blocks.length > 0 &&
    blocks.every((b) => !b.malformed && [...b.actions, ...b.elseActions].every((a) => a.code === 23));
  if ((!definition && !params.length) || allNone) return undefined;
  const named = !!ctx.text(script, 1190);
  const single =
    blocks.length === 1 && blocks[0]!.actions.length === 1 && !blocks[0]!.elseActions.length
      ? blocks[0]!.actions[0]!
      : undefined;
  if (event === 5 && single?.code === 0 && !params.length && !named) return undefined;
  if (
    event === 4 &&
    host.objectId &&
    !host.isButton &&
    host.record.type === 612 &&
    ctx.flag(host.record, 185) === false &&
    ctx.flag(host.record, 2392) !== true &&
    !named &&
    single?.code === 2 &&
    params.length === 1 &&
    /^Param\d+$/.test(params[0]!.label) &&
    params[0]!.kind === 0 &&
    (params[0]!.value === '-1' || params[0]!.value === '4294967295') &&
    single.args[0] === params[0]!.label
  )
    return undefined;

  const onSlide = !host.objectId;
  const mapped = (onSlide && (event === 0 || event === 6)) || (!onSlide && event === 4);
  const path = `/slides/${slideIndex}/triggers`;
  const id = `trigger-${binding.id}`;
  const actions: Action[] = [];
  const refuse = (code: string, message: string, severity: 'manual' | 'warn' = 'manual') => {
    ctx.issue(severity, code, message, { record: binding, details: { event, targetName: ctx.name(host.record) } });
    if (severity === 'manual')
      ctx.omit('unmapped', `${message} [${code}]`, { record: binding, path, aspect: 'interactions' });
  };
  try {
    const out = expandBlocks(ctx, script, blocks, new Map(), [script.id], 0, slideRecordIds, refuse);
    actions.push(...out.actions);
  } catch (error) {
    if (!(error instanceof ExpansionRefused)) throw error;
    refuse('classic.advanced-action', error.message);
    return undefined;
  }
  if (!mapped) {
    const count = Math.max(1, actions.length);
    for (let i = 0; i < count; i++)
      refuse('classic.trigger-event', `Classic event ${event ?? 'unknown'} is not mapped; its actions require review.`);
    return undefined;
  }
  if (event === 6)
    ctx.issue(
      'warn',
      'classic.slide-exit',
      'Slide-exit actions use timeline end; navigation away before the timeline finishes may behave differently.',
      { record: binding },
    );
  if (!actions.length) return undefined;
  return {
    id,
    event:
      event === 4
        ? { type: 'click', objectId: host.objectId! }
        : { type: event === 6 ? 'timelineEnd' : 'timelineStart' },
    actions,
    sourceRef: { id: String(binding.id), kind: 'class-156', part: 'objects/objects.cpo' },
  };
}

function expandBlocks(
  ctx: ClassicImporter,
  script: ObjectRecord,
  blocks: ReturnType<typeof parseAdvancedActions>,
  substitutions: Map<string, string>,
  stack: number[],
  depth: number,
  slideRecordIds: Set<number>,
  refuse: (code: string, message: string, severity?: 'manual' | 'warn') => void,
): Expansion {
  const actions: Action[] = [];
  for (const block of blocks) {
    if (block.malformed) {
      refuse('classic.conditional-action', CONDITIONAL);
      continue;
    }
    const conditional = block.conditionId !== null && block.conditionId !== 0 && block.conditionId !== -1;
    if (!conditional && block.elseActions.some((a) => a.code !== 23)) {
      refuse('classic.conditional-action', CONDITIONAL);
      continue;
    }
    const run = (items: AdvancedActionItem[]) => {
      const out: Action[] = [];
      for (const item of items)
        out.push(...mapAction(ctx, script, item, substitutions, stack, depth, slideRecordIds, refuse));
      return out;
    };
    if (!conditional) {
      actions.push(...run(block.actions));
      continue;
    }
    const condition = readCondition(ctx, script, block.conditionId!);
    if (!condition) {
      refuse('classic.conditional-action', CONDITIONAL);
      continue;
    }
    const then = run(block.actions);
    const otherwise = run(block.elseActions);
    actions.push({ type: 'if', condition, then, ...(otherwise.length ? { else: otherwise } : {}) } as Action);
  }
  return { actions };
}

function readCondition(ctx: ClassicImporter, script: ObjectRecord, id: number): Condition | undefined {
  const record = ctx.get(id);
  if (!record || record.type !== CONDITION || ctx.parentOf(record) !== script.id) return undefined;
  if ((ctx.text(record, 2665) ?? '').toLowerCase() === 'while') return undefined;
  const ids = ctx.childIds(record);
  if (!ids.length || ids.length > 128 || ids.length % 4 !== 0 || new Set(ids).size !== ids.length) return undefined;
  const kids = ids.map((c) => ctx.get(c));
  if (kids.some((k) => !k || ctx.parentOf(k) !== record.id)) return undefined;
  const clauses: Condition[] = [];
  for (let i = 0; i < kids.length; i += 4) {
    const [variable, operator, literal, joiner] = kids.slice(i, i + 4) as ObjectRecord[];
    const n = (o: ObjectRecord, p: number) => ctx.number(o, p, 3);
    if (variable!.type !== OPERAND || n(variable!, 2010) !== 3 || n(variable!, 2028) !== 1) return undefined;
    if (operator!.type !== OPERATOR || n(operator!, 2028) !== 0) return undefined;
    if (literal!.type !== OPERAND || n(literal!, 2010) !== 2 || n(literal!, 2028) !== 1) return undefined;
    if (joiner!.type !== OPERATOR || n(joiner!, 2010) !== 12 || n(joiner!, 2028) !== 0) return undefined;
    const op = n(operator!, 2010) === 15 ? 'eq' : n(operator!, 2010) === 7 ? 'gt' : undefined;
    const v = ctx.variableByRecord(variable!.value(1852, 2));
    if (!op || !v || v.kind !== 'user') return undefined;
    const raw = ctx.text(literal!, 10034) ?? '';
    let value: string | number | boolean;
    if (v.type === 'number') {
      const num = Number(raw);
      if (!raw.trim() || !Number.isFinite(num)) return undefined;
      value = num;
    } else if (v.type === 'boolean') {
      if (op !== 'eq') return undefined;
      const t = raw.trim().toLowerCase();
      if (!['true', 'false', '1', '0'].includes(t)) return undefined;
      value = t === 'true' || t === '1';
    } else {
      if (op !== 'eq') return undefined;
      value = raw;
    }
    clauses.push({ left: { variableId: v.id }, operator: op, right: { literal: value } });
  }
  return clauses.length === 1 ? clauses[0] : { all: clauses };
}

function mapAction(
  ctx: ClassicImporter,
  script: ObjectRecord,
  item: AdvancedActionItem,
  substitutions: Map<string, string>,
  stack: number[],
  depth: number,
  slideRecordIds: Set<number>,
  refuse: (code: string, message: string, severity?: 'manual' | 'warn') => void,
): Action[] {
  const args = item.args.map((a) => substitutions.get(a) ?? a);
  const code = item.code;
  const unsupported = (
    reason: 'unresolved-target' | 'unsupported-action' | 'unresolved-state' | 'incomplete-state-sequence',
  ) => {
    void reason;
    refuse(
      'classic.action-unsupported',
      `Classic action ${code ?? 'unknown'} could not be mapped with a verified target; rebuild this action.`,
    );
    return [];
  };
  switch (code) {
    case 0:
    case 23:
      return [];
    case 1:
      return [{ type: 'previousSlide' }];
    case 2:
      return [{ type: 'nextSlide' }];
    case 3: {
      const target = targetOf(ctx, script, args[0]);
      const slideId = target ? ctx.slideIds.get(target.id) : undefined;
      return slideId ? [{ type: 'goToSlide', slideId }] : unsupported('unresolved-target');
    }
    case 4: {
      const params = parameters(script, ctx);
      const link = params.find((p) => /^(https?:|mailto:)/i.test(p.value))?.value ?? args[0] ?? '';
      if (!/^(https?:|mailto:)/i.test(link.trim())) return unsupported('unsupported-action');
      const check = checkLink(link);
      return check.ok ? [{ type: 'openUrl', url: check.url }] : unsupported('unsupported-action');
    }
    case 6:
    case 7: {
      const code = args.join('');
      const internals = findPlayerInternals(code);
      if (internals.length)
        ctx.issue(
          'warn',
          'script-uses-player-internals',
          `script-uses-player-internals: JavaScript trigger uses player internals (${internals.join(', ')}): may not work.`,
        );
      return [{ type: 'executeJavaScript', code } as Action];
    }
    case 8:
    case 28:
      return expandReference(ctx, code, args, stack, depth, slideRecordIds, refuse);
    case 9:
    case 10:
    case 11:
    case 12: {
      const target = targetOf(ctx, script, args[0]);
      const ids = target ? (ctx.stageTargets.get(target.id) ?? []) : [];
      const placed = ctx.currentSlideObjects;
      if (!ids.length || ids.some((i) => !placed.has(i))) return unsupported('unresolved-target');
      const type =
        code === 9 ? 'showObject' : code === 10 ? 'hideObject' : code === 11 ? 'enableObject' : 'disableObject';
      // The course format names one object per action, so each placed object gets its own.
      return ids.map((objectId) => ({ type, objectId }) as Action);
    }
    case 13: {
      const target = targetOf(ctx, script, args[0]);
      const v = target ? ctx.variableByRecord(target.id) : undefined;
      const raw = args[1];
      if (!v || v.kind !== 'user' || raw === undefined || /^Param\d+$/.test(raw))
        return unsupported('unresolved-target');
      let value: string | number | boolean;
      if (v.type === 'number') {
        const n = Number(raw);
        if (!raw.trim() || !Number.isFinite(n)) return unsupported('unresolved-target');
        value = n;
      } else if (v.type === 'boolean') {
        const t = raw.trim().toLowerCase();
        if (!['true', 'false', '1', '0'].includes(t)) return unsupported('unresolved-target');
        value = t === 'true' || t === '1';
      } else value = raw;
      return [{ type: 'setVariable', variableId: v.id, operator: 'assign', value: { literal: value } }];
    }
    case 24: {
      const seconds = Number(args[0]);
      return args[0] !== undefined && args[0].trim() !== '' && Number.isFinite(seconds) && seconds >= 0
        ? [{ type: 'delay', durationSeconds: seconds }]
        : unsupported('unsupported-action');
    }
    case 36: {
      const target = targetOf(ctx, script, args[0]);
      const objectId = target ? singlePlaced(ctx, target) : undefined;
      if (!target || !objectId) return unsupported('unresolved-target');
      const state = stateArgument(ctx, script, args[1]);
      if (!state || !stateListsOf(ctx, target).some((list) => list.includes(state)))
        return unsupported('unresolved-state');
      if (ctx.number(state, 2618, 3) === 0 && isVerifiedDefault(target, state)) {
        ctx.needsNormal.add(objectId);
        return [{ type: 'setState', objectId, state: 'Normal' }];
      }
      const imported = ctx.importedStates.get(state.id);
      return imported && imported.owner === target.id && imported.name === ctx.text(state, 2614)?.trim()
        ? [{ type: 'setState', objectId, state: imported.name }]
        : unsupported('unresolved-state');
    }
    case 37:
    case 38: {
      const named = args.filter((a) => a.trim() !== '');
      const target = named.length === 1 ? targetOf(ctx, script, named[0]) : undefined;
      const objectId = target ? singlePlaced(ctx, target) : undefined;
      if (!target || !objectId) return unsupported('unresolved-target');
      const lists = stateListsOf(ctx, target);
      const states = lists.length === 1 ? lists[0]! : [];
      const [first, ...further] = states;
      const complete =
        !!first &&
        further.length >= 1 &&
        ctx.number(first, 2618, 3) === 0 &&
        isVerifiedDefault(target, first) &&
        further.every((s) => {
          const imported = ctx.importedStates.get(s.id);
          return imported?.owner === target.id && imported.kind === 9;
        });
      if (!complete) return unsupported('incomplete-state-sequence');
      ctx.needsNormal.add(objectId);
      return [{ type: 'cycleState', objectId, direction: code === 37 ? 'next' : 'previous', wrap: 'unknown' }];
    }
    case 25: {
      const target = targetOf(ctx, script, args[0]);
      const media = target ? ctx.mediaByRecord.get(target.id) : undefined;
      if (!media || media.kind !== 'audio' || !ctx.slideId) return unsupported('unresolved-target');
      const objectId = `${ctx.slideId}-audio-${media.assetId}`;
      ctx.slideAudio.set(objectId, media.assetId);
      return [{ type: 'playMedia', objectId }];
    }
    default:
      return unsupported('unsupported-action');
  }
}

/**
 * The records the play-audio actions of a host's bindings name, through advanced and shared
 * actions, so their sound can be read before the (synchronous) action mapping.
 */
export function audioTargets(ctx: ClassicImporter, host: ObjectRecord): ObjectRecord[] {
  const out: ObjectRecord[] = [];
  const seen = new Set<number>();
  const visit = (script: ObjectRecord | undefined, depth: number): void => {
    if (!script || script.type !== SCRIPT || seen.has(script.id) || depth > DEPTH_LIMIT) return;
    seen.add(script.id);
    const definition = ctx.text(script, 2543);
    if (!definition) return;
    for (const block of parseAdvancedActions(definition))
      for (const item of [...block.actions, ...block.elseActions]) {
        if (item.code === 25) {
          const target = targetOf(ctx, script, item.args[0]);
          if (target) out.push(target);
        } else if (item.code === 8 || item.code === 28) {
          const head = (item.args[0] ?? '').split(CALL_SEPARATOR)[0]!.trim();
          const record = /^\d+$/.test(head) ? ctx.get(Number(head)) : undefined;
          visit(record?.type === SHARED ? ctx.get(record.value(1194, 2)) : record, depth + 1);
        }
      }
  };
  for (const list of ctx.owned(host, ACTION_LIST))
    for (const binding of ctx.list(list)) if (binding.type === BINDING) visit(ctx.get(binding.value(1072, 2)), 0);
  return out;
}

/** The one placed object of the slide that came from a record. */
function singlePlaced(ctx: ClassicImporter, target: ObjectRecord): string | undefined {
  const objectId = ctx.placedByRecord.get(target.id);
  const targets = ctx.stageTargets.get(target.id) ?? [];
  return objectId && targets.length === 1 && targets[0] === objectId && ctx.currentSlideObjects.has(objectId)
    ? objectId
    : undefined;
}

/** A state argument: a parameter labelled by it that names a record, else the record id itself. */
function stateArgument(ctx: ClassicImporter, script: ObjectRecord, arg: string | undefined): ObjectRecord | undefined {
  const label = (arg ?? '').split('##^^##')[0]!;
  if (!label) return undefined;
  const named = parameters(script, ctx).filter((p) => p.label.split('##^^##')[0] === label && p.targetId !== undefined);
  const record =
    named.length === 1 ? ctx.get(named[0]!.targetId) : /^\d+$/.test(label) ? ctx.get(Number(label)) : undefined;
  return record?.type === 668 ? record : undefined;
}

function expandReference(
  ctx: ClassicImporter,
  code: 8 | 28,
  args: string[],
  stack: number[],
  depth: number,
  slideRecordIds: Set<number>,
  refuse: (code: string, message: string, severity?: 'manual' | 'warn') => void,
): Action[] {
  const [head, ...rest] = (args[0] ?? '').split(CALL_SEPARATOR);
  const id = /^\d+$/.test((head ?? '').trim()) ? Number(head) : undefined;
  const record = id !== undefined ? ctx.get(id) : undefined;
  if (!record || (code === 8 && record.type !== SCRIPT) || (code === 28 && record.type !== SHARED))
    throw new ExpansionRefused('Classic advanced action reference is missing or has an unexpected type.');
  let body = record;
  const substitutions = new Map<string, string>();
  if (code === 28) {
    const bodyRef = record.value(1194, 2);
    const found = isObjectRef(bodyRef) ? ctx.get(bodyRef) : undefined;
    if (!found || found.type !== SCRIPT) throw new ExpansionRefused('Classic advanced action body is missing.');
    body = found;
    const names = (ctx.text(record, 2542) ?? '').split('-@AA@-').filter((n) => n !== '');
    const values = rest.length === 1 && names.length > 1 ? rest[0]!.split(CALL_SEPARATOR) : rest;
    if (names.length !== values.length || new Set(names).size !== names.length)
      throw new ExpansionRefused(
        'Classic advanced action parameters are missing or ambiguous; template object references were not substituted.',
      );
    names.forEach((n, i) => substitutions.set(n, values[i]!));
  }
  if (depth + 1 > DEPTH_LIMIT || stack.includes(body.id) || stack.includes(record.id))
    throw new ExpansionRefused(RECURSIVE);
  const definition = ctx.text(body, 2543);
  if (!definition) throw new ExpansionRefused('Classic advanced action has no compiled definition.');
  const saved = code === 28 ? ctx.savedActions.get(record.id) : undefined;
  if (saved) {
    const blocks = parseAdvancedActions(definition);
    const items = blocks.flatMap((b) => [...b.actions, ...b.elseActions]);
    if (items.length && items.every((i) => i.code === 0))
      throw new ExpansionRefused(
        'Classic advanced action has only a compiled placeholder definition; the saved XML cannot safely supply object identities.',
      );
    const compiledConditional = blocks.some(
      (b) => b.conditionId !== null && b.conditionId !== 0 && b.conditionId !== -1,
    );
    if (saved.whileDecision || (saved.conditional && !compiledConditional))
      throw new ExpansionRefused(
        'Classic saved action definitions disagree about a condition; this action was not converted without its guard.',
      );
    const names = items.map((i) => (i.code !== null ? (CODE_NAMES[i.code] ?? String(i.code)) : ''));
    if (!saved.names || saved.names.join('\u0000') !== names.join('\u0000'))
      refuse(
        'classic.action-definition',
        'Classic compiled action and saved authoring XML disagree; the ID-linked compiled definition was used.',
        'warn',
      );
  }
  return expandBlocks(
    ctx,
    body,
    parseAdvancedActions(definition),
    substitutions,
    [...stack, record.id, body.id],
    depth + 1,
    slideRecordIds,
    refuse,
  ).actions;
}

/**
 * The bindings the authoring tool adds to artwork on its own: on a shape or image that is not a
 * button, an unnamed script of one unconditional action, either a failure continue or a click that
 * goes to the next slide through its single placeholder parameter.
 */
export function isTemplateDefault(ctx: ClassicImporter, binding: ObjectRecord, host: ObjectRecord): boolean {
  if ((host.type !== 612 && host.type !== 15) || ctx.flag(host, 185) !== false) return false;
  const script = ctx.get(binding.value(1072, 2));
  if (!script || script.type !== SCRIPT) return false;
  if (ctx.text(script, 1190) || ctx.flag(script, 1192) !== true) return false;
  if (ctx.childIds(script).length || isObjectRef(script.value(2119, 2))) return false;
  const blocks = parseAdvancedActions(ctx.text(script, 2543) ?? '');
  const block = blocks.length === 1 ? blocks[0]! : undefined;
  if (!block || block.malformed || block.elseActions.length || block.actions.length !== 1) return false;
  if (block.conditionId !== null && block.conditionId !== 0 && block.conditionId !== -1) return false;
  const action = block.actions[0]!;
  const params = parameters(script, ctx);
  const event = ctx.number(binding, 1071, 3);
  if (event === 5) return action.code === 0 && !params.length && action.args.every((a) => a === '');
  const p = params[0];
  return (
    event === 4 &&
    action.code === 2 &&
    params.length === 1 &&
    /^Param\d+$/.test(p!.label) &&
    p!.kind === 0 &&
    (p!.value === '-1' || p!.value === '4294967295') &&
    action.args[0] === p!.label
  );
}
