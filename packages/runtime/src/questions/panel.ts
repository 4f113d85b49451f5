// The accessible question panel: prompt, one control set per kind, optional submit and live refresh.
import type { CourseDocument, QuestionDoc } from '../doc';
import type { ProfileResolver } from '../profiles/profiles';
import type { ResponseStore } from '../engine/responses';
import type { RenderOptions } from '../render/options';
import { checkedRandom, drawRichText, plainOf, shuffledCopy, type FormContext, type FormView } from './context';
import {
  categorize,
  essay,
  fillInBlank,
  likert,
  multipleChoice,
  multipleResponse,
  numeric,
  trueFalse,
  wordBank,
} from './forms-basic';
import { matching, sequence } from './forms-order';
import { dragAndDrop, hotspot } from './forms-spatial';

export const MAX_PANEL_MEMBERS = 512;
export const MEMBER_LIMIT_NOTE = 'Question control limit reached';
export const CONTROLS_UNAVAILABLE_NOTE = 'Question controls unavailable';
export const IMAGE_UNAVAILABLE = 'Image unavailable';

type Emit = (event: { type: string; [k: string]: unknown }) => void;
export type FormRenderer = (question: QuestionDoc, ctx: FormContext) => FormView | null;

export interface QuestionPanelOptions {
  ownerDocument: Document;
  doc: CourseDocument;
  resolver: ProfileResolver;
  responses: ResponseStore;
  random: () => number;
  emit: Emit;
  slideId: string;
  showSubmit: boolean;
  formRenderer?: FormRenderer;
  isActive?: () => boolean;
  onSubmit?: (questionId: string) => void;
  onQuestionVariableWrite?: (variableId: string, value: unknown) => void;
  excludeFocus?: boolean;
  render: RenderOptions;
  /** Canvas height of a fixed-layout slide, for the profile's panel text sizes. */
  fixedCanvasHeight?: number;
}

export interface QuestionPanel {
  element: HTMLElement;
  media: HTMLMediaElement[];
  dispose(): void;
}

const FORMS: Record<string, (ctx: FormContext) => FormView> = {
  multiple_choice: multipleChoice,
  multiple_response: multipleResponse,
  true_false: trueFalse,
  fill_in_blank: fillInBlank,
  numeric,
  essay,
  word_bank: wordBank,
  categorize,
  likert,
  matching,
  sequence,
  hotspot,
  drag_and_drop: dragAndDrop,
};

/** How many members the panel would draw, by the kind's own counting. */
export function panelMemberCount(q: QuestionDoc): number {
  const n = (v: unknown) => (Array.isArray(v) ? v.length : 0);
  switch (q.type) {
    case 'multiple_choice':
    case 'multiple_response':
      return n(q.choices);
    case 'word_bank':
      return n(q.segments) + n(q.tokens);
    case 'categorize':
      return n(q.items) + n(q.categories);
    case 'likert':
      return n(q.statements) * n(q.scale);
    case 'matching':
      return n(q.sources) + n(q.targets);
    case 'sequence':
      return n(q.items);
    case 'drag_and_drop':
      return n(q.draggables) + n(q.dropTargets);
    case 'hotspot':
      return (
        n(q.regions) + (Array.isArray(q.regions) ? q.regions.reduce((s: number, r: any) => s + n(r?.points), 0) : 0)
      );
    default:
      return 0;
  }
}

let panelCount = 0;

function hiddenOnPath(el: HTMLElement): boolean {
  for (let n: HTMLElement | null = el; n; n = n.parentElement) {
    if (n.hidden || n.inert || n.getAttribute('aria-hidden') === 'true' || n.style.display === 'none') return true;
  }
  return false;
}

