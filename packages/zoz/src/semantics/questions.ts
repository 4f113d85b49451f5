// Questions, pools and quizzes: choices, keys and what each refers to.
import { CHOICE_LISTS, type CheckState, type Json, isObj, list } from './state';
import { layerCheck } from './references';

export function checkQuestions(cs: CheckState) {
  list(cs.doc.questions).forEach((q, i) => checkQuestion(cs, q, `/questions/${i}`));
}

export function checkQuestion(cs: CheckState, q: Json, p: string) {
  const seen = new Set<string>();
  for (const key of CHOICE_LISTS) {
    list(q[key]).forEach((c, j) => {
      if (seen.has(c.id)) cs.report(`${p}/${key}/${j}/id`, `duplicate id "${c.id}" within question`);
      seen.add(c.id);
    });
  }
  const ids = (key: string) => new Set(list(q[key]).map((c) => c.id));
  const defined = (set: Set<string>, kind: string, id: unknown, path: string) => {
    if (typeof id === 'string' && !set.has(id)) cs.report(path, `${kind} "${id}" is not defined in this question`);
  };
  switch (q.type) {
    case 'multiple_choice':
      defined(ids('choices'), 'choice', q.correctChoiceId, `${p}/correctChoiceId`);
      break;
    case 'multiple_response': {
      const set = ids('choices');
      list(q.correctChoiceIds).forEach((id, j) => defined(set, 'choice', id, `${p}/correctChoiceIds/${j}`));
      break;
    }
    case 'matching': {
      const sources = ids('sources');
      const targets = ids('targets');
      const paired = new Set<string>();
      list(q.correctPairs).forEach((pair, j) => {
        const pp = `${p}/correctPairs/${j}`;
        defined(sources, 'source', pair.sourceId, `${pp}/sourceId`);
        defined(targets, 'target', pair.targetId, `${pp}/targetId`);
        if (paired.has(pair.sourceId)) cs.report(pp, `source "${pair.sourceId}" is paired more than once`);
        paired.add(pair.sourceId);
      });
      break;
    }
    case 'sequence':
      if (Array.isArray(q.correctOrder)) {
        const a = [...q.correctOrder].map(String).sort();
        const b = list(q.items)
          .map((c) => String(c.id))
          .sort();
        if (a.length !== b.length || a.some((x, k) => x !== b[k])) {
          cs.report(`${p}/correctOrder`, 'correctOrder must list every item exactly once');
        }
      }
      break;
    case 'hotspot': {
      const regionIds = new Set<string>();
      list(q.regions).forEach((r, j) => {
        const rp = `${p}/regions/${j}`;
        if (regionIds.has(r.id)) cs.report(`${rp}/id`, `duplicate region id "${r.id}"`);
        regionIds.add(r.id);
        const n = list(r.points).length;
        if (r.shape === 'polygon' && n < 3) cs.report(`${rp}/points`, 'polygon needs at least 3 points');
        if ((r.shape === 'rectangle' || r.shape === 'ellipse') && n !== 2) {
          cs.report(`${rp}/points`, `${r.shape} needs exactly 2 corner points`);
        }
      });
      list(q.correctRegionIds).forEach((id, j) => defined(regionIds, 'region', id, `${p}/correctRegionIds/${j}`));
      break;
    }
    case 'drag_and_drop': {
      const drags = ids('draggables');
      const drops = ids('dropTargets');
      list(q.correctPlacements).forEach((pl, j) => {
        defined(drags, 'draggable', pl.draggableId, `${p}/correctPlacements/${j}/draggableId`);
        defined(drops, 'drop target', pl.dropTargetId, `${p}/correctPlacements/${j}/dropTargetId`);
      });
      break;
    }
    case 'word_bank': {
      const blanks: string[] = [];
      list(q.segments).forEach((s, j) => {
        if (typeof s.blankId !== 'string') return;
        if (blanks.includes(s.blankId)) cs.report(`${p}/segments/${j}`, `blank "${s.blankId}" appears twice`);
        else blanks.push(s.blankId);
      });
      if (Array.isArray(q.correctTokens)) {
        const blankSet = new Set(blanks);
        const tokens = ids('tokens');
        const answered = new Set<string>();
        q.correctTokens.forEach((e: Json, j: number) => {
          defined(blankSet, 'blank', e.blankId, `${p}/correctTokens/${j}/blankId`);
          defined(tokens, 'token', e.tokenId, `${p}/correctTokens/${j}/tokenId`);
          answered.add(e.blankId);
        });
        for (const b of blanks)
          if (!answered.has(b)) cs.report(`${p}/correctTokens`, `blank "${b}" has no correct token`);
      }
      break;
    }
    case 'categorize': {
      const items = ids('items');
      const cats = ids('categories');
      const assigned = new Set<string>();
      list(q.correctAssignments).forEach((as, j) => {
        const ap = `${p}/correctAssignments/${j}`;
        defined(items, 'item', as.itemId, `${ap}/itemId`);
        defined(cats, 'category', as.categoryId, `${ap}/categoryId`);
        if (assigned.has(as.itemId)) cs.report(ap, `item "${as.itemId}" is assigned more than once`);
        assigned.add(as.itemId);
      });
      break;
    }
    case 'likert': {
      const values = list(q.scale).map((s) => s.value);
      if (new Set(values).size !== values.length) cs.report(`${p}/scale`, 'scale values must be unique');
      if (q.scoring?.mode === 'graded') cs.report(`${p}/scoring/mode`, 'likert questions cannot be graded');
      if (q.answerKeyStatus !== undefined) cs.report(`${p}/answerKeyStatus`, 'likert questions have no answer key');
      break;
    }
    case 'essay':
      if (q.scoring?.mode === 'graded' && q.scoring.correctPoints !== undefined) {
        cs.report(`${p}/scoring`, 'essay responses have no automatic correct answer');
      }
      if (q.answerKeyStatus !== undefined) cs.report(`${p}/answerKeyStatus`, 'essay questions have no answer key');
      break;
    case 'numeric':
      if (isObj(q.answer) && typeof q.answer.min === 'number' && q.answer.min > q.answer.max) {
        cs.report(`${p}/answer`, 'answer.min is greater than answer.max');
      }
      break;
    default:
      break;
  }
  const feedback = (item: Json, path: string) => {
    if (!isObj(item) || item.layerId === undefined) return;
    const lp = `${path}/layerId`;
    const slide = cs.placements.get(q.id);
    if (slide === undefined) return cs.report(lp, 'feedback layer given but the question is not placed on any slide');
    const layer = cs.layer(item.layerId);
    layerCheck(cs, item.layerId, slide, lp);
    if (layer && layer.layer.kind !== 'feedback') cs.report(lp, `layer "${item.layerId}" is not a feedback layer`);
  };
  if (isObj(q.feedback)) for (const k of Object.keys(q.feedback)) feedback(q.feedback[k], `${p}/feedback/${k}`);
  for (const key of CHOICE_LISTS) list(q[key]).forEach((c, j) => feedback(c.feedback, `${p}/${key}/${j}/feedback`));
}

