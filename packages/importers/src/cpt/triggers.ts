// Trigger records under an owner: events, conditions and actions, and the per-slide post-pass.
import type { Action, Condition, Trigger, Variable } from '@dunmarrow/zoz';
import {
  decodeActionEnvelope,
  decodeScript,
  isObjectRef,
  NO_OBJECT,
  ObjectType,
  PropertyId,
  type ObjectRecord,
} from '@dunmarrow/cpt-engine';
import { checkLink } from '../support/links.js';
import { findPlayerInternals } from '../support/scripts.js';
import { makeSourceRef, zozId } from '../support/ids.js';
import { DB_PART, type CptImporter } from './context.js';
import { convertValue } from './variables.js';
import { readJson, num, obj } from './json.js';

const EVENTS: Record<number, 'click' | 'timelineStart' | 'lostFocus'> = {
  1: 'click',
  22: 'timelineStart',
  24: 'click',
  30: 'lostFocus',
};
const COMPARISONS: Record<number, string> = {
  39: 'eq',
  7: 'gt',
  8: 'lt',
  9: 'gte',
  10: 'lte',
  96: 'ne',
  32: 'empty',
  40: 'contains',
  104: 'notContains',
};
const STATE_KIND = 2618;
const STATE_VISUALS = 2615;
const EFFECT_JSON = 11011;

export interface OwnerInfo {
  name: string;
  objectId?: string;
  isSlide?: boolean;
  /** The record the trigger ids are derived from, when not the owner itself. */
  optionIndex?: number;
}

export interface ActionFacts {
  kind: 'show' | 'hide' | 'enable' | 'disable' | 'setState' | 'cycleState' | 'playAudio' | 'stopAudio';
  targets: number[];
  stateName?: string;
  owner: string;
  assetId?: string;
  event?: string;
}

/** Source facts of produced actions, kept beside the document for the post-pass. */
export const actionFacts = new WeakMap<object, ActionFacts>();

function kids(ctx: CptImporter, o: ObjectRecord, seen: Set<number>): ObjectRecord[] {
  const out: ObjectRecord[] = [];
  for (const c of [...ctx.list(o), ...ctx.owned(o)]) {
    if (seen.has(c.id)) continue;
    seen.add(c.id);
    out.push(c);
  }
  return out;
}

function targetsOf(ctx: CptImporter, action: ObjectRecord): number[] {
  const t = action.value(PropertyId.ACTION_TARGETS, 13) ?? action.value(PropertyId.ACTION_TARGETS, 9);
  return Array.isArray(t) ? (t as number[]).filter(isObjectRef) : [];
}

function argumentOf(action: ObjectRecord): string | undefined {
  const text = action.value(PropertyId.ACTION_STRING, 1);
  if (typeof text !== 'string' || text === '') return undefined;
  try {
    return decodeActionEnvelope(text).find((p) => p !== '0');
  } catch {
    return undefined;
  }
}

function summary(ctx: CptImporter, action: ObjectRecord): string {
  const code = ctx.number(action, PropertyId.ACTION_CODE, 3);
  if (code === 24) {
    const d = delaySeconds(ctx, action);
    if (d !== undefined) return `delay ${d}s`;
  }
  const names = targetsOf(ctx, action).map((id) => ctx.name(ctx.get(id)) ?? `obj_${id}`);
  return `action ${code ?? 'unknown'}${names.length ? ` -> ${names.join(', ')}` : ''}`;
}

function delaySeconds(ctx: CptImporter, action: ObjectRecord): number | undefined {
  const candidates = [
    action.value(PropertyId.ACTION_VALUE, 1),
    action.value(PropertyId.ACTION_OPERAND, 1),
    argumentOf(action),
  ];
  const raw = candidates.find((c) => typeof c === 'string' && c.trim() !== '');
  const n = typeof raw === 'string' ? Number(raw.trim()) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : undefined;
}

interface Branch {
  record: ObjectRecord;
  clauses: ObjectRecord[];
  conditionLists: ObjectRecord[];
  actions: Array<{ record: ObjectRecord; isElse: boolean }>;
}

