// Trigger events: which event starts which actions, and the bookkeeping the player does itself.
import { Ctx } from './context.js';
import { STATE_GROUPS, type TriggerScope, objectLocal, objectNamed } from './trigger-scope.js';
import { type Json, arr, idOf, isObj, lastSeg, numOf, str, targetOf } from './values.js';
import { convertAction } from './actions.js';

// Triggers: the event and action tables.
const EVENT_TYPES: Record<string, string> = {
  onslidestart: 'timelineStart',
  ontransitionin: 'timelineStart',
  onbeforeslidein: 'timelineStart',
  ontimelinetick: 'timelineStart',
  ontimelinestart: 'timelineStart',
  ontopmostlayer: 'timelineStart',
  ontransitionincomplete: 'timelineStart',
  ontimelinecomplete: 'timelineEnd',
  ontransitionout: 'timelineEnd',
  onrelease: 'click',
  onclick: 'click',
  onpress: 'click',
  onclickoutside: 'click',
  ondragout: 'click',
  onobjectevent: 'click',
  onanimationcomplete: 'click',
  onrollover: 'mouseEnter',
  onrollout: 'mouseLeave',
  onnextslide: 'playerNext',
  onprevslide: 'playerPrevious',
  onsubmitslide: 'playerSubmit',
  onsubmit: 'playerSubmit',
  onmediacomplete: 'mediaEnded',
  onvarchanged: 'variableChanged',
  onvariablechanged: 'variableChanged',
  onkeypress: 'keyPress',
};
const KEY_NAMES: Record<number, string> = {
  8: 'Backspace',
  9: 'Tab',
  13: 'Enter',
  27: 'Escape',
  32: 'Space',
  37: 'ArrowLeft',
  38: 'ArrowUp',
  39: 'ArrowRight',
  40: 'ArrowDown',
  46: 'Delete',
};

function keyName(code: number): string {
  if (KEY_NAMES[code]) return KEY_NAMES[code]!;
  if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) return String.fromCharCode(code);
  return `KeyCode${code}`;
}

// Events through which the player keeps an object's hover, down, visited and checked looks itself.
const STATE_EVENT_KINDS = new Set([
  'onrollover',
  'onrollout',
  'onpress',
  'onreleaseoutside',
  'ontransitionin',
  'onvarchanged',
  'onvariablechanged',
]);

/**
 * The player's own state bookkeeping on the event's owner: writes of its state flags, its state
 * routine with no state this list names, and (for a whole event) its built-in state groups.
 */
function isBookkeeping(ctx: Ctx, ts: TriggerScope, a: Json, wholeEvent: boolean): boolean {
  const kind = String(a.kind ?? '').toLowerCase();
  const onOwner = (ref: string) => !!ts.ownerId && objectNamed(ts, ref || undefined).obj?.id === ts.ownerId;
  if (kind === 'adjustvar') {
    const written = str(isObj(a.variable) ? a.variable.value : a.variable);
    const local = written ? objectLocal(ctx, ts, written) : undefined;
    return !!local?.obj && local.obj.id === ts.ownerId && local.flag !== 'state';
  }
  if (kind !== 'exe_actiongroup') return false;
  const id = idOf(a.id) ?? targetOf(a) ?? '';
  const segs = id.split('.');
  const group = segs[segs.length - 1] ?? '';
  const noFact = !ts.facts?.get(ts.ownerId ?? '');
  if (id === '_player._setstates')
    return noFact && onOwner(str(isObj(a.scopeRef) ? a.scopeRef.value : a.scopeRef) ?? '');
  if (group === 'ActGrpClearStateVars') return noFact && onOwner(segs.slice(0, -1).join('.'));
  if (wholeEvent && STATE_GROUPS[group] !== undefined && !id.startsWith('_children.'))
    return onOwner(segs.slice(0, -1).join('.'));
  return false;
}

