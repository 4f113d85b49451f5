// Slides, blocks and objects: bounds, placement, drag-and-drop and simulations.
import { ALLOWED_MEMBERS, type CheckState, type Json, type ObjectInfo, TYPED_MEMBERS, has, isObj, list } from './state';
import { layerCheck, place, objectRef } from './references';

export function checkSlidesBlocksObjects(cs: CheckState) {
  const d = cs.doc;
  const canvas = d.canvas ?? {};
  list(d.slides).forEach((slide, i) => {
    const p = `/slides/${i}`;
    if (slide.layout === 'blocks' && canvas.layout === 'fixed') {
      cs.report(`${p}/layout`, 'block slides require canvas.layout "responsive" or "flow"');
    }
    if (
      slide.layout === 'fixed' &&
      (canvas.width === undefined || canvas.height === undefined) &&
      slide.canvas === undefined
    ) {
      cs.report(`${p}/layout`, 'fixed slides need a canvas size (course canvas or slide canvas)');
    }
    if (slide.canvas !== undefined && slide.layout === 'blocks')
      cs.report(`${p}/canvas`, 'slide canvas applies only to fixed slides');
    cs.exists(cs.layouts, 'layout', slide.layoutId, `${p}/layoutId`);
    place(cs, slide.questionId, slide.id, `${p}/questionId`);
    if (typeof slide.poolId === 'string') {
      const pool = cs.pools.get(slide.poolId);
      if (!pool) cs.report(`${p}/poolId`, `question pool "${slide.poolId}" does not exist`);
      else if (typeof slide.drawCount === 'number' && slide.drawCount > list(pool.value.questionIds).length) {
        cs.report(
          `${p}/drawCount`,
          `drawCount ${slide.drawCount} exceeds the pool's ${list(pool.value.questionIds).length} questions`,
        );
      }
    }
    if (isObj(slide.results)) {
      cs.exists(cs.quizzes, 'quiz', slide.results.quizId, `${p}/results/quizId`);
      layerCheck(cs, slide.results.passLayerId, slide.id, `${p}/results/passLayerId`);
      layerCheck(cs, slide.results.failLayerId, slide.id, `${p}/results/failLayerId`);
    }
  });
  for (const b of cs.blockOrder) {
    place(cs, b.block.questionId, b.owner, `${b.path}/questionId`);
    cs.exists(cs.slides, 'slide', b.block.link?.slideId, `${b.path}/link/slideId`);
  }
  for (const info of cs.objectOrder) checkObject(cs, info);
}

export function checkObject(cs: CheckState, { obj, path, owner, needsBounds }: ObjectInfo) {
  if (isObj(obj.table)) {
    const rows = list(obj.table.rows);
    const width = list(rows[0]?.cells).length;
    rows.forEach((row, r) => {
      if (list(row.cells).length !== width)
        cs.report(`${path}/table/rows/${r}/cells`, 'table rows must have the same number of cells');
    });
  }
  // Objects are many: their pointers are built only for what is reported.
  const styleId = obj.styleId;
  if (typeof styleId === 'string') cs.exists(cs.objectStyles, 'object style', styleId, `${path}/styleId`);
  const linkSlideId = obj.link?.slideId;
  if (typeof linkSlideId === 'string') cs.exists(cs.slides, 'slide', linkSlideId, `${path}/link/slideId`);
  if (needsBounds && obj.bounds === undefined) cs.report(path, `object "${obj.id}" on a fixed layout needs bounds`);
  const allowed = ALLOWED_MEMBERS[obj.type as string] ?? [];
  for (const member of TYPED_MEMBERS) {
    if (has(obj, member) && !allowed.includes(member))
      cs.report(`${path}/${member}`, `"${member}" is not valid on a ${obj.type} object`);
  }
  const states = list(obj.states);
  let names: Set<string> | undefined;
  if (states.length > 0) {
    const seen = (names = new Set<string>());
    states.forEach((s, j) => {
      if (seen.has(s.name)) cs.report(`${path}/states/${j}/name`, `duplicate state name "${s.name}"`);
      seen.add(s.name);
    });
    if (states.filter((s) => s.isDefault === true).length > 1)
      cs.report(`${path}/states`, 'more than one state is marked isDefault');
  }
  if (obj.initialState !== undefined && !names?.has(obj.initialState)) {
    cs.report(`${path}/initialState`, `initialState "${obj.initialState}" is not one of the object's states`);
  }
  list(obj.breakpointOverrides).forEach((o, j) =>
    cs.exists(cs.breakpoints, 'breakpoint', o.breakpointId, `${path}/breakpointOverrides/${j}/breakpointId`),
  );
  if (obj.web?.openInNewWindow === true && obj.web.interaction !== undefined) {
    cs.report(`${path}/web/openInNewWindow`, 'embedded outside interaction cannot set openInNewWindow to true');
  }
  const input = obj.input;
  if (isObj(input)) {
    const variable = cs.variables.get(input.variableId)?.value;
    if (variable) {
      let need: string | undefined;
      if (obj.type === 'slider' || obj.type === 'dial') need = 'number';
      else if (obj.type === 'textEntry') need = input.numeric === true ? 'number' : 'text';
      if (need && variable.type !== need) {
        cs.report(
          `${path}/input/variableId`,
          `${obj.type} needs a ${need} variable, "${variable.id}" is ${variable.type}`,
        );
      }
      if (obj.type === 'checkbox' && input.checkedValue === undefined && variable.type !== 'boolean') {
        cs.report(`${path}/input/variableId`, 'checkbox without checkedValue needs a boolean variable');
      }
    }
    if (typeof input.min === 'number' && typeof input.max === 'number' && input.min > input.max) {
      cs.report(`${path}/input`, 'input.min is greater than input.max');
    }
  }
  if (isObj(obj.dragDrop)) checkDragDrop(cs, obj.dragDrop, `${path}/dragDrop`, owner);
  if (isObj(obj.simulation)) checkSimulation(cs, obj.simulation, `${path}/simulation`, owner);
}

