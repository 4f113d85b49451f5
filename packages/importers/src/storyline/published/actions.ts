// Trigger actions of the player's action table.
import { checkLink } from '../../support/links.js';
import { findPlayerInternals } from '../../support/scripts.js';
import { Ctx, DATA_JS } from './context.js';
import { STATE_GROUPS, type TriggerScope, objectLocal, objectNamed, stateNamed, testedState } from './trigger-scope.js';
import { type Json, arr, idOf, isObj, lastSeg, numOf, str, targetOf } from './values.js';
import { convertCondition } from './conditions.js';

const COMPLETION: Record<string, string> = {
  completed: 'completed',
  complete: 'completed',
  passed: 'passed',
  pass: 'passed',
  failed: 'failed',
  fail: 'failed',
  incomplete: 'incomplete',
};

export function convertAction(ctx: Ctx, ts: TriggerScope, a: Json, path: string, depth: number): Json {
  const kind = String(a.kind ?? '').toLowerCase();
  const unmapped = (message: string): Json => {
    ctx.add('unmapped', path, message, 'interactions');
    return { type: 'unmapped', nativeKind: kind || 'unknown', description: message };
  };
  const target = targetOf(a);
  switch (kind) {
    case 'gotoplay':
    case 'gotoslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      if (slide) return { type: 'goToSlide', slideId: slide.id };
      const message = `Storyline action "${kind}" target "${target ?? ''}" did not resolve to an imported slide.`;
      const prompt =
        String(a.window ?? '') === 'MessageWnd' && target
          ? ctx.messagePrompts.get(target.replace(/^_player\./, ''))
          : undefined;
      const action = unmapped(message);
      if (prompt) ctx.promptJumps.push({ action, path, message, prompt });
      return action;
    }
    case 'trigger_next_slide':
      return { type: 'nextSlide' };
    case 'trigger_prev_slide':
    case 'history_prev':
      return { type: 'previousSlide' };
    case 'close_player':
      return { type: 'exitCourse' };
    case 'show':
    case 'show_slidelayer':
    case 'hide':
    case 'hide_slidelayer': {
      const show = kind.startsWith('show');
      const seg = target ? lastSeg(target) : undefined;
      const layer = seg ? ts.layersByNative.get(seg) : undefined;
      if (layer) return { type: show ? 'showLayer' : 'hideLayer', layerId: layer.id };
      const obj = seg ? ts.objectsByNative.get(seg) : undefined;
      if (obj) return { type: show ? 'showObject' : 'hideObject', objectId: obj.id };
      if (!show && !seg && ts.layerId) return { type: 'hideLayer', layerId: ts.layerId };
      return unmapped(
        `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
      );
    }
    case 'adjustvar': {
      const written = str(isObj(a.variable) ? a.variable.value : a.variable);
      const name = written?.replace(/^_player\./, '');
      if (!name) return unmapped('Storyline adjustvar action has no target variable name.');
      const op = String(a.operator ?? 'set').toLowerCase();
      const local = objectLocal(ctx, ts, written!);
      if (local) {
        const value = isObj(a.value) ? a.value.value : a.value;
        const state =
          local.flag === 'state' && ['set', 'assign', '=', 'eq'].includes(op)
            ? stateNamed(local.obj, value)
            : undefined;
        if (local.obj && local.flag === 'state') {
          if (typeof value === 'string' && ['set', 'assign', '=', 'eq'].includes(op))
            ts.facts?.set(local.obj.id, value);
          else ts.facts?.delete(local.obj.id);
        }
        if (local.obj && state) return { type: 'setState', objectId: local.obj.id, state };
        return unmapped(
          `Storyline adjustvar writes the ${local.what} of ${local.words} ("${written}"), an object-local value the published player uses to pick the object's look; ZOZ has no equivalent write, so it is kept as source data and no course variable is created.`,
        );
      }
      const operator =
        (
          {
            add: 'add',
            '+': 'add',
            sub: 'subtract',
            subtract: 'subtract',
            '-': 'subtract',
            mul: 'multiply',
            mult: 'multiply',
            multiply: 'multiply',
            '*': 'multiply',
            div: 'divide',
            divide: 'divide',
            '/': 'divide',
            mod: 'modulo',
            modulo: 'modulo',
            '%': 'modulo',
            toggle: 'toggle',
            not: 'toggle',
          } as Record<string, string>
        )[op] ?? 'assign';
      const rawValue = isObj(a.value) ? a.value.value : a.value;
      let v = ctx.variableByName(name);
      if (!v) {
        const type =
          operator === 'toggle'
            ? 'boolean'
            : operator !== 'assign' || typeof rawValue === 'number'
              ? 'number'
              : typeof rawValue === 'boolean'
                ? 'boolean'
                : 'text';
        const claimed = ctx.claim(name, 'variable', DATA_JS, name);
        v = {
          id: claimed.id,
          name,
          type,
          kind: 'user',
          defaultValue: type === 'number' ? 0 : type === 'boolean' ? false : '',
          sourceRef: claimed.ref,
        };
        ctx.implicitVariables.push(v);
      }
      if (operator === 'toggle' && v.type !== 'boolean')
        return unmapped(`Storyline adjustvar toggle targets non-boolean variable "${name}" (${v.type}).`);
      if (!['assign', 'toggle'].includes(operator) && v.type !== 'number')
        return unmapped(`Storyline adjustvar operator "${op}" targets non-number variable "${name}" (${v.type}).`);
      const action: Json = { type: 'setVariable', variableId: v.id, operator };
      if (operator !== 'toggle') {
        const localValue =
          typeof rawValue === 'string' && isObj(a.value) && a.value.type === 'var'
            ? objectLocal(ctx, ts, rawValue)
            : undefined;
        const other =
          !localValue && typeof rawValue === 'string' && isObj(a.value) && a.value.type === 'var'
            ? (ctx.quizProperty(rawValue) ?? ctx.variableByName(rawValue.replace(/^_player\./, '')))
            : undefined;
        if (localValue?.obj && localValue.flag === 'state' && v.type === 'text')
          action.value = { objectStateOf: localValue.obj.id };
        else if (localValue) {
          ctx.add(
            'lossy',
            path,
            `Storyline adjustvar reads the ${localValue.what} of ${localValue.words}, an object-local value with no ZOZ operand; the variable is set to a fixed value.`,
            'interactions',
          );
          action.value = { literal: v.type === 'boolean' ? false : v.type === 'number' ? 0 : '' };
        } else if (other && other.type === v.type) action.value = { variableId: other.id };
        else {
          const literal =
            v.type === 'boolean'
              ? rawValue === true ||
                rawValue === 'true' ||
                rawValue === '1' ||
                (typeof rawValue === 'number' && rawValue !== 0)
              : v.type === 'number'
                ? (numOf(rawValue) ?? 0)
                : String(rawValue ?? '');
          action.value = { literal };
        }
      }
      return action;
    }
    case 'openurl':
    case 'gotourl': {
      const url = str(a.url) ?? target ?? '';
      if (!url.trim()) return unmapped(`Storyline "${kind}" action had an empty URL.`);
      const check = checkLink(url);
      if (!check.ok) return unmapped(`Storyline "${kind}" action was not imported. ${check.message}`);
      const w = String(a.window ?? '').toLowerCase();
      return {
        type: 'openUrl',
        url: check.url,
        ...(w === '_blank' || w === 'new'
          ? { target: 'newWindow' }
          : w === '_self' || w === 'current' || w === 'same'
            ? { target: 'sameWindow' }
            : {}),
      };
    }
    case 'gotoscene': {
      const section = target ? ctx.sectionsByNative.get(lastSeg(target)) : undefined;
      return section
        ? { type: 'goToSection', sectionId: section.id }
        : unmapped(`Storyline action "${kind}" target "${target ?? ''}" did not resolve to an imported section.`);
    }
    case 'setobjstate': {
      const { obj, native } = objectNamed(ts, target);
      const state = str(isObj(a.stateRef) ? a.stateRef.value : a.stateRef) ?? str(a.state) ?? '';
      const found = ((obj?.states as Json[] | undefined) ?? []).find((x) => x.name === state);
      if (obj) ts.facts?.delete(obj.id);
      if (obj && found) return { type: 'setState', objectId: obj.id, state: found.name };
      return unmapped(
        `Storyline setobjstate sets "${native ?? target ?? ''}" to state "${state}", which the object does not have; no state was set or added.`,
      );
    }
    case 'set_enabled': {
      const { obj } = target === '_this' || !target ? objectNamed(ts, undefined) : objectNamed(ts, target);
      const on = a.enable ?? a.enabled;
      if (!obj)
        return unmapped(
          `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
        );
      return { type: on === false || on === 'false' ? 'disableObject' : 'enableObject', objectId: obj.id };
    }
    case 'media_play':
    case 'media_toggle':
    case 'media_pause':
    case 'media_stop': {
      const { obj } = objectNamed(ts, target);
      if (!obj || !['video', 'audio'].includes(obj.type))
        return unmapped(
          `Storyline action "${kind}" target "${target ?? ''}" did not resolve to a layer or object on slide "${ts.slideNative}".`,
        );
      return {
        type: kind === 'media_pause' ? 'pauseMedia' : kind === 'media_stop' ? 'stopMedia' : 'playMedia',
        objectId: obj.id,
      };
    }
    case 'media_seek': {
      const ms = numOf(a.seekTime ?? a.time ?? a.position);
      const seconds = numOf(a.timeSeconds) ?? (ms !== undefined ? ms / 1000 : undefined);
      if (seconds === undefined || seconds < 0)
        return unmapped('Storyline media_seek action had no numeric seek time and was emitted as unmapped.');
      return { type: 'seekTimeline', timeSeconds: seconds, ...(ts.layerId ? { layerId: ts.layerId } : {}) };
    }
    case 'exe_actiongroup': {
      const id = idOf(a.id) ?? target ?? idOf(a.actionGroup) ?? '';
      const segs = id.split('.');
      const group = segs[segs.length - 1] ?? '';
      if (segs[0] === '_player' && group === 'EvaluateQuiz' && segs.length === 3) {
        const action: Json = { type: 'submitQuiz', quizId: '' };
        ctx.quizActions.push({ action, quizNative: segs[1]!, path });
        return action;
      }
      const own =
        ts.groups?.get(segs.filter((x) => x !== '_this' && x !== '_parent').join('.')) ?? ts.groups?.get(group);
      if (own) {
        ts.facts?.clear();
        return { type: 'runActionGroup', actionGroupId: own.id };
      }
      if (id === '_player._setstates' || group === 'ActGrpClearStateVars') {
        const routine =
          group === 'ActGrpClearStateVars'
            ? 'state flag reset (ActGrpClearStateVars)'
            : 'built-in state routine (_player._setstates)';
        const scopeRef =
          group === 'ActGrpClearStateVars'
            ? segs.slice(0, -1).join('.')
            : (str(isObj(a.scopeRef) ? a.scopeRef.value : a.scopeRef) ?? '');
        const { obj, native, none } =
          !scopeRef || scopeRef === '_this'
            ? objectNamed(ts, undefined)
            : scopeRef.split('.').includes('_children')
              ? ({ none: true } as ReturnType<typeof objectNamed>)
              : objectNamed(ts, scopeRef);
        if (!obj || none)
          return unmapped(
            `Storyline ${routine} with scope "${scopeRef || '_this'}" did not resolve to one object on slide "${ts.slideNative}"; no state was set.`,
          );
        const label = native ?? ts.nativeOf.get(obj) ?? obj.id;
        const fact = ts.facts?.get(obj.id);
        if (!fact)
          return unmapped(
            `Storyline ${routine} on "${label}" re-derives its state from flags at run time and this list does not state which; no state was set (Pelmar's built-in hover, down and visited states still apply).`,
          );
        const found = stateNamed(obj, fact);
        if (!found)
          return unmapped(
            `Storyline ${routine} on "${label}" names state "${fact}", which the object does not have; no state was set.`,
          );
        return { type: 'setState', objectId: obj.id, state: found };
      }
      const state = STATE_GROUPS[group];
      if (state !== undefined) {
        const { obj, native } =
          id.startsWith('_children.') || segs.length < 2
            ? objectNamed(ts, undefined)
            : objectNamed(ts, segs.slice(0, -1).join('.'));
        if (!obj) return unmapped(`Storyline exe_actiongroup target "${id}" did not resolve to an action group.`);
        const states = (obj.states as Json[] | undefined) ?? [];
        const found = states.find((x) => String(x.name).toLowerCase() === state.toLowerCase());
        if (found) return { type: 'setState', objectId: obj.id, state: found.name };
        if (state !== '_default')
          return unmapped(
            `Storyline built-in state group "${group}" sets "${native ?? obj.sourceRef?.id ?? ''}" to "${state}", which the object does not have; no state was set or added.`,
          );
        obj.states = [...states, { name: '_default', builtIn: 'normal', isDefault: true }];
        return { type: 'setState', objectId: obj.id, state: '_default' };
      }
      if (group === '_show' && segs.length >= 2) {
        const { obj } = objectNamed(ts, segs.slice(0, -1).join('.'));
        if (obj) return { type: 'showObject', objectId: obj.id };
      }
      return unmapped(`Storyline exe_actiongroup target "${id}" did not resolve to an action group.`);
    }
    case 'lightbox':
    case 'lightboxslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      if (!slide || slide.id === ts.slideId)
        return unmapped(`Storyline "${kind}" target "${target ?? ''}" did not resolve to a distinct imported slide.`);
      return { type: 'lightboxSlide', slideId: slide.id };
    }
    case 'complete_course':
    case 'completecourse':
    case 'set_complete': {
      const status = COMPLETION[String(a.status ?? '').toLowerCase()];
      return { type: 'completeCourse', ...(status ? { status } : {}) };
    }
    case 'print_slide':
    case 'printslide':
    case 'exe_actionprintslide': {
      const slide = target ? ctx.slidesByNative.get(lastSeg(target)) : undefined;
      return { type: 'printSlide', ...(slide ? { slideId: slide.id } : {}) };
    }
    case 'nextviewedslide': {
      const reference = target ?? str(a.quiz) ?? '';
      const segs = reference.split('.');
      const quizNative = segs[0] === '_player' ? (segs[1] ?? '') : (segs[segs.length - 1] ?? '');
      const action: Json = { type: 'reviewQuiz', quizId: '' };
      ctx.quizActions.push({ action, quizNative, path, review: { slideId: ts.slideId, kind, reference } });
      return action;
    }
    case 'resetquiz':
      return unmapped(
        `Storyline "${kind}" resets the quiz without moving, and this action list does not end with a jump to the quiz's first question, so it has no ZOZ equivalent (ZOZ retryQuiz resets and enters the first question).`,
      );
    case 'eval_interaction':
    case 'trigger_submit_slide':
    case 'submit_interaction':
      return { type: 'submitQuestion' };
    case 'exe_javascript':
    case 'execute_javascript':
    case 'executejavascript':
    case 'javascript': {
      const ref = str(a.id) ?? str(a.script) ?? target;
      const code = (ref ? ctx.scripts.get(ref) : undefined) ?? str(a.code) ?? str(a.js);
      if (!code) return unmapped(`Storyline action "${kind}" names no script body in the package.`);
      const names = findPlayerInternals(code);
      if (names.length)
        ctx.add(
          'unverified',
          path,
          `script-uses-player-internals: JavaScript trigger uses player internals (${names.join(', ')}): may not work.`,
          'interactions',
        );
      return { type: 'executeJavaScript', code };
    }
    case 'if_action': {
      if (depth >= 16) return unmapped('Storyline if_action nests deeper than 16 levels and was not imported.');
      const condition = convertCondition(ctx, a.condition, ts, path);
      if (!condition) return unmapped('Storyline if_action had no valid condition or thenActions.');
      // Each branch starts from the facts so far; the then-branch also knows the state its condition tests.
      const thenScope: TriggerScope = { ...ts, facts: new Map(ts.facts ?? []) };
      const elseScope: TriggerScope = { ...ts, facts: new Map(ts.facts ?? []) };
      const tested = testedState(condition);
      if (tested) thenScope.facts!.set(tested.objectId, tested.state);
      const thenActions = arr(a.thenActions)
        .filter(isObj)
        .map((x, i) => convertAction(ctx, thenScope, x, `${path}/then/${i}`, depth + 1));
      const elseActions = arr(a.elseActions)
        .filter(isObj)
        .map((x, i) => convertAction(ctx, elseScope, x, `${path}/else/${i}`, depth + 1));
      if (ts.facts) {
        ts.facts.clear();
        for (const [k, v] of thenScope.facts!) if (elseScope.facts!.get(k) === v) ts.facts.set(k, v);
      }
      return { type: 'if', condition, then: thenActions, ...(elseActions.length ? { else: elseActions } : {}) };
    }
    default:
      return unmapped(`Storyline action kind "${kind}" has no ZOZ equivalent and was emitted as ActionUnmapped.`);
  }
}
