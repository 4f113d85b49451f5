// Triggers, actions, conditions and action groups: targets, operands and where each may run.
import { type CheckState, type Json, type TriggerInfo, has, isObj, list } from './state';
import { layerCheck, objectRef, crossRef, realSlide } from './references';

export function checkTrigger(cs: CheckState, { trigger, path, owner, onLayer }: TriggerInfo) {
  const ev = trigger.event;
  if (isObj(ev)) {
    const ep = `${path}/event`;
    objectRef(cs, ev.objectId, owner, `${ep}/objectId`);
    if (ev.blockId !== undefined) blockClick(cs, ev.blockId, owner, `${ep}/blockId`);
    cs.exists(cs.questions, 'question', ev.questionId, `${ep}/questionId`);
    objectRef(cs, ev.targetObjectId, owner, `${ep}/targetObjectId`);
    if (typeof ev.cuePointId === 'string' && cs.cuePoint(ev.cuePointId)?.slideId !== owner) {
      cs.report(`${ep}/cuePointId`, `cue point "${ev.cuePointId}" is not on slide "${owner}"`);
    }
    const target = typeof ev.objectId === 'string' ? cs.object(ev.objectId) : undefined;
    if (ev.type === 'mediaBookmark') {
      if (target && target.obj.type !== 'video') cs.report(`${ep}/objectId`, 'mediaBookmark needs a video object');
      const bookmark = cs.bookmark(ev.bookmarkId);
      if (!bookmark || bookmark.objectId !== ev.objectId || !target || target.owner !== owner) {
        cs.report(`${ep}/bookmarkId`, 'bookmark must belong to the referenced video on the owning slide');
      }
    }
    if (ev.type === 'stateChanged' && target && !list(target.obj.states).some((s) => s.name === ev.state)) {
      cs.report(`${ep}/state`, `object "${ev.objectId}" has no state "${ev.state}"`);
    }
    if (ev.type === 'valueChanged' && target && target.obj.input === undefined) {
      cs.report(`${ep}/objectId`, 'valueChanged needs an input object');
    }
  }
  list(trigger.actions).forEach((a, i) => checkAction(cs, a, `${path}/actions/${i}`, owner, onLayer));
}

export function blockClick(cs: CheckState, id: string, owner: string, path: string) {
  const b = cs.block(id);
  if (!b) {
    cs.report(path, `block "${id}" does not exist (hint: choose a button or image block id on slide "${owner}")`);
  } else if (b.owner !== owner) {
    cs.report(
      path,
      `block "${id}" is on slide "${b.owner}", not "${owner}" (hint: add the trigger to slide "${b.owner}")`,
    );
  } else if (b.block.type !== 'button' && b.block.type !== 'image') {
    cs.report(
      path,
      `block "${id}" is a ${b.block.type} block; only button and image blocks fire click triggers ` +
        '(hint: choose a button or image block)',
    );
  }
}