export function checkPoolsAndQuizzes(cs: CheckState) {
  list(cs.doc.questionPools).forEach((pool, i) => {
    const p = `/questionPools/${i}`;
    list(pool.questionIds).forEach((id, j) => cs.exists(cs.questions, 'question', id, `${p}/questionIds/${j}`));
    const n = list(pool.questionIds).length;
    if (typeof pool.drawCount === 'number' && pool.drawCount > n) {
      cs.report(`${p}/drawCount`, `drawCount ${pool.drawCount} exceeds the pool's ${n} questions`);
    }
  });
  const quizOf = new Map<string, string>();
  list(cs.doc.quizzes).forEach((quiz, i) => {
    const p = `/quizzes/${i}`;
    list(quiz.questionIds).forEach((id, j) => {
      const qp = `${p}/questionIds/${j}`;
      cs.exists(cs.questions, 'question', id, qp);
      const earlier = quizOf.get(id);
      if (earlier !== undefined) cs.report(qp, `question "${id}" already belongs to quiz "${earlier}"`);
      quizOf.set(id, quiz.id);
    });
    list(quiz.poolIds).forEach((id, j) => cs.exists(cs.pools, 'question pool', id, `${p}/poolIds/${j}`));
    if (typeof quiz.resultsSlideId === 'string') {
      const s = cs.slides.get(quiz.resultsSlideId)?.value;
      if (!s) cs.report(`${p}/resultsSlideId`, `slide "${quiz.resultsSlideId}" does not exist`);
      else if (s.kind !== 'results' || s.results?.quizId !== quiz.id) {
        cs.report(`${p}/resultsSlideId`, `slide "${quiz.resultsSlideId}" is not a results slide for quiz "${quiz.id}"`);
      }
    }
    if (typeof quiz.introSlideId === 'string') {
      const s = cs.slides.get(quiz.introSlideId)?.value;
      if (!s) cs.report(`${p}/introSlideId`, `slide "${quiz.introSlideId}" does not exist`);
      else if (s.kind !== 'content')
        cs.report(`${p}/introSlideId`, `intro slide "${quiz.introSlideId}" must be a content slide`);
    }
  });
}