function readBranch(ctx: CptImporter, branch: ObjectRecord, seen: Set<number>): Branch {
  const out: Branch = { record: branch, clauses: [], conditionLists: [], actions: [] };
  for (const child of kids(ctx, branch, seen)) {
    if (child.type === ObjectType.CONDITION_LIST) out.conditionLists.push(child);
    else if (child.type === ObjectType.ACTION_LIST) {
      const walk = (o: ObjectRecord, isElse: boolean, depth: number) => {
        if (depth > 8) return;
        for (const item of kids(ctx, o, seen)) {
          if (item.type === ObjectType.ACTION) out.actions.push({ record: item, isElse });
          else if (item.type === ObjectType.ACTION_GROUP || item.type === ObjectType.ACTION_SLOT) {
            walk(
              item,
              isElse ||
                (item.type === ObjectType.ACTION_GROUP && ctx.number(item, PropertyId.ACTION_GROUP_ELSE, 3) === 1),
              depth + 1,
            );
          }
        }
      };
      walk(child, false, 0);
    }
  }
  return out;
}

function branchesOf(ctx: CptImporter, trigger: ObjectRecord, seen: Set<number>): ObjectRecord[] {
  const out: ObjectRecord[] = [];
  for (const c of kids(ctx, trigger, seen)) {
    if (c.type === ObjectType.BRANCH) out.push(c);
    else for (const d of kids(ctx, c, seen)) if (d.type === ObjectType.BRANCH) out.push(d);
  }
  return out;
}

type Refusal = { reason: string };

function conditionOf(ctx: CptImporter, branch: Branch, seen: Set<number>): Condition | Refusal | undefined {
  const loose: ObjectRecord[] = [];
  const groups: ObjectRecord[][] = [];
  for (const list of branch.conditionLists) {
    for (const member of kids(ctx, list, seen)) {
      if (member.type === ObjectType.CONDITION) loose.push(member);
      else if (member.type === ObjectType.CONDITION_GROUP) {
        const clauses: ObjectRecord[] = [];
        for (const c of kids(ctx, member, seen)) {
          if (c.type !== ObjectType.CONDITION || ctx.parentOf(c) !== member.id)
            return { reason: 'a condition group has missing or incorrectly owned clauses' };
          clauses.push(c);
        }
        if (clauses.length) groups.push(clauses);
      } else return { reason: 'its condition list includes an unrecognized record' };
    }
  }
  if (groups.length > 1 || (groups.length === 1 && loose.length))
    return { reason: 'it combines several condition groups' };
  const clauses = groups[0] ?? loose;
  if (!clauses.length) return undefined;
  const joins = clauses.slice(1).map((c) => ctx.number(c, PropertyId.COND_INDEX, 3));
  if (joins.length && !joins.every((j) => j === 1) && !joins.every((j) => j === 2))
    return { reason: 'it combines AND and OR, or uses an unrecognized condition join' };
  const built: Condition[] = [];
  for (const clause of clauses) {
    const c = clauseOf(ctx, clause);
    if ('reason' in c) return c;
    built.push(c);
  }
  if (built.length === 1) return { any: built };
  return joins.every((j) => j === 1) ? { all: built } : { any: built };
}

function clauseOf(ctx: CptImporter, clause: ObjectRecord): Condition | Refusal {
  const refs = clause.value(PropertyId.COND_VARIABLE, 9);
  if (!Array.isArray(refs) || refs.length !== 1) return { reason: 'a condition has ambiguous variable references' };
  const variable = ctx.variablesByRecord.get(refs[0] as number);
  const varRecord = ctx.get(refs[0]);
  if (!variable || variable.kind !== 'user')
    return { reason: `it tests the Captivate system variable "${variable?.name ?? ctx.name(varRecord) ?? refs[0]}"` };
  const code = ctx.number(clause, PropertyId.COND_OP, 3);
  const op = code !== undefined ? COMPARISONS[code] : undefined;
  if (!op) return { reason: `it uses comparison code ${code ?? 'none'}, which is not decoded yet` };
  const second = clause.value(PropertyId.COND_VARIABLE2, 3);
  if (second !== null && second !== NO_OBJECT)
    return { reason: 'a variable-to-variable operand has not been verified' };
  if ((op === 'empty' || op === 'contains' || op === 'notContains') && variable.type !== 'text')
    return { reason: 'its condition operator does not match the variable type' };
  if (['gt', 'lt', 'gte', 'lte'].includes(op) && variable.type !== 'number')
    return { reason: 'its condition operator does not match the variable type' };
  const mode = clause.value(PropertyId.COND_OPERAND, 3);
  if (mode !== null && mode !== 2 && mode !== NO_OBJECT) return { reason: 'its condition operand mode is not decoded' };
  const rawValue = clause.value(PropertyId.COND_VALUE, 1);
  const value = typeof rawValue === 'string' ? rawValue : '';
  if (mode === NO_OBJECT && value !== '') return { reason: 'its condition literal selector is unavailable' };
  if (op === 'empty') return { left: { variableId: variable.id }, operator: 'isEmpty' };
  let literal: string | number | boolean = value;
  if (variable.type === 'number') {
    const n = Number(value.trim());
    if (value.trim() === '' || !Number.isFinite(n))
      return { reason: 'its condition value does not match the variable type' };
    literal = n;
  } else if (variable.type === 'boolean') {
    const t = value.trim().toLowerCase();
    if (!['true', 'false', '1', '0'].includes(t))
      return { reason: 'its condition value does not match the variable type' };
    literal = t === 'true' || t === '1';
  }
  return { left: { variableId: variable.id }, operator: op === 'ne' ? 'neq' : (op as 'eq'), right: { literal } };
}

