// Software simulations: click boxes and input fields operated in order, watched, practised or scored.
import type { CourseDocument, ObjectDoc, SlideDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { ResponseStore } from '../engine/responses';

type Emit = (event: { type: string; [k: string]: unknown }) => void;
type Mode = 'demo' | 'training' | 'assessment';
type Input = { type: string; objectId?: string };

export interface StageSimulationDeps {
  document: CourseDocument;
  slide: SlideDoc;
  stage: HTMLElement;
  clock: { now(): number; setTimeout(fn: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
  resolver: ProfileResolver;
  states?: { applyRole(id: string, role: string): boolean } | null;
  variables: { set(id: string, value: unknown): unknown };
  responses: ResponseStore;
  emit: Emit;
  prefersReducedMotion(element: HTMLElement): boolean;
  allowInput(input: Input): boolean;
  announce(text: string): void;
  fire(input: Input): void;
  flush(): void;
  submitBoundQuestion(): void;
  navigateNext(): void;
  currentSlideId(): string | null;
}

interface Step {
  object: ObjectDoc;
  role: 'clickBox' | 'inputField';
  position: number;
  attempts: number;
  completed: boolean;
}

const plainOf = (t: unknown): string =>
  typeof t === 'string' ? t : typeof (t as any)?.plain === 'string' ? (t as any).plain : '';

function objectsOf(slide: SlideDoc): ObjectDoc[] {
  const out: ObjectDoc[] = [];
  const walk = (list: ObjectDoc[] | undefined) => {
    for (const o of list ?? []) {
      if (!o || typeof o.id !== 'string') continue;
      out.push(o);
      walk(o.children);
    }
  };
  walk(slide.objects);
  for (const l of slide.layers ?? []) walk(l?.objects);
  return out;
}

export function bindStageSimulation(deps: StageSimulationDeps): { dispose(): void } {
  const { slide, stage, clock, resolver, emit } = deps;
  const objects = objectsOf(slide);
  const roleOf = (o: ObjectDoc) => o.simulation?.role;
  const steps: Step[] = objects
    .map((o, position) => ({ o, position }))
    .filter(({ o }) => roleOf(o) === 'clickBox' || roleOf(o) === 'inputField')
    .map(({ o, position }) => ({ object: o, role: roleOf(o), position, attempts: 0, completed: false }) as Step)
    .sort(
      (a, b) =>
        (a.object.simulation?.stepOrder ?? a.position) - (b.object.simulation?.stepOrder ?? b.position) ||
        a.position - b.position,
    );
  if (!slide.simulation && !steps.length) return { dispose: () => undefined };
  const mode: Mode = (['demo', 'training', 'assessment'] as const).includes(slide.simulation?.mode)
    ? slide.simulation!.mode
    : 'training';
  const d = stage.ownerDocument;
  const frameOf = (id: string) => stage.querySelector<HTMLElement>(`[data-ccf-object="${CSS.escape(id)}"]`);
  const highlights = objects.filter((o) => roleOf(o) === 'highlightBox');
  const removals: Array<() => void> = [];
  const timers = new Set<unknown>();
  const created: HTMLElement[] = [];
  const inputs = new Map<string, HTMLInputElement | HTMLTextAreaElement>();
  let index = 0;
  let disposed = false;
  let feedback: HTMLElement | null = null;
  const on = (el: EventTarget, type: string, fn: (e: any) => void, capture = false) => {
    el.addEventListener(type, fn, capture);
    removals.push(() => el.removeEventListener(type, fn, capture));
  };
  const later = (fn: () => void, ms: number) => {
    const h = clock.setTimeout(() => {
      timers.delete(h);
      if (!disposed) fn();
    }, ms);
    timers.add(h);
  };
  const labelOf = (o: ObjectDoc) =>
    [o.accessibility?.altText, plainOf(o.text), o.name].find((x) => typeof x === 'string' && x.trim() !== '')?.trim() ??
    String(resolver.resolve('question.labels.item').value);
  const current = () => steps[index];
  const isCurrentSlide = () => deps.currentSlideId() === slide.id;

  // Set-up of the step frames.
  for (const step of steps) {
    const f = frameOf(step.object.id);
    if (!f) continue;
    f.setAttribute('data-ccf-simulation-role', step.role);
    f.setAttribute('data-ccf-simulation-mode', mode);
    const hiddenFromAt = f.getAttribute('aria-hidden') === 'true';
    if (step.role === 'clickBox') {
      if (!hiddenFromAt) {
        const role = f.getAttribute('role');
        if (!role || role === 'group' || role === 'none') f.setAttribute('role', 'button');
        f.tabIndex = 0;
        f.setAttribute('aria-label', labelOf(step.object));
      }
      f.style.cursor = mode === 'demo' ? '' : 'pointer';
    } else {
      let field = f.querySelector<HTMLInputElement | HTMLTextAreaElement>(
        'input[type="text"], input:not([type]), textarea',
      );
      if (!field) {
        field = d.createElement('input');
        field.type = 'text';
        field.className = 'dm-simulation-input';
        field.setAttribute('data-ccf-simulation-input', step.object.id);
        Object.assign(field.style, {
          position: 'absolute',
          inset: '0',
          width: '100%',
          height: '100%',
          boxSizing: 'border-box',
        });
        f.append(field);
        created.push(field);
      }
      if (!field.getAttribute('aria-label') && !field.getAttribute('aria-labelledby'))
        field.setAttribute('aria-label', labelOf(step.object));
      field.tabIndex = 0;
      if (mode === 'demo') field.readOnly = true;
      inputs.set(step.object.id, field);
    }
  }
  for (const h of highlights) {
    const f = frameOf(h.id);
    if (!f) continue;
    f.setAttribute('data-ccf-simulation-role', 'highlightBox');
    f.style.pointerEvents = 'none';
  }

  const updateHighlights = () => {
    const step = current();
    const named = step?.object.simulation?.highlightObjectId;
    for (const h of highlights) {
      const f = frameOf(h.id);
      if (!f) continue;
      if (mode === 'assessment') {
        f.style.visibility = 'hidden';
        f.setAttribute('data-ccf-simulation-highlight-suppressed', 'true');
      } else if (typeof named === 'string') {
        const on = h.id === named && !!step && !step.completed;
        f.style.visibility = on ? '' : 'hidden';
        f.setAttribute('data-ccf-simulation-highlight-active', String(on));
      } else {
        f.setAttribute('data-ccf-simulation-highlight-active', 'true');
      }
    }
    for (const s of steps) {
      const f = frameOf(s.object.id);
      if (!f) continue;
      f.setAttribute('data-ccf-simulation-active-step', String(s === step));
      const hint = plainOf(s.object.simulation?.hintText);
      if (mode === 'training' && s === step && hint) f.setAttribute('data-ccf-simulation-hint', hint);
      else f.removeAttribute('data-ccf-simulation-hint');
    }
  };

  const showFeedback = (step: Step, kind: 'hint' | 'failure' | 'success', text: string) => {
    if (!text) return;
    const base = stage.querySelector<HTMLElement>('[data-ccf-base]') ?? stage;
    if (!feedback) {
      feedback = d.createElement('div');
      feedback.className = 'dm-simulation-feedback';
      feedback.setAttribute('data-ccf-simulation-feedback', slide.id);
      feedback.setAttribute('role', 'status');
      feedback.setAttribute('aria-live', 'polite');
      feedback.setAttribute('aria-atomic', 'true');
      Object.assign(feedback.style, {
        position: 'absolute',
        left: '50%',
        bottom: '8px',
        transform: 'translateX(-50%)',
        zIndex: '2147483000',
        background: '#ffffff',
        color: '#000000',
        border: '1px solid #000000',
        borderRadius: '8px',
        padding: '8px 12px',
        pointerEvents: 'none',
      });
      base.append(feedback);
    }
    feedback.textContent = text;
    feedback.setAttribute('data-ccf-simulation-feedback-kind', kind);
    feedback.setAttribute('data-ccf-simulation-feedback-object', step.object.id);
    deps.announce(text);
    deps.states?.applyRole(step.object.id, kind === 'hint' ? 'hint' : kind === 'failure' ? 'incorrect' : 'correct');
    emit({ type: 'simulationFeedbackAnnounced', slideId: slide.id, objectId: step.object.id, kind, text });
  };

  const accepted = (step: Step, text: string) => {
    const values: any[] = step.object.simulation?.acceptedValues ?? [];
    if (!values.length) return text.trim() !== '';
    const trim = resolver.resolve('question.fillInBlank.trimWhitespace').value === true;
    const given = trim ? text.trim() : text;
    return values.some((v) => {
      const want = trim ? String(v?.text ?? '').trim() : String(v?.text ?? '');
      const cs = resolver.resolve('comparison.caseSensitive', v?.caseSensitive).value === true;
      return cs ? given === want : given.toLowerCase() === want.toLowerCase();
    });
  };

  const setQuestionResponse = (step: Step, succeeded: boolean, text: string | null) => {
    if (typeof slide.questionId !== 'string') return;
    const q = (deps.document.questions ?? []).find((x) => x.id === slide.questionId);
    if (!q) return;
    let response: unknown;
    if (q.type === 'hotspot') {
      const first = q.regions?.[0]?.points?.[0];
      if (succeeded && first) response = { point: { x: first.x, y: first.y } };
      else {
        const f = frameOf(step.object.id);
        const b = step.object.bounds ?? { x: 0, y: 0, width: 0, height: 0 };
        const px = (v: string | undefined, fb: number) => (v?.endsWith('px') ? Number.parseFloat(v) : fb);
        const x = px(f?.style.left, b.x) + px(f?.style.width, b.width) / 2;
        const y = px(f?.style.top, b.y) + px(f?.style.height, b.height) / 2;
        response = { point: { x, y } };
      }
    } else if (q.type === 'fill_in_blank' && text !== null) response = { text };
    else if (q.type === 'multiple_choice' && (q.choices ?? []).length) {
      const choices: any[] = q.choices;
      const wrong = choices.find((c) => c.id !== q.correctChoiceId) ?? choices[0];
      response = { choiceId: succeeded ? (q.correctChoiceId ?? choices[0].id) : wrong.id };
    } else if (q.type === 'true_false') {
      const right = typeof q.correctValue === 'boolean' ? q.correctValue : true;
      response = { value: succeeded ? right : !right };
    }
    if (response !== undefined) deps.responses.set(q.id, response, 'learner');
  };

  const attemptLimit = (step: Step) => resolver.resolve('question.attempts', step.object.simulation?.attempts).value;

  const completeStep = (step: Step, succeeded: boolean, attempt: number, text: string | null) => {
    if (step.completed || disposed) return;
    step.completed = true;
    const sim = step.object.simulation ?? {};
    let points = 0;
    let maxPoints = 0;
    if (mode === 'assessment') {
      maxPoints = Number(resolver.resolve('question.scoring.correctPoints', sim.points).value);
      points = succeeded ? maxPoints : Number(resolver.resolve('question.scoring.incorrectPoints').value);
    }
    const variableId = step.object.input?.variableId;
    if (step.role === 'inputField' && text !== null && typeof variableId === 'string')
      deps.variables.set(variableId, text);
    setQuestionResponse(step, succeeded, text);
    if (succeeded) showFeedback(step, 'success', plainOf(sim.successText));
    emit({
      type: 'simulationStepCompleted',
      slideId: slide.id,
      objectId: step.object.id,
      mode,
      correct: succeeded,
      points,
      maxPoints,
      attempt,
    });
    deps.fire({ type: step.role === 'clickBox' ? 'click' : 'valueChanged', objectId: step.object.id });
    deps.flush();
    if (disposed || !isCurrentSlide()) return;
    index += 1;
    updateHighlights();
    if (index >= steps.length) {
      if (mode === 'assessment' && typeof slide.questionId === 'string') {
        deps.submitBoundQuestion();
        deps.flush();
      }
      if (!disposed && isCurrentSlide() && slide.simulation?.advanceOnComplete === true) deps.navigateNext();
      return;
    }
    if (mode === 'demo') runDemoStep();
    else if (mode === 'training') showFeedback(current()!, 'hint', plainOf(current()!.object.simulation?.hintText));
  };

  const wrongAttempt = (step: Step) => {
    step.attempts += 1;
    const sim = step.object.simulation ?? {};
    const failure = plainOf(sim.failureText);
    if (mode === 'training') {
      if (failure) showFeedback(step, 'failure', failure);
      else showFeedback(step, 'hint', plainOf(sim.hintText));
    } else if (failure) showFeedback(step, 'failure', failure);
    const limit = attemptLimit(step);
    if (typeof limit === 'number' && step.attempts >= limit) completeStep(step, false, step.attempts, null);
  };

  // Demo: the pointer walks to each step and completes it.
  const reduced = mode === 'demo' && deps.prefersReducedMotion(stage);
  let pointer: HTMLElement | null = null;
  const totalMs = Math.round(Number(slide.simulation?.pointerDurationSeconds ?? 0) * 1000) || 0;
  const movePointer = (x: number, y: number, ms: number) => {
    if (!pointer) return;
    pointer.style.transition = ms > 0 && !reduced ? `left ${ms}ms linear, top ${ms}ms linear` : 'none';
    pointer.style.left = `${x}px`;
    pointer.style.top = `${y}px`;
    pointer.setAttribute('data-ccf-pointer-x', String(x));
    pointer.setAttribute('data-ccf-pointer-y', String(y));
  };
  const centreOf = (o: ObjectDoc) => {
    const f = frameOf(o.id);
    const b = o.bounds ?? { x: 0, y: 0, width: 0, height: 0 };
    const px = (v: string | undefined, fb: number) => (v?.endsWith('px') ? Number.parseFloat(v) : fb);
    return {
      x: px(f?.style.left, b.x) + px(f?.style.width, b.width) / 2,
      y: px(f?.style.top, b.y) + px(f?.style.height, b.height) / 2,
    };
  };
  const runDemoStep = () => {
    const step = current();
    if (!step) return;
    const travel = reduced || !totalMs ? 0 : Math.round(totalMs / steps.length);
    const c = centreOf(step.object);
    movePointer(c.x, c.y, travel);
    later(() => {
      if (!isCurrentSlide()) return;
      let text: string | null = null;
      if (step.role === 'inputField') {
        const sim = step.object.simulation ?? {};
        const typed = typeof sim.demoText === 'string' ? sim.demoText : String(sim.acceptedValues?.[0]?.text ?? '');
        const field = inputs.get(step.object.id);
        if (field) field.value = typed;
        text = typed;
      }
      completeStep(step, true, 1, text);
    }, travel);
  };

  if (mode === 'demo') {
    stage.setAttribute('data-ccf-simulation-reduced-motion', String(reduced));
    const authored = objects.find((o) => roleOf(o) === 'pointer');
    pointer = authored ? frameOf(authored.id) : null;
    if (!pointer) {
      pointer = d.createElement('div');
      pointer.className = 'dm-simulation-pointer';
      pointer.setAttribute('aria-hidden', 'true');
      Object.assign(pointer.style, {
        position: 'absolute',
        width: '16px',
        height: '16px',
        zIndex: '2147483100',
        pointerEvents: 'none',
        borderRadius: '50%',
        background: 'rgba(17, 24, 39, 0.8)',
        border: '2px solid #ffffff',
      });
      (stage.querySelector('[data-ccf-base]') ?? stage).append(pointer);
      created.push(pointer);
    }
    pointer.setAttribute('data-ccf-simulation-pointer', slide.id);
    const path: any[] = slide.simulation?.pointerPath ?? [];
    if (path.length) {
      if (reduced) movePointer(path.at(-1).x, path.at(-1).y, 0);
      else {
        movePointer(path[0].x, path[0].y, 0);
        const each = path.length ? Math.round(totalMs / path.length) : 0;
        path.forEach((p, i) => {
          if (i === 0) return;
          const at = typeof p.timeSeconds === 'number' ? p.timeSeconds * 1000 : (totalMs * i) / path.length;
          later(() => movePointer(p.x, p.y, each), at);
        });
      }
    }
    const startSeconds = Number(steps[0]?.object.timing?.startSeconds ?? 0);
    if (startSeconds > 0 && !reduced) later(runDemoStep, startSeconds * 1000);
    else runDemoStep();
  } else {
    // Clicks are seen before the objects' own handlers, so a step's click completes it first.
    on(
      stage,
      'click',
      (e: MouseEvent) => {
        const step = current();
        if (!step || step.completed || step.role !== 'clickBox') return;
        if (!deps.allowInput({ type: 'click', objectId: step.object.id })) return;
        const f = frameOf(step.object.id);
        if (f && e.target instanceof Node && f.contains(e.target)) {
          e.stopImmediatePropagation();
          step.attempts += 1;
          completeStep(step, true, step.attempts, null);
        } else wrongAttempt(step);
      },
      true,
    );
    on(
      stage,
      'keydown',
      (e: KeyboardEvent) => {
        if (e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
        const step = current();
        if (!step || step.completed) return;
        const f = frameOf(step.object.id);
        if (step.role === 'clickBox' && (e.key === 'Enter' || e.key === ' ') && e.target === f) {
          if (!deps.allowInput({ type: 'click', objectId: step.object.id })) return;
          e.preventDefault();
          e.stopPropagation();
          step.attempts += 1;
          completeStep(step, true, step.attempts, null);
          return;
        }
        const field = inputs.get(step.object.id);
        if (step.role === 'inputField' && e.key === 'Enter' && e.target === field) {
          if (!deps.allowInput({ type: 'valueChanged', objectId: step.object.id })) return;
          e.preventDefault();
          const text = field!.value;
          if (accepted(step, text)) {
            step.attempts += 1;
            completeStep(step, true, step.attempts, text);
          } else wrongAttempt(step);
        }
      },
      true,
    );
    if (mode === 'training' && current())
      showFeedback(current()!, 'hint', plainOf(current()!.object.simulation?.hintText));
  }
  updateHighlights();

  return {
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const h of timers) clock.clearTimeout(h);
      timers.clear();
      for (const r of removals.splice(0)) r();
      for (const el of created) el.remove();
      feedback?.remove();
      feedback = null;
    },
  };
}
