import type { CourseDocument, QuestionDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { ResponseStore } from './responses';
import { hasQuestionResponse, scoreQuestion } from './scoring';
import type { VariableStore } from './variables';

export interface SubmissionRecord {
  questionId: string;
  outcome: 'correct' | 'incorrect' | 'survey' | 'incomplete' | 'incomplete-unscorable';
  correct: boolean | null;
  points: number;
  maxPoints: number;
  attempt: number;
  incorrectAttempts: number;
  locked: boolean;
  answerKeyStatus: string;
}

type Emit = (event: { type: string; [k: string]: unknown }) => void;

export interface SubmissionHost {
  doc: CourseDocument;
  resolver: ProfileResolver;
  emit: Emit;
  responses: ResponseStore;
  variables: VariableStore;
  currentSlideId(): string | null;
  /** Stage root of the current slide, for feedback regions and the locked look. */
  stage(): HTMLElement | null;
  /** Base objects of the slide that have a built-in state of that name. */
  setBuiltInState?(slideId: string, builtIn: string, pick: (object: any) => boolean): void;
  stateName?(objectId: string): string | null;
  showLayer?(slideId: string, layerId: string, cause: string): boolean;
  hideLayer?(slideId: string, layerId: string, cause: string): void;
  layerOpen?(slideId: string, layerId: string): boolean;
  boundVariableIds?(questionId: string): string[];
  resolveVariable?(id: string): string;
  changed?(): void;
  renderFeedbackText?(target: HTMLElement, text: any): void;
}

export interface SubmissionController {
  submit(
    questionId: string | undefined,
    slideId: string,
    triggerId: string | null,
    finalize?: boolean,
    options?: { quiet?: boolean },
  ): SubmissionRecord | null;
  get(questionId: string): SubmissionRecord | undefined;
  isLocked(questionId: string): boolean;
  snapshot(): Record<string, SubmissionRecord>;
  restore(map: Record<string, SubmissionRecord>): void;
  restoreRecord(questionId: string, record: SubmissionRecord | undefined): void;
  reset(questionId?: string): void;
  syncStage(): void;
  noteVariableWrite(variableId: string): void;
  responseOf(question: QuestionDoc): unknown;
  dispose(): void;
}

const SURVEY_KINDS = new Set(['likert', 'essay']);
const isSurvey = (q: QuestionDoc) => q.scoring?.mode === 'survey' || SURVEY_KINDS.has(q.type);

export function createQuestionSubmissionController(host: SubmissionHost): SubmissionController {
  const { doc, resolver, emit, responses, variables } = host;
  const questions = new Map((doc.questions ?? []).map((q) => [q.id, q]));
  const records = new Map<string, SubmissionRecord>();
  const written = new Set<string>();
  const variableNewer = new Set<string>();
  const feedbackLayer = new Map<string, string>();
  const slide = (id: string) => doc.slides.find((s) => s.id === id);

  const unsubscribe = variables.subscribe((change) => {
    for (const q of questions.values()) if (q.responseVariableId === change.variableId) variableNewer.add(q.id);
  });
  const unsubscribeResponses: Array<() => void> = [];
  for (const q of questions.values()) {
    unsubscribeResponses.push(responses.subscribe(q.id, () => variableNewer.delete(q.id)));
  }

  const responseOf = (q: QuestionDoc): unknown => {
    const fromVariable = (): unknown => {
      if (typeof q.responseVariableId !== 'string') return undefined;
      const value = variables.get(q.responseVariableId);
      if (!hasQuestionResponse(q, value)) return undefined;
      if (typeof value === 'string') return value;
      const differs = JSON.stringify(value) !== JSON.stringify(variables.initial(q.responseVariableId));
      return written.has(q.responseVariableId) || differs ? value : undefined;
    };
    const stored = responses.get(q.id);
    let answer: unknown;
    let viaVariable = false;
    if (variableNewer.has(q.id)) {
      answer = fromVariable();
      viaVariable = answer !== undefined;
      if (!viaVariable && hasQuestionResponse(q, stored)) answer = stored;
    } else if (hasQuestionResponse(q, stored)) {
      answer = stored;
    } else {
      answer = fromVariable();
      viaVariable = answer !== undefined;
    }
    if (viaVariable && ['string', 'number', 'boolean'].includes(typeof answer) && answer !== stored) {
      responses.set(q.id, answer, 'variable');
    }
    return answer;
  };

  const lockedLook = (questionId: string, locked: boolean) => {
    const stage = host.stage();
    if (!stage) return;
    const panels = stage.querySelectorAll<HTMLElement>(`[data-ccf-question="${CSS.escape(questionId)}"]`);
    const controls = (root: Element) => root.querySelectorAll<HTMLInputElement>('input, select, textarea, button');
    for (const p of panels) {
      if (locked) {
        p.setAttribute('data-ccf-question-locked', 'true');
        p.setAttribute('aria-disabled', 'true');
      } else {
        p.removeAttribute('data-ccf-question-locked');
        p.removeAttribute('aria-disabled');
      }
      for (const c of controls(p)) c.disabled = locked;
    }
    const q = questions.get(questionId);
    const slideId = host.currentSlideId();
    const s = slideId ? slide(slideId) : undefined;
    if (!q || !s) return;
    const bound = host.boundVariableIds?.(questionId) ?? [];
    if (typeof q.responseVariableId === 'string' || bound.length) {
      for (const frame of stage.querySelectorAll<HTMLElement>('[data-ccf-input]')) {
        const input = frame as HTMLInputElement;
        input.disabled = locked;
      }
    }
    for (const d of stage.querySelectorAll<HTMLElement>('[data-ccf-stage-draggable]')) {
      if (locked) {
        d.setAttribute('data-ccf-question-locked', 'true');
        d.setAttribute('aria-disabled', 'true');
      } else {
        d.removeAttribute('data-ccf-question-locked');
        d.removeAttribute('aria-disabled');
      }
    }
  };

  const lookup = (
    q: QuestionDoc,
    s: SlideDoc,
    role: string,
    chosen: string[],
  ): { layerId?: string; text?: any } | null => {
    const entry = q.feedback?.[role];
    const layers: any[] = s.layers ?? [];
    const isLayer = (id: unknown) => typeof id === 'string' && layers.some((l) => l.id === id);
    if (entry && isLayer(entry.layerId)) return { layerId: entry.layerId, text: entry.text };
    const byRole = layers.find((l) => l.feedbackRole === role);
    if (byRole) return { layerId: byRole.id, text: entry?.text };
    if (role !== 'tryAgain' && role !== 'incomplete') {
      for (const id of chosen) {
        const choice = (q.choices ?? []).find((c: any) => c.id === id);
        if (choice?.feedback && isLayer(choice.feedback.layerId))
          return { layerId: choice.feedback.layerId, text: choice.feedback.text ?? entry?.text };
      }
    }
    if (entry?.text !== undefined) return { text: entry.text };
    return null;
  };

  const chosenIds = (q: QuestionDoc, response: unknown): string[] => {
    if (typeof response === 'string') return [response];
    if (response && typeof response === 'object') {
      const r = response as any;
      if (typeof r.choiceId === 'string') return [r.choiceId];
      if (Array.isArray(r.choiceIds)) return r.choiceIds.filter((x: unknown) => typeof x === 'string');
      if (Array.isArray(r) && q.type === 'multiple_response') return r.filter((x: unknown) => typeof x === 'string');
    }
    return [];
  };

  const plain = (text: any): string =>
    typeof text === 'string' ? text : typeof text?.plain === 'string' ? text.plain : '';

  const showFeedback = (q: QuestionDoc, s: SlideDoc, record: SubmissionRecord, response: unknown) => {
    const stage = host.stage();
    let role: string;
    let found: { layerId?: string; text?: any } | null = null;
    const chosen = chosenIds(q, response);
    if (record.outcome === 'incorrect' && !record.locked) {
      found = lookup(q, s, 'tryAgain', chosen);
      role = found ? 'tryAgain' : 'incorrect';
      if (!found) found = lookup(q, s, 'incorrect', chosen);
    } else if (record.outcome === 'correct' || record.outcome === 'incorrect' || record.outcome === 'incomplete') {
      role = record.outcome;
      found = lookup(q, s, role, chosen);
    } else if (record.outcome === 'incomplete-unscorable') {
      role = 'incomplete-unscorable';
    } else {
      role = 'survey';
    }
    let shownLayer = false;
    const previous = feedbackLayer.get(s.id);
    if (found?.layerId) {
      if (previous && previous !== found.layerId && host.layerOpen?.(s.id, previous))
        host.hideLayer?.(s.id, previous, 'feedback');
      shownLayer = host.showLayer?.(s.id, found.layerId, 'feedback') === true;
      if (shownLayer) feedbackLayer.set(s.id, found.layerId);
    }
    if (!stage) return;
    const choiceTexts = chosen
      .map((id) => (q.choices ?? []).find((c: any) => c.id === id))
      .filter((c: any) => c?.feedback?.text !== undefined);
    const wantRegion = !shownLayer || choiceTexts.length > 0 || record.outcome === 'incomplete-unscorable';
    let region = stage.querySelector<HTMLElement>(`[data-ccf-question-feedback="${CSS.escape(q.id)}"]`);
    if (!wantRegion) {
      region?.replaceChildren();
      return;
    }
    if (record.outcome === 'survey' && !found?.text && choiceTexts.length === 0) {
      region?.replaceChildren();
      return;
    }
    const doc = stage.ownerDocument;
    if (!region) {
      region = doc.createElement('div');
      region.setAttribute('data-ccf-question-feedback', q.id);
      region.setAttribute('role', 'status');
      region.setAttribute('aria-live', 'polite');
      region.setAttribute('aria-atomic', 'true');
      const panel = stage.querySelector<HTMLElement>(`[data-ccf-question="${CSS.escape(q.id)}"]`);
      if (panel) panel.append(region);
      else {
        region.setAttribute('data-ccf-feedback-placement', 'slide');
        Object.assign(region.style, {
          position: 'absolute',
          left: '50%',
          top: '50%',
          transform: 'translate(-50%, -50%)',
          zIndex: '2147483000',
          maxWidth: '80%',
          display: 'flex',
          flexDirection: 'column',
          gap: '8px',
          pointerEvents: 'none',
        });
        stage.append(region);
      }
    }
    region.replaceChildren();
    region.setAttribute('data-ccf-feedback-outcome', role);
    const entry = (text: string, attr: string, value: string) => {
      const el = doc.createElement('div');
      el.setAttribute(attr, value);
      const t = doc.createElement('div');
      t.setAttribute('data-ccf-feedback-text', '');
      t.style.whiteSpace = 'pre-wrap';
      t.textContent = text.replace(/\{\{([^{}]+)\}\}/g, (_m, id) => host.resolveVariable?.(id) ?? '');
      el.append(t);
      if (region!.getAttribute('data-ccf-feedback-placement') === 'slide') {
        Object.assign(el.style, {
          background: '#ffffff',
          color: '#000000',
          border: '1px solid #000000',
          borderRadius: '8px',
          padding: '12px 16px',
          textAlign: 'center',
        });
      }
      region!.append(el);
    };
    if (!shownLayer && !(record.outcome === 'incomplete-unscorable' && !found?.text)) {
      const labelKey = `question.feedback.labels.${role}`;
      let label: string = plain(found?.text);
      if (!label) {
        label = ['correct', 'incorrect', 'tryAgain', 'incomplete'].includes(role)
          ? String(resolver.resolve(labelKey).value)
          : role;
      }
      entry(label, 'data-ccf-outcome-feedback', role);
    }
    for (const c of choiceTexts) entry(plain(c.feedback.text), 'data-ccf-choice-feedback', c.id);
  };

  const outcomeStates = (q: QuestionDoc, s: SlideDoc, outcome: string, response: unknown) => {
    if (!host.setBuiltInState) return;
    if (outcome === 'incomplete') {
      host.setBuiltInState(s.id, 'incomplete', () => true);
      return;
    }
    if (outcome !== 'correct' && outcome !== 'incorrect') return;
    const chosen = chosenIds(q, response);
    host.setBuiltInState(
      s.id,
      outcome,
      (o) => host.stateName?.(o.id) === 'selected' || chosen.some((c) => o.id === c || o.id.endsWith(`-${c}`)),
    );
  };

  const attemptsLimit = (q: QuestionDoc) => resolver.resolve('question.attempts', q.attempts).value;

  return {
    submit(questionId, slideId, triggerId, finalize = false, options = {}) {
      const s = slide(slideId);
      const qid = questionId ?? s?.questionId;
      const q = typeof qid === 'string' ? questions.get(qid) : undefined;
      if (!s || !q) {
        emit({
          type: 'actionSkipped',
          action: 'submitQuestion',
          reason: 'invalid',
          triggerId,
          slideId,
          detail: { questionId: qid ?? null, problem: 'unknownQuestionOrSlide' },
        });
        return null;
      }
      const prior = records.get(q.id);
      if (prior?.locked) {
        emit({
          type: 'actionSkipped',
          action: 'submitQuestion',
          reason: 'disabled',
          triggerId,
          slideId,
          detail: { questionId: q.id, problem: 'attemptsExhausted', attempt: prior.attempt },
        });
        return prior;
      }
      const base = {
        questionId: q.id,
        attempt: prior?.attempt ?? 0,
        incorrectAttempts: prior?.incorrectAttempts ?? 0,
        answerKeyStatus: q.answerKeyStatus ?? 'declared',
      };
      const maxFor = () =>
        isSurvey(q) ? 0 : Number(resolver.resolve('question.scoring.correctPoints', q.scoring?.correctPoints).value);
      let record: SubmissionRecord;
      const response = responseOf(q);
      if ((q.answerKeyStatus ?? 'declared') === 'unresolved') {
        record = {
          ...base,
          outcome: 'incomplete-unscorable',
          correct: null,
          points: 0,
          maxPoints: maxFor(),
          locked: finalize,
        };
      } else if (!hasQuestionResponse(q, response)) {
        record = { ...base, outcome: 'incomplete', correct: null, points: 0, maxPoints: maxFor(), locked: finalize };
      } else {
        const result = scoreQuestion(q, response, {
          resolver,
          onNote: (note) =>
            emit({
              type: 'actionSkipped',
              action: 'question.partialCredit',
              reason: 'unsupported',
              triggerId,
              slideId,
              detail: { questionId: note.questionId, questionType: note.questionType },
            }),
        });
        if (result.reason === 'unresolved') {
          record = {
            ...base,
            outcome: 'incomplete-unscorable',
            correct: null,
            points: 0,
            maxPoints: maxFor(),
            locked: finalize,
          };
        } else {
          const outcome = result.reason === 'survey' ? 'survey' : result.correct ? 'correct' : 'incorrect';
          const attempt = base.attempt + 1;
          const incorrectAttempts = base.incorrectAttempts + (outcome === 'incorrect' ? 1 : 0);
          const limit = attemptsLimit(q);
          const locked = finalize || (typeof limit === 'number' && (outcome !== 'incorrect' || attempt >= limit));
          record = {
            ...base,
            outcome,
            correct: result.correct,
            points: result.points,
            maxPoints: result.maxPoints,
            attempt,
            incorrectAttempts,
            locked,
          };
        }
      }
      records.set(q.id, record);
      host.changed?.();
      if (record.outcome === 'incomplete') outcomeStates(q, s, 'incomplete', response);
      else outcomeStates(q, s, record.outcome, response);
      if (record.locked) lockedLook(q.id, true);
      const onCurrent = host.currentSlideId() === slideId;
      if (!options.quiet && !(finalize && !onCurrent)) showFeedback(q, s, record, response);
      emit({
        type: 'actionExecuted',
        action: 'submitQuestion',
        triggerId,
        slideId,
        detail: { questionId: q.id, outcome: record.outcome, points: record.points, attempt: record.attempt },
      });
      emit({
        type: 'questionSubmitted',
        questionId: q.id,
        outcome: record.outcome,
        correct: record.correct,
        points: record.points,
        attempt: record.attempt,
      });
      return { ...record };
    },
    get: (id) => (records.has(id) ? { ...records.get(id)! } : undefined),
    isLocked: (id) => records.get(id)?.locked === true,
    snapshot() {
      const out: Record<string, SubmissionRecord> = {};
      for (const [id, r] of records) out[id] = { ...r };
      return out;
    },
    restore(map) {
      records.clear();
      for (const [id, r] of Object.entries(map ?? {})) records.set(id, { ...r });
    },
    restoreRecord(id, record) {
      if (record) records.set(id, { ...record });
      else records.delete(id);
    },
    reset(questionId) {
      const ids = questionId === undefined ? [...records.keys()] : [questionId];
      for (const id of ids) {
        records.delete(id);
        lockedLook(id, false);
        const q = questions.get(id);
        const vars = [q?.responseVariableId, ...(host.boundVariableIds?.(id) ?? [])].filter(
          (v): v is string => typeof v === 'string',
        );
        for (const v of vars) {
          variables.resetUser(v);
          written.delete(v);
        }
      }
    },
    syncStage() {
      for (const [id, r] of records) if (r.locked) lockedLook(id, true);
    },
    noteVariableWrite(variableId) {
      written.add(variableId);
    },
    responseOf,
    dispose() {
      unsubscribe();
      for (const u of unsubscribeResponses) u();
    },
  };
}