export function convertEvents(
  ctx: Ctx,
  ts: TriggerScope,
  events: unknown,
  key: string,
  objectId: string | undefined,
  triggers: Json[],
  unmappedEvents: Json[],
  path: string,
): void {
  const owner = objectId ? ts.objectsById.get(objectId) : undefined;
  const builtIn = (): Json[] => ((owner!.vendorExtensions.storyline as Json).builtInStateEvents ??= []) as Json[];
  arr(events)
    .filter(isObj)
    .forEach((e, i) => {
      const kind = String(e.kind ?? '').toLowerCase();
      if (owner) {
        const probe: TriggerScope = { ...ts, ownerId: objectId, facts: new Map() };
        const list = arr(e.actions).filter(isObj);
        if (list.length && STATE_EVENT_KINDS.has(kind) && list.every((a) => isBookkeeping(ctx, probe, a, true))) {
          builtIn().push(e);
          return;
        }
      }
      const type = EVENT_TYPES[kind];
      const native = `${key}_${i}_trig_${triggers.length}`;
      if (!type) {
        unmappedEvents.push(e);
        ctx.add(
          'unmapped',
          path,
          `Storyline event "${kind}" has no resolved ZOZ event; its complete event and actions are retained as inert source data.`,
          'interactions',
        );
        return;
      }
      const { id, ref } = ctx.claim(native, 'trigger', ts.part, `${native}_x`);
      const owned: TriggerScope = { ...ts, ...(objectId ? { ownerId: objectId } : {}), facts: new Map() };
      const tpath = `${path}/triggers/${triggers.length}`;
      const event: Json = { type };
      if (type === 'click' || type === 'mouseEnter' || type === 'mouseLeave' || type === 'mediaEnded') {
        if (!objectId) {
          unmappedEvents.push(e);
          ctx.add(
            'unmapped',
            path,
            `Storyline event "${kind}" has no object to listen on; it was retained as inert source data.`,
            'interactions',
          );
          return;
        }
        event.objectId = objectId;
      }
      if (type === 'variableChanged') {
        const watched =
          idOf(e.varname) ?? idOf(isObj(e.variable) ? e.variable.value : e.variable) ?? idOf(e.variableName);
        const local = watched ? objectLocal(ctx, owned, watched) : undefined;
        const variable =
          watched && !local
            ? (ctx.quizProperty(watched) ?? ctx.variableByName(watched.replace(/^_player\./, '')))
            : undefined;
        if (!variable) {
          unmappedEvents.push(e);
          const why = !watched
            ? 'names no variable'
            : local
              ? `watches the ${local.what} of ${local.words}, an object-local value with no ZOZ variable`
              : `watches the variable "${watched}", which data.js does not declare`;
          ctx.add(
            'unmapped',
            path,
            `Storyline event "${kind}" ${why}; its complete event and actions are retained as inert source data.`,
            'interactions',
          );
          return;
        }
        event.variableId = variable.id;
      }
      if (type === 'keyPress') {
        const code = numOf(e.key ?? e.keyCode);
        if (code === undefined) {
          unmappedEvents.push(e);
          return;
        }
        event.key = keyName(code);
      }
      if (!arr(e.actions).length) return;
      const actions: Json[] = [];
      const time = numOf(e.time);
      const vendor: Json = { rawEvent: { ...e, actions: undefined }, rawActions: e.actions };
      if (kind === 'ontimelinetick' && time !== undefined && time > 0) {
        actions.push({ type: 'delay', durationSeconds: time / 1000 });
        vendor.timeMs = time;
        const s = time / 1000;
        const count = arr(e.actions).length;
        // Named by the objects the actions act on, when they name any.
        const names = [
          ...new Set(
            arr(e.actions)
              .filter(isObj)
              .map((x) => ts.objectsByNative.get(lastSeg(targetOf(x) ?? '')))
              .filter((o): o is Json => !!o)
              .map((o) => String(o.name ?? ts.nativeOf.get(o) ?? o.id)),
          ),
        ];
        const where = names.length ? `for ${names.map((n) => `"${n}"`).join(', ')}` : 'on this slide';
        ctx.add(
          'lossy',
          `${tpath}/actions/0`,
          `Storyline runs ${count === 1 ? 'an action' : `${count} actions`} ${where} when the timeline reaches ${s} s. It was imported as a ${s} s wait after the timeline starts: it runs at the same moment in normal play and waits while the timeline is paused, but if the timeline is moved with the seekbar or a trigger, it can run at a different moment.`,
          'interactions',
        );
      }
      if (kind === 'onpress') {
        ctx.add(
          'lossy',
          tpath,
          'Storyline runs this trigger when the learner presses the object (onpress); ZOZ has no press event, so it is imported as a click, which runs when the learner releases it.',
          'interactions',
        );
      }
      const list = arr(e.actions).filter(isObj);
      const fold = resetFold(list);
      const kept: Json[] = [];
      list.forEach((a, k) => {
        if (fold && (k === fold.reset || k === fold.jump)) return;
        if (owner && isBookkeeping(ctx, owned, a, false)) kept.push(a);
        else actions.push(convertAction(ctx, owned, a, `${tpath}/actions/${actions.length}`, 0));
      });
      if (kept.length) builtIn().push({ kind: e.kind, actions: kept });
      if (fold) {
        // The reset and its jump become one retry at the end; the adjustments between them stay before it.
        const action: Json = { type: 'retryQuiz', quizId: '' };
        const target = targetOf(list[fold.jump]!) ?? '';
        const slideId = ctx.slidesByNative.get(lastSeg(target))?.id;
        ctx.quizActions.push({
          action,
          quizNative: fold.quiz,
          path: `${tpath}/actions/${actions.length}`,
          jump: { target, ...(slideId ? { slideId } : {}) },
        });
        actions.push(action);
      }
      if (!actions.length) return;
      triggers.push({ id, event, actions, sourceRef: ref, vendorExtensions: { storyline: vendor } });
    });
}

