import type { QuestionDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';

export interface ScoreNote {
  type: 'partialCreditSkipped';
  questionId: string;
  questionType: string;
}

export interface ScoreResult {
  correct: boolean | null;
  points: number;
  maxPoints: number;
  reason?: 'survey' | 'unresolved';
  partial?: number;
  answerKeyStatus: string;
  notes?: ScoreNote[];
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isBlank = (v: unknown) => typeof v !== 'string' || !/\S/u.test(v);

const ASSIGNMENT: Record<string, { key: string; left: string; right: string; container: string }> = {
  matching: { key: 'correctPairs', left: 'sourceId', right: 'targetId', container: 'pairs' },
  drag_and_drop: { key: 'correctPlacements', left: 'draggableId', right: 'dropTargetId', container: 'placements' },
  word_bank: { key: 'correctTokens', left: 'blankId', right: 'tokenId', container: 'tokens' },
  categorize: { key: 'correctAssignments', left: 'itemId', right: 'categoryId', container: 'assignments' },
};

function textOf(response: unknown): string | undefined {
  if (typeof response === 'string') return response;
  if (isRecord(response) && typeof response.text === 'string') return response.text;
  return undefined;
}

function numberOf(response: unknown): number | undefined {
  if (typeof response === 'number') return response;
  if (isRecord(response) && typeof response.value === 'number') return response.value;
  return undefined;
}

function pointOf(response: unknown): { x: number; y: number } | undefined {
  const p = isRecord(response) && isRecord(response.point) ? response.point : response;
  if (isRecord(p) && typeof p.x === 'number' && typeof p.y === 'number') return { x: p.x, y: p.y };
  return undefined;
}

function assignmentGiven(response: unknown, container: string): boolean {
  if (Array.isArray(response)) return response.length > 0;
  if (isRecord(response)) {
    if (Array.isArray(response[container])) return (response[container] as unknown[]).length > 0;
    return Object.keys(response).length > 0;
  }
  return false;
}

export function hasQuestionResponse(question: QuestionDoc, response: unknown): boolean {
  if (response === null || response === undefined) return false;
  switch (question.type) {
    case 'multiple_choice': {
      const id = isRecord(response) ? response.choiceId : response;
      return !isBlank(id);
    }
    case 'multiple_response': {
      const ids = isRecord(response) ? response.choiceIds : response;
      return Array.isArray(ids) && ids.length > 0;
    }
    case 'true_false':
      return typeof response === 'boolean' || (isRecord(response) && typeof response.value === 'boolean');
    case 'fill_in_blank':
    case 'essay':
      return !isBlank(textOf(response));
    case 'numeric': {
      const n = numberOf(response);
      return typeof n === 'number' && Number.isFinite(n);
    }
    case 'sequence': {
      const order = isRecord(response) ? response.order : response;
      return Array.isArray(order) && order.length > 0;
    }
    case 'hotspot': {
      const p = pointOf(response);
      return !!p && Number.isFinite(p.x) && Number.isFinite(p.y);
    }
    case 'likert': {
      if (!isRecord(response)) return false;
      if ('ratings' in response) return isRecord(response.ratings) && Object.keys(response.ratings).length > 0;
      return Object.keys(response).length > 0;
    }
    default: {
      const keyShape = ASSIGNMENT[question.type];
      return keyShape ? assignmentGiven(response, keyShape.container) : false;
    }
  }
}

function inRegion(region: any, x: number, y: number): boolean {
  const pts: Array<{ x: number; y: number }> = Array.isArray(region?.points) ? region.points : [];
  if (region?.shape === 'rectangle' || region?.shape === 'ellipse') {
    if (pts.length < 2) return false;
    const [a, b] = [pts[0]!, pts[1]!];
    const minX = Math.min(a.x, b.x);
    const maxX = Math.max(a.x, b.x);
    const minY = Math.min(a.y, b.y);
    const maxY = Math.max(a.y, b.y);
    if (region.shape === 'rectangle') return x >= minX && x <= maxX && y >= minY && y <= maxY;
    const rx = (maxX - minX) / 2;
    const ry = (maxY - minY) / 2;
    if (!(rx > 0 && ry > 0)) return false;
    const cx = minX + rx;
    const cy = minY + ry;
    return (x - cx) ** 2 / rx ** 2 + (y - cy) ** 2 / ry ** 2 <= 1;
  }
  if (region?.shape === 'polygon') {
    if (pts.length < 3) return false;
    let inside = false;
    for (let i = 0, j = pts.length - 1; i < pts.length; j = i, i += 1) {
      const p = pts[i]!;
      const q = pts[j]!;
      const cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
      if (
        cross === 0 &&
        x >= Math.min(p.x, q.x) &&
        x <= Math.max(p.x, q.x) &&
        y >= Math.min(p.y, q.y) &&
        y <= Math.max(p.y, q.y)
      )
        return true;
      if (p.y > y !== q.y > y && x < ((q.x - p.x) * (y - p.y)) / (q.y - p.y) + p.x) inside = !inside;
    }
    return inside;
  }
  return false;
}

interface Proportional {
  correct: boolean;
  proportion: number;
}

function multipleResponse(question: QuestionDoc, response: unknown): Proportional {
  const key: string[] = question.correctChoiceIds;
  let penalties = 0;
  let rows: unknown[] = [];
  if (Array.isArray(response)) rows = response;
  else if (isRecord(response)) {
    for (const k of Object.keys(response)) if (k !== 'choiceIds') penalties += 1;
    if (Array.isArray(response.choiceIds)) rows = response.choiceIds;
    else penalties += 1;
  } else penalties += 1;
  const selected = new Set<string>();
  for (const row of rows) {
    if (typeof row !== 'string') {
      penalties += 1;
      continue;
    }
    if (selected.has(row)) {
      penalties += 1;
      continue;
    }
    selected.add(row);
    if (!key.includes(row)) penalties += 1;
  }
  const hit = key.filter((k) => selected.has(k)).length;
  return {
    correct: hit === key.length && selected.size === key.length && penalties === 0,
    proportion: (hit - penalties) / key.length,
  };
}

function assignment(question: QuestionDoc, response: unknown, keyShape: (typeof ASSIGNMENT)[string]): Proportional {
  const keyRows: any[] = question[keyShape.key];
  const key = new Map<string, string>(keyRows.map((r) => [r[keyShape.left], r[keyShape.right]]));
  let penalties = 0;
  const map = new Map<string, string>();
  const addPair = (left: unknown, right: unknown) => {
    if (typeof left !== 'string' || typeof right !== 'string') {
      penalties += 1;
      return;
    }
    if (map.has(left)) {
      penalties += 1;
      return;
    }
    map.set(left, right);
    if (!key.has(left)) penalties += 1;
  };
  const readRows = (rows: unknown[]) => {
    for (const row of rows) {
      if (!isRecord(row)) {
        penalties += 1;
        continue;
      }
      for (const k of Object.keys(row)) if (k !== keyShape.left && k !== keyShape.right) penalties += 1;
      addPair(row[keyShape.left], row[keyShape.right]);
    }
  };
  if (Array.isArray(response)) readRows(response);
  else if (isRecord(response) && Array.isArray(response[keyShape.container])) {
    for (const k of Object.keys(response)) if (k !== keyShape.container) penalties += 1;
    readRows(response[keyShape.container] as unknown[]);
  } else if (isRecord(response)) {
    for (const [left, right] of Object.entries(response)) addPair(left, right);
  } else penalties += 1;
  let matched = 0;
  for (const [left, right] of key) if (map.get(left) === right) matched += 1;
  return {
    correct: matched === key.size && map.size === key.size && penalties === 0,
    proportion: (matched - penalties) / key.size,
  };
}

export function scoreQuestion(
  question: QuestionDoc,
  response: unknown,
  options: { resolver: ProfileResolver; onNote?: (note: ScoreNote) => void },
): ScoreResult {
  const r = options.resolver;
  const answerKeyStatus = question.answerKeyStatus ?? 'declared';
  const scoring = question.scoring ?? {};
  if (scoring.mode === 'survey' || question.type === 'likert' || question.type === 'essay') {
    return { correct: null, points: 0, maxPoints: 0, reason: 'survey', answerKeyStatus };
  }
  const maxPoints = Number(r.resolve('question.scoring.correctPoints', scoring.correctPoints).value);
  const unresolved = (): ScoreResult => ({
    correct: null,
    points: 0,
    maxPoints,
    reason: 'unresolved',
    answerKeyStatus,
  });
  if (answerKeyStatus === 'unresolved') return unresolved();
  const incorrectPoints = Number(r.resolve('question.scoring.incorrectPoints', scoring.incorrectPoints).value);
  const whole = (correct: boolean): ScoreResult => ({
    correct,
    points: correct ? maxPoints : incorrectPoints,
    maxPoints,
    answerKeyStatus,
  });
  const proportional = (p: Proportional): ScoreResult => {
    if (r.resolve('question.scoring.partialCredit', scoring.partialCredit).value !== true) return whole(p.correct);
    const fraction = Math.min(1, Math.max(0, p.proportion));
    const lo = Math.min(incorrectPoints, maxPoints);
    const hi = Math.max(incorrectPoints, maxPoints);
    const points = Math.min(hi, Math.max(lo, maxPoints * fraction + incorrectPoints * (1 - fraction)));
    return { correct: p.correct, points, maxPoints, partial: fraction, answerKeyStatus };
  };
  let result: ScoreResult;
  switch (question.type) {
    case 'multiple_choice': {
      if (isBlank(question.correctChoiceId)) return unresolved();
      const id = isRecord(response) ? response.choiceId : response;
      result = whole(id === question.correctChoiceId);
      break;
    }
    case 'true_false': {
      if (typeof question.correctValue !== 'boolean') return unresolved();
      const v = isRecord(response) ? response.value : response;
      result = whole(v === question.correctValue);
      break;
    }
    case 'fill_in_blank': {
      const accepted: any[] = Array.isArray(question.acceptedAnswers) ? question.acceptedAnswers : [];
      if (!accepted.length) return unresolved();
      let text = textOf(response);
      if (text === undefined) {
        result = whole(false);
        break;
      }
      const trim = r.resolve('question.fillInBlank.trimWhitespace', question.trimWhitespace).value === true;
      if (trim) text = text.trim();
      let ok = false;
      for (const a of accepted) {
        if (typeof a?.text !== 'string') continue;
        const want = trim ? a.text.trim() : a.text;
        const cs = r.resolve('comparison.caseSensitive', a.caseSensitive).value === true;
        if (cs ? want === text : want.toLowerCase() === text.toLowerCase()) {
          ok = true;
          break;
        }
      }
      result = whole(ok);
      break;
    }
    case 'numeric': {
      const answer = question.answer;
      if (!isRecord(answer)) return unresolved();
      const v = numberOf(response);
      if (typeof v !== 'number' || !Number.isFinite(v)) {
        result = whole(false);
        break;
      }
      if (typeof answer.equals === 'number') {
        const t = Number(r.resolve('question.numeric.tolerance', answer.tolerance).value);
        const ok =
          t === 0
            ? v === answer.equals
            : Math.abs(v - answer.equals) <= t + 4 * Number.EPSILON * Math.max(Math.abs(v), Math.abs(answer.equals), t);
        result = whole(ok);
      } else if (typeof answer.min === 'number' && typeof answer.max === 'number') {
        result = whole(v >= answer.min && v <= answer.max);
      } else return unresolved();
      break;
    }
    case 'sequence': {
      const key: unknown[] = Array.isArray(question.correctOrder) ? question.correctOrder : [];
      if (!key.length) return unresolved();
      const order = isRecord(response) ? response.order : response;
      result = whole(Array.isArray(order) && order.length === key.length && key.every((id, i) => order[i] === id));
      break;
    }
    case 'hotspot': {
      const regions: any[] = Array.isArray(question.regions) ? question.regions : [];
      const ids: string[] = Array.isArray(question.correctRegionIds) ? question.correctRegionIds : [];
      if (!regions.length || !ids.length) return unresolved();
      const p = pointOf(response);
      const ok =
        !!p &&
        Number.isFinite(p.x) &&
        Number.isFinite(p.y) &&
        regions.some((rg) => ids.includes(rg?.id) && inRegion(rg, p.x, p.y));
      result = whole(ok);
      break;
    }
    case 'multiple_response': {
      const key = question.correctChoiceIds;
      if (!Array.isArray(key) || !key.length) return unresolved();
      return proportional(multipleResponse(question, response));
    }
    default: {
      const keyShape = ASSIGNMENT[question.type];
      if (!keyShape) return unresolved();
      const keyRows = question[keyShape.key];
      if (!Array.isArray(keyRows) || !keyRows.length) return unresolved();
      const lefts = keyRows.map((row: any) => row?.[keyShape.left]);
      if (new Set(lefts).size !== lefts.length) return unresolved();
      return proportional(assignment(question, response, keyShape));
    }
  }
  if (scoring.partialCredit === true && result.correct !== null) {
    const note: ScoreNote = { type: 'partialCreditSkipped', questionId: question.id, questionType: question.type };
    result.notes = [note];
    options.onNote?.(note);
  }
  return result;
}