export function checkAction(cs: CheckState, a: Json, path: string, owner: string | undefined, onLayer: boolean) {
  if (!isObj(a)) return;
  const slideOwner = realSlide(cs, owner);
  switch (a.type) {
    case 'goToSlide':
    case 'printSlide':
      cs.exists(cs.slides, 'slide', a.slideId, `${path}/slideId`);
      break;
    case 'showLayer':
    case 'hideLayer': {
      if (a.slideId !== undefined && !cs.slides.has(a.slideId)) {
        cs.report(`${path}/slideId`, `slide "${a.slideId}" does not exist (hint: choose an existing slide id)`);
        break;
      }
      const expected = a.slideId ?? slideOwner;
      if (a.layerId !== undefined) layerCheck(cs, a.layerId, expected, `${path}/layerId`);
      else if (a.type === 'hideLayer') {
        if (a.slideId !== undefined && a.slideId !== owner) {
          cs.report(
            `${path}/slideId`,
            'hideLayer on another slide requires layerId (hint: specify layerId on the target slide)',
          );
        } else if (!onLayer) {
          cs.report(path, 'hideLayer without layerId must be owned by a layer trigger');
        }
      }
      break;
    }
    case 'showObject':
    case 'hideObject':
    case 'enableObject':
    case 'disableObject':
      crossRef(cs, a, 'objectId', path, owner);
      break;
    case 'playMedia':
    case 'pauseMedia':
    case 'stopMedia': {
      const o = crossRef(cs, a, 'objectId', path, owner);
      if (o && o.type !== 'video' && o.type !== 'audio')
        cs.report(`${path}/objectId`, `${a.type} needs a video or audio object`);
      break;
    }
    case 'setState': {
      const o = crossRef(cs, a, 'objectId', path, owner);
      if (o && !list(o.states).some((s) => s.name === a.state))
        cs.report(`${path}/state`, `object "${a.objectId}" has no state "${a.state}"`);
      break;
    }
    case 'cycleState': {
      const o = crossRef(cs, a, 'objectId', path, owner);
      if (o && list(o.states).length < 2)
        cs.report(`${path}/objectId`, 'cycleState needs an object with at least two states');
      break;
    }
    case 'emphasize': {
      const o = crossRef(cs, a, 'objectId', path, owner);
      if (o && !list(o.animations?.emphasis).some((e) => e.id === a.emphasisId)) {
        cs.report(`${path}/emphasisId`, `object "${a.objectId}" has no emphasis "${a.emphasisId}"`);
      }
      break;
    }
    case 'moveAlongPath': {
      const o = crossRef(cs, a, 'objectId', path, owner);
      if (o && !list(o.animations?.motionPaths).some((m) => m.id === a.motionPathId)) {
        cs.report(`${path}/motionPathId`, `object "${a.objectId}" has no motion path "${a.motionPathId}"`);
      }
      break;
    }
    case 'setVariable':
      checkSetVariable(cs, a, path, owner);
      break;
    case 'submitQuestion':
      cs.exists(cs.questions, 'question', a.questionId, `${path}/questionId`);
      break;
    case 'submitQuiz':
    case 'reviewQuiz':
    case 'retryQuiz':
      cs.exists(cs.quizzes, 'quiz', a.quizId, `${path}/quizId`);
      break;
    case 'if':
      checkCondition(cs, a.condition, `${path}/condition`, owner);
      list(a.then).forEach((x, i) => checkAction(cs, x, `${path}/then/${i}`, owner, onLayer));
      list(a.else).forEach((x, i) => checkAction(cs, x, `${path}/else/${i}`, owner, onLayer));
      break;
    case 'unmapped':
      cs.unmappedActions.push(path);
      break;
    case 'goToSection':
      cs.exists(cs.sections, 'section', a.sectionId, `${path}/sectionId`);
      break;
    case 'showMediaOverlay': {
      cs.exists(cs.slides, 'slide', a.slideId, `${path}/slideId`);
      objectRef(cs, a.objectId, owner, `${path}/objectId`);
      const o = cs.object(a.objectId);
      if (o) {
        if (o.obj.type !== 'video') cs.report(`${path}/objectId`, 'a media overlay requires a video object');
        if (o.owner === a.slideId) cs.report(`${path}/slideId`, 'a video cannot overlay its owning slide over itself');
      }
      break;
    }
    case 'lightboxSlide':
      cs.exists(cs.slides, 'slide', a.slideId, `${path}/slideId`);
      if (a.slideId === owner) cs.report(`${path}/slideId`, 'a slide cannot lightbox itself');
      break;
    case 'pauseTimeline':
    case 'resumeTimeline':
    case 'seekTimeline':
      layerCheck(cs, a.layerId, slideOwner, `${path}/layerId`);
      if (typeof a.cuePointId === 'string') {
        const cue = cs.cuePoint(a.cuePointId);
        if (!cue) cs.report(`${path}/cuePointId`, `cue point "${a.cuePointId}" does not exist`);
        else if (owner !== undefined && cue.slideId !== owner) {
          cs.report(`${path}/cuePointId`, `cue point "${a.cuePointId}" is not on slide "${owner}"`);
        }
      }
      break;
    case 'runActionGroup':
      cs.exists(cs.actionGroups, 'action group', a.actionGroupId, `${path}/actionGroupId`);
      break;
    default:
      break;
  }
}