export function collectObjectEvents(
  ctx: Ctx,
  ts: TriggerScope,
  list: unknown,
  key: string,
  triggers: Json[],
  unmappedEvents: Json[],
  path: string,
): void {
  for (const o of arr(list).filter(isObj)) {
    const native = idOf(o.id) ?? idOf(o.referenceName);
    const obj = native ? ts.objectsByNative.get(native) : undefined;
    if (!obj || !native) continue;
    convertEvents(ctx, ts, o.events, `${key}_${native}`, obj.id, triggers, unmappedEvents, path);
    if (Array.isArray(o.objects))
      collectObjectEvents(ctx, ts, o.objects, `${key}_${native}`, triggers, unmappedEvents, path);
  }
}

/** A resetquiz of "_player.<quiz>" that its list's closing jump can join, with only neutral adjustments between. */
function resetFold(list: Json[]): { reset: number; jump: number; quiz: string } | undefined {
  const reset = list.findIndex((a) => String(a.kind ?? '').toLowerCase() === 'resetquiz');
  if (reset < 0) return undefined;
  const segs = (targetOf(list[reset]!) ?? '').split('.');
  if (segs[0] !== '_player' || segs.length !== 2 || !segs[1]) return undefined;
  const quiz = segs[1];
  const jump = list.length - 1;
  const last = list[jump]!;
  const w = String(last.window ?? '');
  if (jump <= reset || String(last.kind ?? '').toLowerCase() !== 'gotoplay' || (w !== '' && w !== '_current'))
    return undefined;
  for (const a of list.slice(reset + 1, jump)) {
    if (String(a.kind ?? '').toLowerCase() !== 'adjustvar') return undefined;
    const text = JSON.stringify(a);
    const value = isObj(a.value) && a.value.type === 'var' ? String(a.value.value ?? '') : '';
    if (text.includes(`_player.${quiz}.`) || value.startsWith('_player.')) return undefined;
  }
  return { reset, jump, quiz };
}