export function checkDragDrop(cs: CheckState, dd: Json, path: string, owner: string) {
  const slide = cs.slides.get(owner)?.value;
  const question =
    slide && typeof slide.questionId === 'string' ? cs.questions.get(slide.questionId)?.value : undefined;
  const idsOf = (type: string, key: string): Set<string> | undefined =>
    question?.type === type ? new Set(list(question[key]).map((c) => c.id)) : undefined;
  const blanks =
    question?.type === 'word_bank'
      ? new Set(
          list(question.segments)
            .filter((s) => typeof s.blankId === 'string')
            .map((s) => s.blankId),
        )
      : undefined;
  if (dd.acceptObjectIds !== undefined) {
    if (dd.dropTarget !== true)
      cs.report(`${path}/acceptObjectIds`, 'acceptObjectIds requires dragDrop.dropTarget to be true');
    list(dd.acceptObjectIds).forEach((id, i) => objectRef(cs, id, owner, `${path}/acceptObjectIds/${i}`));
  }
  const hooks: [string, 'draggable' | 'dropTarget', Set<string> | undefined, string][] = [
    [
      'draggableId',
      'draggable',
      idsOf('drag_and_drop', 'draggables'),
      'draggable "{id}" is not defined in the slide\'s drag_and_drop question',
    ],
    [
      'dropTargetId',
      'dropTarget',
      idsOf('drag_and_drop', 'dropTargets'),
      'drop target "{id}" is not defined in the slide\'s drag_and_drop question',
    ],
    [
      'tokenId',
      'draggable',
      idsOf('word_bank', 'tokens'),
      'token "{id}" is not defined in the slide\'s word_bank question',
    ],
    [
      'sequenceItemId',
      'draggable',
      idsOf('sequence', 'items'),
      'item "{id}" is not defined in the slide\'s sequence question',
    ],
    ['blankId', 'dropTarget', blanks, 'blank "{id}" is not defined in the slide\'s word_bank question'],
  ];
  for (const [field, flag, ids, message] of hooks) {
    const id = dd[field];
    if (id === undefined) continue;
    const p = `${path}/${field}`;
    if (dd[flag] !== true) cs.report(p, `${field} requires dragDrop.${flag} to be true`);
    if (!ids || !ids.has(id)) cs.report(p, message.replace('{id}', String(id)));
  }
}

export function checkSimulation(cs: CheckState, sim: Json, path: string, owner: string) {
  if (sim.acceptedValues !== undefined && sim.role !== 'inputField') {
    cs.report(`${path}/acceptedValues`, 'acceptedValues requires simulation.role to be "inputField"');
  }
  if (sim.demoText !== undefined && sim.role !== 'inputField') {
    cs.report(`${path}/demoText`, 'demoText requires simulation.role to be "inputField"');
  }
  if (sim.highlightObjectId === undefined) return;
  const p = `${path}/highlightObjectId`;
  if (sim.role !== 'clickBox' && sim.role !== 'inputField') {
    cs.report(p, 'highlightObjectId requires simulation.role to be "clickBox" or "inputField"');
    return;
  }
  if (objectRef(cs, sim.highlightObjectId, owner, p)) {
    const role = cs.object(sim.highlightObjectId)?.obj.simulation?.role;
    if (role !== undefined && role !== 'highlightBox') {
      cs.report(p, `object "${sim.highlightObjectId}" has simulation.role "${role}", not "highlightBox"`);
    }
  }
}