export function readTriggers(ctx: CptImporter, owner: ObjectRecord, info: OwnerInfo): Trigger[] {
  const q = `"${info.name}"`;
  const seen = new Set<number>([owner.id]);
  const triggers: Trigger[] = [];
  const unknownCodes = new Set<number>();
  for (const host of kids(ctx, owner, seen)) {
    if (host.type !== ObjectType.TRIGGER_HOST) continue;
    for (const trigger of kids(ctx, host, seen)) {
      if (trigger.type !== ObjectType.TRIGGER) continue;
      const option = trigger.value(PropertyId.OPTION_INDEX, 3);
      const hasOption = option !== null && option !== NO_OBJECT;
      if (info.optionIndex === undefined ? hasOption : option !== info.optionIndex) continue;
      const code = ctx.number(trigger, PropertyId.EVENT, 3);
      const event = code !== undefined ? EVENTS[code] : undefined;
      const branches = branchesOf(ctx, trigger, seen)
        .map((b) => readBranch(ctx, b, seen))
        .filter((b) => b.actions.length);
      if (!event) {
        const all = branches.flatMap((b) => b.actions.map((a) => summary(ctx, a.record)));
        ctx.issue(
          'manual',
          'trigger.unknown-event',
          `${q} has a trigger with unrecognized event code ${code ?? 'none'}; review its actions (${all.join('; ')}).`,
          { record: trigger },
        );
        continue;
      }
      if (info.isSlide && (event === 'click' || event === 'lostFocus')) {
        ctx.issue(
          'manual',
          'trigger.unknown-event',
          `${q} has an object event (${event}) on a slide record without an owning object.`,
          { record: trigger },
        );
        continue;
      }
      const actions: Action[] = [];
      for (const branch of branches) {
        const decision = branch.record.value(PropertyId.ACTION_GROUP_ELSE, 3);
        if (decision !== null && decision !== 0 && decision !== 1) {
          ctx.issue(
            'manual',
            'trigger.conditional',
            `${q} uses a loop or unsupported decision type; its actions require reconstruction.`,
            { record: branch.record },
          );
          continue;
        }
        const condition = conditionOf(ctx, branch, seen);
        if (condition && 'reason' in condition) {
          const list = branch.actions.map((a) => summary(ctx, a.record)).join('; ');
          ctx.issue(
            'manual',
            'trigger.conditional',
            `${q} has conditional logic that could not be imported: ${condition.reason} (actions: ${list}).`,
            { record: branch.record },
          );
          continue;
        }
        if (decision === 1 && !condition) {
          ctx.issue(
            'manual',
            'trigger.conditional',
            `${q} has an unavailable condition; its actions were not imported without that condition.`,
            { record: branch.record },
          );
          continue;
        }
        const then: Action[] = [];
        const otherwise: Action[] = [];
        for (const a of branch.actions) {
          const made = actionOf(ctx, a.record, info, unknownCodes, event);
          if (made) (a.isElse ? otherwise : then).push(made);
        }
        if (condition) {
          if (then.length || otherwise.length)
            actions.push({
              type: 'if',
              condition,
              then,
              ...(otherwise.length ? { else: otherwise } : {}),
              sourceRef: ctx.ref(branch.record),
            } as Action);
        } else actions.push(...then);
      }
      if (!actions.length) continue;
      const idRef = info.optionIndex === undefined ? ctx.ref(trigger) : ctx.ref(trigger, `:opt-${info.optionIndex}`);
      triggers.push({
        id: zozId(idRef),
        event: {
          type: event,
          ...(info.objectId && !info.isSlide ? { objectId: info.objectId } : {}),
          ...(code === 24 ? { nativeEvent: '24' } : {}),
        },
        actions,
        sourceRef: idRef,
      } as Trigger);
    }
  }
  return triggers;
}