function itemImage(d: Document, asset: any, alt: string, options: QuestionPanelOptions): HTMLElement {
  const wrap = d.createElement('div');
  const note = d.createElement('span');
  note.setAttribute('role', 'note');
  note.textContent = IMAGE_UNAVAILABLE;
  wrap.append(note);
  const img = d.createElement('img');
  img.alt = alt;
  Object.assign(img.style, { display: 'block', width: '100%', height: 'auto' });
  if (asset.width) img.style.maxWidth = `${asset.width}px`;
  if (asset.width && asset.height) img.style.aspectRatio = `${asset.width} / ${asset.height}`;
  img.addEventListener('error', () => {
    img.remove();
    wrap.replaceChildren(note);
    options.emit({ type: 'assetUnavailable', assetId: asset.id, reason: 'failed', message: 'image decode failed' });
  });
  const resolve = options.render.assets ?? ((a: any) => a.uri ?? null);
  Promise.resolve(resolve(asset)).then(
    (url) => {
      if (!url) return;
      img.src = url;
      wrap.replaceChildren(img);
    },
    () => undefined,
  );
  return wrap;
}

function itemMedia(
  d: Document,
  assetId: unknown,
  alt: string,
  options: QuestionPanelOptions,
  media: HTMLMediaElement[],
) {
  const asset = (options.doc.assets ?? []).find((a) => a.id === assetId);
  const type = String(asset?.type ?? '');
  if (asset && (type === 'image' || type === 'vector' || type === 'svg')) return itemImage(d, asset, alt, options);
  if (asset && (type === 'audio' || type === 'video')) {
    const el = d.createElement(type === 'audio' ? 'audio' : 'video');
    el.controls = true;
    el.setAttribute('aria-label', alt);
    el.style.maxWidth = '100%';
    const resolve = options.render.assets ?? ((a: any) => a.uri ?? null);
    Promise.resolve(resolve(asset)).then(
      (url) => url && (el.src = url),
      () => undefined,
    );
    media.push(el);
    return el;
  }
  options.emit({ type: 'assetUnavailable', assetId: String(assetId), reason: 'missing', message: 'asset not found' });
  return null;
}