export function checkSetVariable(cs: CheckState, a: Json, path: string, owner: string | undefined) {
  const valueType = isObj(a.value) ? operandType(cs, a.value, `${path}/value`, owner) : undefined;
  const v = cs.variables.get(a.variableId)?.value;
  if (!v) return;
  if (v.kind === 'quizProperty') cs.report(`${path}/variableId`, `quiz property "${v.id}" is read-only`);
  else if (['random', 'elapsedTime', 'questionResult'].includes(v.kind)) {
    cs.report(`${path}/variableId`, `computed property "${v.id}" is read-only`);
  }
  if (a.operator === 'toggle' && v.type !== 'boolean') cs.report(`${path}/operator`, 'toggle needs a boolean variable');
  if (['add', 'subtract', 'multiply', 'divide', 'modulo'].includes(a.operator) && v.type !== 'number') {
    cs.report(`${path}/operator`, `${a.operator} needs a number variable`);
  }
  if (valueType !== undefined && valueType !== v.type) {
    cs.report(`${path}/value`, `cannot assign ${valueType} to ${v.type} variable "${v.id}"`);
  }
}

export function operandType(cs: CheckState, op: Json, path: string, owner: string | undefined): string | undefined {
  if (has(op, 'literal')) {
    const t = typeof op.literal;
    return t === 'string' ? 'text' : t === 'number' ? 'number' : t === 'boolean' ? 'boolean' : undefined;
  }
  if (has(op, 'variableId')) return cs.variables.get(op.variableId)?.value.type;
  if (has(op, 'objectStateOf')) {
    crossRef(cs, op, 'objectStateOf', path, owner);
    return 'text';
  }
  return undefined;
}

export function checkCondition(cs: CheckState, c: Json, path: string, owner: string | undefined): void {
  if (!isObj(c)) return;
  if (Array.isArray(c.all))
    return c.all.forEach((x: Json, i: number) => checkCondition(cs, x, `${path}/all/${i}`, owner));
  if (Array.isArray(c.any))
    return c.any.forEach((x: Json, i: number) => checkCondition(cs, x, `${path}/any/${i}`, owner));
  if (has(c, 'not')) return checkCondition(cs, c.not, `${path}/not`, owner);
  const left = isObj(c.left) ? operandType(cs, c.left, `${path}/left`, owner) : undefined;
  const right = isObj(c.right) ? operandType(cs, c.right, `${path}/right`, owner) : undefined;
  const known = [left, right].filter((t): t is string => t !== undefined);
  const op = c.operator;
  if (['gt', 'gte', 'lt', 'lte'].includes(op) && known.some((t) => t !== 'number')) {
    cs.report(path, `operator "${op}" needs numbers`);
  }
  if (['contains', 'notContains', 'isEmpty', 'isNotEmpty'].includes(op) && known.some((t) => t !== 'text')) {
    cs.report(path, `operator "${op}" needs text`);
  }
  if ((op === 'eq' || op === 'neq') && left !== undefined && right !== undefined && left !== right) {
    cs.report(path, `cannot compare ${left} with ${right}`);
  }
  if (c.caseSensitive !== undefined && left !== undefined && left !== 'text') {
    cs.report(`${path}/caseSensitive`, 'caseSensitive applies only to text comparisons');
  }
  if (isObj(c.left) && has(c.left, 'objectStateOf') && isObj(c.right) && has(c.right, 'literal')) {
    const o = cs.object(c.left.objectStateOf);
    if (o && !list(o.obj.states).some((s) => s.name === c.right.literal)) {
      cs.report(`${path}/right`, `object "${c.left.objectStateOf}" has no state "${c.right.literal}"`);
    }
  }
}

export function checkActionGroups(cs: CheckState) {
  const exposed = new Map<string, string>();
  list(cs.doc.actionGroups).forEach((g, i) => {
    const p = `/actionGroups/${i}`;
    if (typeof g.exposedAs === 'string') {
      const first = exposed.get(g.exposedAs);
      if (first !== undefined) {
        cs.report(`${p}/exposedAs`, `duplicate exposed action group name "${g.exposedAs}" (already used at ${first})`);
      } else exposed.set(g.exposedAs, `${p}/exposedAs`);
    }
    cs.exists(cs.slides, 'slide', g.slideId, `${p}/slideId`);
    const owner = realSlide(cs, g.slideId);
    list(g.actions).forEach((a, j) => checkAction(cs, a, `${p}/actions/${j}`, owner, false));
  });
}