function targetId(ctx: CptImporter, id: number): string {
  const t = ctx.get(id);
  return t ? ctx.idOf(t) : zozId(makeSourceRef(String(id), 'class-unknown', DB_PART));
}

function userVariable(ctx: CptImporter, id: number | undefined): Variable | undefined {
  const v = id === undefined ? undefined : ctx.variablesByRecord.get(id);
  return v && v.kind === 'user' ? v : undefined;
}

function actionOf(
  ctx: CptImporter,
  action: ObjectRecord,
  info: OwnerInfo,
  unknownCodes: Set<number>,
  event: string,
): Action | undefined {
  const q = `"${info.name}"`;
  const code = ctx.number(action, PropertyId.ACTION_CODE, 3);
  const targets = targetsOf(ctx, action);
  const arg = argumentOf(action);
  const sourceRef = ctx.ref(action);
  const remember = (a: Action, facts: Omit<ActionFacts, 'owner'>) => {
    actionFacts.set(a, { ...facts, owner: info.name, event });
    return a;
  };
  switch (code) {
    case 1:
      return { type: 'previousSlide', sourceRef } as Action;
    case 2:
      return { type: 'nextSlide', sourceRef } as Action;
    case 3: {
      const slideId = targets.length ? ctx.slideIds.get(targets[0]!) : undefined;
      if (!slideId) {
        ctx.issue(
          'warn',
          'trigger.jump-target',
          `${q} jumps to a slide that no longer exists; the action was dropped.`,
          { record: action },
        );
        return undefined;
      }
      return { type: 'goToSlide', slideId, sourceRef } as Action;
    }
    case 4: {
      if (!arg) {
        ctx.issue('manual', 'trigger.unknown-action', `${q} has an Open URL action with no URL target.`, {
          record: action,
        });
        return undefined;
      }
      let link = checkLink(arg);
      if (link.ok && !/^[A-Za-z][A-Za-z0-9+.-]+:/.test(link.url)) link = checkLink(`https://${arg.trim()}`);
      if (!link.ok) {
        ctx.omit('invalidSource', `${q} has an Open URL action that was not imported. ${link.message}`, {
          record: action,
          aspect: 'interactions',
        });
        return undefined;
      }
      return { type: 'openUrl', url: link.url, sourceRef } as Action;
    }
    case 6: {
      if (!arg) {
        ctx.issue('manual', 'trigger.unknown-action', `${q} has a Send Email action with no recipient address.`, {
          record: action,
        });
        return undefined;
      }
      const address = arg.trim();
      const link = checkLink(/^mailto:/i.test(address) ? address : `mailto:${address}`);
      if (!link.ok) {
        ctx.omit('invalidSource', `${q} has a Send Email action that was not imported. ${link.message}`, {
          record: action,
          aspect: 'interactions',
        });
        return undefined;
      }
      return { type: 'openUrl', url: link.url, sourceRef } as Action;
    }
    case 7: {
      const text = action.value(PropertyId.ACTION_STRING, 1);
      let script;
      try {
        script = decodeScript(typeof text === 'string' ? text : '');
      } catch (error) {
        ctx.issue(
          'manual',
          'trigger.javascript-unreadable',
          `JavaScript on ${q} could not be decoded: ${(error as Error).message}`,
          { record: action, details: { encodings: ['UTF-8 / ASCII', 'Latin-1'] } },
        );
        return undefined;
      }
      const internals = findPlayerInternals(script.text);
      if (internals.length)
        ctx.issue(
          'warn',
          'script-uses-player-internals',
          `JavaScript on ${q} uses player internals (${internals.join(', ')}): may not work.`,
          { record: action, details: { encodings: script.encodings } },
        );
      else
        ctx.issue('info', 'trigger.javascript', `JavaScript on ${q} was carried over as data.`, {
          record: action,
          details: { encodings: script.encodings },
        });
      return { type: 'executeJavaScript', code: script.text, sourceRef } as Action;
    }
    case 9:
    case 10:
    case 11:
    case 12: {
      if (!targets.length) return undefined;
      const kind = ({ 9: 'show', 10: 'hide', 11: 'enable', 12: 'disable' } as const)[code];
      const type = (
        { show: 'showObject', hide: 'hideObject', enable: 'enableObject', disable: 'disableObject' } as const
      )[kind];
      return remember({ type, objectId: targetId(ctx, targets[0]!), sourceRef } as Action, {
        kind,
        targets: [targets[0]!],
      });
    }
    case 36: {
      const refuse = () => {
        ctx.issue(
          'manual',
          'captivate.state-action-omitted',
          'The action could not be matched to a state belonging to its target.',
          { record: action, details: { reason: 'state-not-written' } },
        );
        return undefined;
      };
      const text = action.value(PropertyId.ACTION_STRING, 1);
      const m = typeof text === 'string' ? /^-@AA@-0&\*AA\*&(\d+)~\$%WE\$~~\$%WE\$~0$/.exec(text) : null;
      if (targets.length !== 1 || !m) return refuse();
      const target = ctx.get(targets[0]);
      const state = ctx.get(Number(m[1]));
      const group = state ? ctx.get(ctx.parentOf(state)) : undefined;
      if (
        !target ||
        !state ||
        state.type !== ObjectType.STATE ||
        !group ||
        group.type !== ObjectType.STATE_GROUP ||
        ctx.parentOf(group) !== target.id
      )
        return refuse();
      const visuals = state.value(STATE_VISUALS, 9);
      const isDefault = ctx.number(state, STATE_KIND, 3) === 0 && Array.isArray(visuals) && visuals.includes(target.id);
      const name = isDefault ? 'Normal' : ctx.name(state);
      if (!name || (!isDefault && name === 'Default_State')) return refuse();
      return remember({ type: 'setState', objectId: ctx.idOf(target), state: name, sourceRef } as Action, {
        kind: 'setState',
        targets: [target.id],
        stateName: name,
      });
    }
    case 37:
    case 38: {
      const target = targets.length === 1 ? ctx.get(targets[0]) : undefined;
      const groups = target ? ctx.owned(target, ObjectType.STATE_GROUP) : [];
      const states = groups.length === 1 ? ctx.list(groups[0]).filter((s) => s.type === ObjectType.STATE) : [];
      const first = states[0];
      const firstVisuals = first?.value(STATE_VISUALS, 9);
      const ok =
        target?.type === ObjectType.IMAGE &&
        states.length >= 2 &&
        states.every((s) => ctx.parentOf(s) === groups[0]!.id) &&
        ctx.number(first!, STATE_KIND, 3) === 0 &&
        Array.isArray(firstVisuals) &&
        firstVisuals.includes(target.id) &&
        !Array.isArray(action.value(PropertyId.ACTION_TARGETS, 9)) &&
        arg === undefined;
      if (!ok) {
        ctx.issue(
          'manual',
          'captivate.state-cycle-omitted',
          'The action could not be matched to its image-state sequence.',
          { record: action, details: { reason: 'state-sequence-unavailable' } },
        );
        return undefined;
      }
      return remember(
        {
          type: 'cycleState',
          objectId: ctx.idOf(target!),
          direction: code === 37 ? 'next' : 'previous',
          wrap: 'unknown',
          sourceRef,
        } as Action,
        { kind: 'cycleState', targets: [target!.id] },
      );
    }
    case 63: {
      const variable = userVariable(ctx, targets[0]);
      if (!variable) return variableMissing(ctx, q, action);
      if (variable.type !== 'boolean') {
        ctx.issue(
          'manual',
          'trigger.adjust',
          `${q} uses toggle action 63 on non-boolean variable ${variable.name}; action dropped.`,
          { record: action },
        );
        return undefined;
      }
      ctx.issue(
        'warn',
        'trigger.toggle-inferred',
        `${q} uses Captivate action 63 on ${variable.name}; converted as Toggle (inferred), please verify.`,
        { record: action },
      );
      return { type: 'setVariable', variableId: variable.id, operator: 'toggle', sourceRef } as Action;
    }
    case 64: {
      const variable = userVariable(ctx, targets[0]);
      if (!variable) return variableMissing(ctx, q, action);
      const raw = action.value(PropertyId.ACTION_VALUE, 1) ?? arg ?? '';
      const value = convertValue(raw, variable.type);
      if (value === undefined) {
        ctx.issue(
          'manual',
          'trigger.adjust',
          `${q} has a value ${JSON.stringify(raw)} that does not match ${variable.type} ${variable.name}; no default was substituted.`,
          { record: action },
        );
        ctx.omit(
          'invalidSource',
          `${q} has a value ${JSON.stringify(raw)} that does not match ${variable.type} ${variable.name}; no default was substituted.`,
          { record: action, aspect: 'variables' },
        );
        return undefined;
      }
      return {
        type: 'setVariable',
        variableId: variable.id,
        operator: 'assign',
        value: { literal: value },
        sourceRef,
      } as Action;
    }
    case 65: {
      const variable = userVariable(ctx, targets[0]);
      const opText = String(action.value(PropertyId.ACTION_OPERATOR, 1) ?? '').toLowerCase();
      const operator = (
        {
          add: 'add',
          subtract: 'subtract',
          sub: 'subtract',
          multiply: 'multiply',
          mul: 'multiply',
          divide: 'divide',
          div: 'divide',
        } as Record<string, string>
      )[opText];
      const operand = Number(String(action.value(PropertyId.ACTION_OPERAND, 1) ?? '').trim());
      const operandText = String(action.value(PropertyId.ACTION_OPERAND, 1) ?? '').trim();
      if (!variable || variable.type !== 'number' || !operator || operandText === '' || !Number.isFinite(operand)) {
        ctx.issue(
          'manual',
          'trigger.adjust',
          `${q} adjusts ${variable?.name ?? ctx.name(ctx.get(targets[0])) ?? 'a variable'} with "${opText}"; rebuild manually.`,
          { record: action },
        );
        return undefined;
      }
      return {
        type: 'setVariable',
        variableId: variable.id,
        operator,
        value: { literal: operand },
        sourceRef,
      } as Action;
    }
    case 66: {
      const asset = targets.map((id) => ctx.get(id)).find((t) => t?.type === ObjectType.AUDIO_ASSET);
      const media = asset ? ctx.mediaByRecord.get(asset.id) : undefined;
      if (!media) {
        ctx.issue('warn', 'media.audio-trigger', `${q} plays audio that is not stored in the file.`, {
          record: action,
        });
        return undefined;
      }
      return remember({ type: 'playMedia', objectId: media.assetId, sourceRef } as Action, {
        kind: 'playAudio',
        targets,
        assetId: media.assetId,
      });
    }
    case 67: {
      const asset = targets.map((id) => ctx.get(id)).find((t) => t?.type === ObjectType.AUDIO_ASSET);
      const media = asset ? ctx.mediaByRecord.get(asset.id) : undefined;
      return remember({ type: 'stopMedia', objectId: media?.assetId ?? 'audio-active', sourceRef } as Action, {
        kind: 'stopAudio',
        targets,
        ...(media ? { assetId: media.assetId } : {}),
      });
    }
    case 22: {
      const effect = readJson(action.value(EFFECT_JSON, 1));
      const duration = effect.ok ? num(obj(effect.value)?.duration) : undefined;
      const names = targets.map((id) => ctx.name(ctx.get(id)) ?? `obj_${id}`).join(', ');
      ctx.issue(
        'manual',
        'trigger.effect',
        `${q} plays an animation effect (${duration !== undefined && duration > 0 ? duration : 0}s) on ${names}; animation effects are not mapped.`,
        { record: action },
      );
      return undefined;
    }
    case 24: {
      const seconds = delaySeconds(ctx, action);
      if (seconds === undefined) {
        ctx.issue(
          'manual',
          'trigger.delay',
          `${q} has a Delay Next Actions By action without a valid non-negative duration in seconds.`,
          { record: action },
        );
        return undefined;
      }
      return { type: 'delay', durationSeconds: seconds, sourceRef } as Action;
    }
    case 30:
      ctx.issue(
        'manual',
        'trigger.toc',
        `${q} opens the table of contents; table-of-contents actions are not mapped.`,
        { record: action },
      );
      return undefined;
    default: {
      const c = code ?? -1;
      if (!unknownCodes.has(c)) {
        unknownCodes.add(c);
        ctx.issue(
          'manual',
          'trigger.unknown-action',
          `${q} uses Captivate action code ${code ?? 'none'} (argument ${arg ?? 'none'}), which is not decoded yet (all occurrences on this owner are covered by this note).`,
          { record: action },
        );
      }
      return undefined;
    }
  }
}

function variableMissing(ctx: CptImporter, q: string, action: ObjectRecord): undefined {
  ctx.issue(
    'warn',
    'trigger.variable-missing',
    `${q} changes a variable that is not a course variable; action dropped.`,
    { record: action },
  );
  return undefined;
}