export function renderQuestion(question: QuestionDoc, options: QuestionPanelOptions): QuestionPanel {
  const d = options.ownerDocument;
  const { resolver, responses, emit } = options;
  const scope = `dm-question-${(panelCount += 1)}`;
  const media: HTMLMediaElement[] = [];
  const disposers: Array<() => void> = [];
  let alive = true;
  const section = d.createElement('section');
  section.className = 'dm-question';
  section.setAttribute('data-ccf-question', question.id);
  section.setAttribute('role', 'group');
  Object.assign(section.style, {
    position: 'relative',
    padding: '1em',
    maxHeight: '100%',
    overflowY: 'auto',
    boxSizing: 'border-box',
  });
  const prompt = d.createElement('div');
  prompt.id = `${scope}-prompt`;
  prompt.setAttribute('data-ccf-question-prompt', '');
  drawRichText(prompt, question.prompt, { ...options.render, skipAutoFit: true });
  section.append(prompt);
  const accessible = plainOf(question.accessibleText);
  if (accessible) section.setAttribute('aria-label', accessible);
  else section.setAttribute('aria-labelledby', prompt.id);

  // Profile text sizes refer to a reference slide height; a fixed slide scales them to its own canvas.
  const canvasHeight = options.fixedCanvasHeight ?? 0;
  if (canvasHeight > 0 && !options.doc.theme?.textSizePt) {
    const ref = Number(resolver.resolve('question.panel.referenceSlideHeightPx').value) || 720;
    const scale = (Number(options.doc.theme?.fontScalePercent) || 100) / 100;
    const px = (pt: number) => `${Math.round((pt * canvasHeight) / ref) * (96 / 72) * scale}px`;
    const promptPt = Number(resolver.resolve('question.panel.promptFontSizePt').value);
    const choicePt = Number(resolver.resolve('question.panel.choiceFontSizePt').value);
    if (choicePt > 0) section.style.fontSize = px(choicePt);
    if (promptPt > 0) {
      prompt.style.fontSize = px(promptPt);
      section.setAttribute('data-ccf-question-fill', '');
      Object.assign(section.style, { height: '100%', padding: '2.2em 3em' });
    }
  }

  if (question.mediaAssetId !== undefined) {
    const m = itemMedia(d, question.mediaAssetId, accessible || plainOf(question.prompt), options, media);
    if (m) section.append(m);
  }

  const body = d.createElement('div');
  body.setAttribute('data-ccf-question-body', '');
  section.append(body);

  const next = checkedRandom(options.random);
  const acting = () =>
    alive &&
    options.isActive?.() !== false &&
    section.isConnected &&
    !hiddenOnPath(section) &&
    section.getAttribute('data-ccf-question-locked') !== 'true';
  const labelOf = (key: string) => String(resolver.resolve(key).value);
  const ctx: FormContext = {
    question,
    d,
    doc: options.doc,
    resolver,
    scope,
    slideId: options.slideId,
    emit,
    render: options.render,
    read: () => responses.get(question.id),
    write(response, origin) {
      if (origin === 'shown') {
        responses.set(question.id, response, 'shown');
        return;
      }
      if (!acting()) return;
      responses.set(question.id, response, 'learner');
    },
    writeVariable(value) {
      if (acting() && typeof question.responseVariableId === 'string')
        options.onQuestionVariableWrite?.(question.responseVariableId, value);
    },
    acting,
    locked: () => section.getAttribute('data-ccf-question-locked') === 'true',
    shuffle: (list) => shuffledCopy(list, next),
    shuffles: () => resolver.resolve('question.shuffle', question.shuffle).value === true,
    label: labelOf,
    plain: plainOf,
    itemName(list, item) {
      const text = plainOf(item?.content).trim();
      if (text) return text;
      const i = (list ?? []).indexOf(item);
      return `${labelOf('question.labels.item')} ${i + 1}`;
    },
    drawText: (target, content) => drawRichText(target, content, { ...options.render, skipAutoFit: true }),
    drawItem(target, item) {
      drawRichText(target, item?.content, { ...options.render, skipAutoFit: true });
      if (item?.mediaAssetId !== undefined) {
        const m = itemMedia(d, item.mediaAssetId, plainOf(item.content), options, media);
        if (m) target.append(m);
      }
    },
    onDispose: (fn) => disposers.push(fn),
    media,
    promptId: prompt.id,
  };

  let view: FormView | null = null;
  const count = panelMemberCount(question);
  const addNote = (text: string) => {
    const n = d.createElement('div');
    n.setAttribute('role', 'note');
    n.className = 'dm-question-note';
    n.textContent = text;
    body.append(n);
  };
  if (count > MAX_PANEL_MEMBERS) {
    addNote(MEMBER_LIMIT_NOTE);
    emit({
      type: 'actionSkipped',
      action: 'renderQuestion',
      reason: 'invalid',
      triggerId: null,
      slideId: options.slideId,
      detail: { questionId: question.id, problem: 'questionMemberLimit', count },
    });
  } else {
    // A replacement renderer replaces the player's forms entirely; a kind it does not know is unavailable.
    const own = FORMS[question.type];
    view = options.formRenderer ? options.formRenderer(question, ctx) : own ? own(ctx) : null;
    if (!view) {
      addNote(CONTROLS_UNAVAILABLE_NOTE);
      emit({
        type: 'actionSkipped',
        action: 'renderQuestion',
        reason: 'unsupported',
        triggerId: null,
        slideId: options.slideId,
        detail: { questionId: question.id, questionType: question.type },
      });
    } else {
      body.append(view.element);
      view.refresh();
      disposers.push(responses.subscribe(question.id, () => alive && view?.refresh()));
    }
  }

  if (options.showSubmit && view) {
    const submit = d.createElement('button');
    submit.type = 'button';
    submit.className = 'dm-question-submit dm-button';
    submit.setAttribute('data-ccf-question-submit', '');
    submit.textContent = String(resolver.resolve('player.labels.submit', options.doc.player?.labels?.submit).value);
    submit.style.marginTop = '1em';
    submit.addEventListener('click', () => {
      if (alive && options.isActive?.() !== false) options.onSubmit?.(question.id);
    });
    section.append(submit);
  }

  if (options.excludeFocus) {
    for (const el of section.querySelectorAll<HTMLElement>('button, input, select, textarea, a, [tabindex]'))
      el.tabIndex = -1;
  }

  return {
    element: section,
    media,
    dispose() {
      if (!alive) return;
      alive = false;
      for (const fn of disposers.splice(0)) fn();
    },
  };
}
