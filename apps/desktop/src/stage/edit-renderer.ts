// Draws one slide the way the player would, in edit mode: nothing runs, everything can be seen and picked.
import type { JsonObject } from '@dunmarrow/ops';
import {
  createResolver,
  inWindow,
  renderInput,
  renderObjects,
  renderSlideStage,
  renderText,
  selectProfile,
  timelineLength,
  timingWindow,
  type ProfileResolver,
  type RenderOptions,
  type RenderedList,
  type StageRendering,
} from '@dunmarrow/runtime/drawing';

type ObjectDoc = Parameters<typeof renderObjects>[0][number];
type SlideDoc = Parameters<typeof renderSlideStage>[1];

import { EDIT_STYLE } from './edit-style';
import { displayName, finiteBounds, type Bounds } from './geometry';

export interface ViewPosition {
  slideId: string;
  layerId?: string | null;
  breakpointId?: string | null;
  timeSeconds: number;
}

/** Gives a page address for an asset; only blob: and data: addresses are drawn. */
export type AssetResolver = (asset: JsonObject) => string | null | undefined;

export interface EditRenderer {
  readonly root: HTMLElement;
  readonly stage: HTMLElement;
  show(view: ViewPosition): void;
  update(document: JsonObject): void;
  refreshText(document: JsonObject, objectId: string): boolean;
  /**
   * Redraws the given objects of the shown slide or layer in place, after a batch that changed only
   * them; false (nothing redrawn) when one of them cannot be redrawn alone, and the caller updates.
   * `boundsOnly`: the batch set only their bounds, so a frame whose size stayed is moved, not redrawn.
   */
  refreshObjects(document: JsonObject, objectIds: readonly string[], options?: { boundsOnly?: boolean }): boolean;
  renderTextDraft(objectId: string, text: unknown): HTMLElement;
  renderBlockTextDraft(blockId: string, text: unknown): HTMLElement;
  previewState(objectId: string, stateName: string | null): void;
  hitTest(x: number, y: number): string | null;
  objectRect(objectId: string): DOMRect | undefined;
  /** The displayed element of an object, for surfaces that overlay or edit it. */
  objectElement(objectId: string): HTMLElement | undefined;
  canEditObjectGeometry(objectId: string): boolean;
  canMoveBaseBounds(objectId: string): boolean;
  /** Moves and sizes displayed objects in place while a gesture runs, without rebuilding anything. */
  placeObjects(boxes: ReadonlyMap<string, Bounds>): void;
  /** How many times the slide was rebuilt; thumbnails and tests read it. */
  readonly rebuilds: number;
  /** Rises whenever a frame is drawn or the stage cleared: marks kept on frames need setting again. */
  readonly frameDraws: number;
  destroy(): void;
}

export const DESTROYED = 'Edit renderer is destroyed';
const TEXT_TYPES = new Set(['text', 'shape', 'button', 'vector']);
const PLAYER_WIDGETS = new Set([
  'tabs',
  'flipCards',
  'flipcards',
  'carousel',
  'hotspots',
  'accordion',
  'timeline',
  'process',
  'clickToReveal',
  'clicktoreveal',
]);
const EXTERNAL = /^(blob:|data:)/i;
const CONTROLS = 'button, input, select, textarea';
const FOCUSABLE = '[tabindex], a, button, input, select, textarea, iframe, video, audio, summary';
const LIVE_PARTS = `${FOCUSABLE}, [data-ccf-scrolling-panel], [draggable="true"]`;

const objectsOf = (v: unknown): JsonObject[] =>
  Array.isArray(v) ? (v as JsonObject[]).filter((o) => o && typeof o === 'object') : [];

function findSlide(doc: JsonObject, id: string): JsonObject | undefined {
  return objectsOf(doc.slides).find((s) => s.id === id);
}

function walk(list: JsonObject[], visit: (o: JsonObject, inGroup: boolean) => void, inGroup = false): void {
  for (const o of list) {
    visit(o, inGroup);
    walk(objectsOf(o.children), visit, true);
  }
}

function placeholderPrompt(object: JsonObject): string {
  const role = typeof object.placeholderRole === 'string' ? object.placeholderRole.toLowerCase() : '';
  const named = typeof object.name === 'string' && object.name.trim() === 'Title';
  if (role === 'title' || role === 'centertitle' || role === 'ctrtitle' || named) return 'Click to add title';
  if (role === 'subtitle' || role === 'subtitletext') return 'Click to add subtitle';
  if (role === 'caption') return 'Click to add caption';
  return 'Click to add text';
}

function plainOf(text: unknown): string {
  if (typeof text === 'string') return text;
  if (text && typeof text === 'object') {
    const t = text as Record<string, unknown>;
    if (typeof t.plain === 'string') return t.plain;
    const paras = Array.isArray(t.paragraphs) ? (t.paragraphs as Array<Record<string, unknown>>) : [];
    return paras
      .map((p) =>
        (Array.isArray(p.runs) ? (p.runs as Array<Record<string, unknown>>) : [])
          .map((r) => (typeof r.text === 'string' ? r.text : r.variableId ? '%' : ''))
          .join(''),
      )
      .join('\n');
  }
  return '';
}

/** A block row's words: its own text, or for a container (text beside an image, columns) its members' text. */
function blockText(block: JsonObject): string {
  const own = plainOf(block.text);
  if (own) return own;
  return objectsOf(block.blocks).map(blockText).filter(Boolean).join('\n');
}

// The player draws the paragraphs when a text has them, whatever its plain form says, so either
// holding words means the object is not empty.
function hasText(object: JsonObject): boolean {
  const text = object.text as JsonObject | undefined;
  if (/\S/.test(plainOf(text))) return true;
  return !!text && typeof text === 'object' && /\S/.test(plainOf({ paragraphs: text.paragraphs }));
}

/** A fill or outline the player paints, so the object shows on the slide without any text. */
function hasPaint(object: JsonObject): boolean {
  const shape = (object.shape ?? {}) as Record<string, unknown>;
  const fill = shape.fill as Record<string, unknown> | undefined;
  const stroke = shape.stroke as Record<string, unknown> | undefined;
  return (!!fill && fill.type !== 'none') || (typeof stroke?.widthPx === 'number' && stroke.widthPx > 0);
}

function isHotspotShape(object: JsonObject): boolean {
  if (object.type !== 'shape') return false;
  const shape = (object.shape ?? {}) as Record<string, unknown>;
  const fill = shape.fill as Record<string, unknown> | undefined;
  const noFill = !fill || fill.type === 'none';
  const stroke = shape.stroke as Record<string, unknown> | undefined;
  const noStroke = !stroke || stroke.width === 0 || stroke.type === 'none' || stroke.color === undefined;
  return noFill && noStroke && !hasText(object);
}

function cardLabel(object: JsonObject): string | undefined {
  if (object.type === 'webObject') {
    const web = (object.web ?? {}) as Record<string, unknown>;
    if (web.interaction) return undefined;
    return `Web content (view only): ${typeof web.url === 'string' ? web.url : ''}`;
  }
  if (object.type === 'widget') {
    const widget = (object.widget ?? {}) as Record<string, unknown>;
    const family = String(widget.family ?? widget.kind ?? 'widget');
    if (PLAYER_WIDGETS.has(family)) return undefined;
    const items = Array.isArray(widget.items) ? widget.items.length : 0;
    return `Widget: ${family}, ${items} items, view only`;
  }
  if (object.type === 'other') return `Unsupported object: ${String(object.nativeKind ?? object.type)}`;
  return undefined;
}

/** Media detail: the file name without an 8-hex-digit prefix, and the duration as m:ss. */
export function mediaFileName(uri: string): string {
  let name = uri.split(/[\\/]/).pop() ?? uri;
  try {
    name = decodeURIComponent(name);
  } catch {
    // keep the raw name
  }
  return name.replace(/^[0-9a-fA-F]{8}-/, '');
}

export function durationText(seconds: number | undefined): string | undefined {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return undefined;
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/**
 * One edit style sheet per page, shared by the stage and every thumbnail: a sheet added or taken
 * away makes the engine restyle the whole page, which a panel drawing and releasing thumbnails
 * as it scrolls would otherwise do each time.
 */
function shareEditStyle(page: Document) {
  if (page.querySelector('style[data-edit-style]')) return;
  const style = page.createElement('style');
  style.setAttribute('data-edit-style', '');
  style.textContent = EDIT_STYLE;
  (page.head ?? page.documentElement).append(style);
}

export function createEditRenderer(container: HTMLElement, document: JsonObject, assets: AssetResolver): EditRenderer {
  const page = container.ownerDocument;
  const root = page.createElement('div');
  root.setAttribute('data-edit-root', '');
  shareEditStyle(page);
  const stage = page.createElement('div');
  stage.setAttribute('data-edit-stage', '');
  stage.className = 'dm-stage dm-edit-stage';
  stage.setAttribute('role', 'group');
  root.append(stage);
  container.append(root);

  let doc = document;
  let resolver: ProfileResolver = createResolver(selectProfile(doc as never));
  let view: ViewPosition | undefined;
  let rendering: StageRendering | undefined;
  let layerList: RenderedList | undefined;
  let destroyed = false;
  let rebuilds = 0;
  // Frames decorated since the renderer was made, and the view and count the faded marks follow.
  let drawnFrames = 0;
  let fadedFor: string | undefined;
  const states = new Map<string, string>();
  let originals = new Map<string, JsonObject>();
  let frames = new Map<string, HTMLElement>();
  const baseIds = new Set<string>();
  const groupChildren = new Set<string>();
  /** Where each frame stood before a gesture started placing it. */
  const placed = new WeakMap<HTMLElement, Bounds & { transform: string }>();

  const alive = () => {
    if (destroyed) throw new Error(DESTROYED);
  };

  const onInertEvent = (e: Event) => {
    const t = e.target as Element | null;
    if (t?.closest?.('a, summary')) e.preventDefault();
  };
  stage.addEventListener('click', onInertEvent, true);
  stage.addEventListener('auxclick', onInertEvent, true);
  stage.addEventListener('keydown', onInertEvent, true);

  const variableName = (id: string): string | undefined => {
    const v = objectsOf(doc.variables).find((x) => x.id === id);
    return v ? String(v.name ?? v.id) : undefined;
  };
  const initialValue = (id: string): unknown => objectsOf(doc.variables).find((x) => x.id === id)?.defaultValue;

  function assetUrl(assetId: unknown): string | undefined {
    if (typeof assetId !== 'string') return undefined;
    const asset = objectsOf(doc.assets).find((a) => a.id === assetId);
    if (!asset || asset.external === true) return undefined;
    const url = assets(asset);
    return typeof url === 'string' && EXTERNAL.test(url) ? url : undefined;
  }

  function options(): RenderOptions {
    return {
      doc: doc as never,
      resolver,
      ownerDocument: page,
      ...(view ? { slideId: view.slideId } : {}),
      excludeFocus: true,
      // Nothing plays while editing: the stage picks objects itself, so the player's listeners would only cost.
      withoutObjectEvents: true,
      assets: (asset: unknown) => {
        const a = asset as JsonObject;
        if (!a || a.external === true) return null;
        const url = assets(a);
        return typeof url === 'string' && EXTERNAL.test(url) ? url : null;
      },
      resolveVariable: (id: string) => variableName(id) ?? id,
      getVariable: initialValue,
      renderInteraction: (object: ObjectDoc) => interactionPlaceholder(object as unknown as JsonObject),
      // Inputs look as they start in the player, and cannot be typed into or toggled while editing.
      renderInput: (object: ObjectDoc, o: RenderOptions) => {
        const box = renderInput(object, o);
        box.inert = true;
        return box;
      },
    };
  }

  /** Edit-mode copy: nothing starts hidden and nothing is hidden from picking. */
  function editable(object: JsonObject): JsonObject {
    const shown = states.has(String(object.id)) ? showState(object, states.get(String(object.id))!) : object;
    const copy: JsonObject = { ...shown };
    delete copy.initiallyHidden;
    if (copy.accessibility && typeof copy.accessibility === 'object') {
      const acc = { ...(copy.accessibility as JsonObject) };
      delete acc.hidden;
      copy.accessibility = acc;
    }
    if (Array.isArray(copy.children)) copy.children = objectsOf(copy.children).map(editable);
    // A view-only web object becomes a card: the player need not build its frame first.
    if (copy.type === 'webObject' && !(copy.web as JsonObject | undefined)?.interaction) copy.web = {};
    return copy;
  }

  function showState(object: JsonObject, name: string): JsonObject {
    const list = objectsOf(object.states);
    const state = list.find((s) => s.name === name);
    if (!state) return object;
    const look: JsonObject = { ...object };
    if (state.text !== undefined) look.text = state.text;
    if (state.opacity !== undefined) look.opacity = state.opacity;
    if (state.image && typeof state.image === 'object')
      look.image = { ...((object.image as JsonObject) ?? {}), ...(state.image as JsonObject) };
    const shape: JsonObject = { ...((object.shape as JsonObject) ?? {}) };
    for (const key of ['fill', 'stroke', 'shadow', 'glow']) if (state[key] !== undefined) shape[key] = state[key];
    look.shape = shape;
    return look;
  }

  function interactionPlaceholder(object: JsonObject): HTMLElement {
    const web = (object.web ?? {}) as JsonObject;
    const interaction = (web.interaction ?? {}) as JsonObject;
    const name = String(object.name ?? interaction.title ?? object.id);
    const box = page.createElement('div');
    box.className = 'dm-edit-interaction';
    const title = page.createElement('div');
    title.className = 'dm-edit-interaction__title';
    title.textContent = `Custom interaction: ${name}`;
    const vars = (key: string) => {
      const list = Array.isArray(interaction[key]) ? (interaction[key] as unknown[]).map(String) : [];
      return list.length ? list.join(', ') : 'none declared';
    };
    const reads = page.createElement('div');
    reads.textContent = `Reads: ${vars('reads')}`;
    const writes = page.createElement('div');
    writes.textContent = `Writes: ${vars('writes')}`;
    const note = page.createElement('p');
    note.textContent = 'Its page does not run while you edit. Play it here or preview the slide to try it.';
    const preview = page.createElement('button');
    preview.type = 'button';
    preview.textContent = 'Preview this slide';
    preview.setAttribute('data-edit-interaction-preview', String(object.id));
    const play = page.createElement('button');
    play.type = 'button';
    play.textContent = 'Play here';
    play.setAttribute('data-edit-interaction-play', String(object.id));
    box.append(title, reads, writes, note, preview, play);
    return box;
  }

  function card(text: string, role = 'note'): HTMLElement {
    const el = page.createElement('div');
    el.className = 'dm-edit-card';
    el.setAttribute('role', role);
    el.textContent = text;
    return el;
  }

  function mediaCard(object: JsonObject): HTMLElement {
    const kind = object.type === 'video' ? 'Video' : 'Audio';
    const media = (object.media ?? {}) as JsonObject;
    const asset = objectsOf(doc.assets).find((a) => a.id === (media.assetId ?? object.assetId));
    const name =
      (typeof object.name === 'string' && object.name.trim()) ||
      (object.accessibility as JsonObject | undefined)?.altText ||
      kind;
    const file = typeof asset?.uri === 'string' ? mediaFileName(asset.uri) : undefined;
    const duration = durationText((asset?.durationSeconds ?? media.durationSeconds) as number | undefined);
    const el = page.createElement('div');
    el.className = `dm-edit-media dm-edit-media--${kind.toLowerCase()}`;
    el.setAttribute('role', 'img');
    el.setAttribute('aria-label', `${kind}: ${[name, file, duration].filter(Boolean).join(', ')}`);
    const icon = page.createElement('span');
    icon.className = 'dm-edit-media__icon';
    icon.textContent = kind === 'Video' ? '▶' : '♪';
    const label = page.createElement('span');
    label.className = 'dm-edit-media__name';
    label.textContent = String(name);
    const detail = page.createElement('span');
    detail.className = 'dm-edit-media__detail';
    detail.textContent = [file, duration].filter(Boolean).join(' · ');
    el.append(icon, label, detail);
    return el;
  }

  function pictureOf(object: JsonObject): HTMLElement {
    const image = (object.image ?? {}) as JsonObject;
    const url = assetUrl(image.assetId ?? object.assetId);
    if (!url) {
      // A picture whose file is not at hand still has a name for screen readers.
      const alt = String((object.accessibility as JsonObject | undefined)?.altText ?? '').trim();
      const named = card('', 'img');
      named.setAttribute('aria-label', `Picture: ${alt || displayName(object)}`);
      return named;
    }
    const img = page.createElement('img');
    img.src = url;
    img.alt = String((object.accessibility as JsonObject | undefined)?.altText ?? '');
    img.draggable = false;
    Object.assign(img.style, {
      width: '100%',
      height: '100%',
      objectFit: image.fit === 'fill' ? 'fill' : 'contain',
      display: 'block',
    });
    return img;
  }

  // One look through a frame finds every part that could take focus, play or be dragged.
  function makeInert(el: HTMLElement) {
    for (const c of el.querySelectorAll<HTMLElement>(LIVE_PARTS)) {
      if (
        c.matches(CONTROLS) &&
        !c.hasAttribute('data-edit-interaction-play') &&
        !c.hasAttribute('data-edit-interaction-preview')
      )
        (c as HTMLButtonElement).disabled = true;
      if (c.matches(FOCUSABLE)) c.tabIndex = -1;
      if (c.hasAttribute('data-ccf-scrolling-panel')) c.style.overflowY = 'hidden';
      if (c.matches('video, audio')) {
        const m = c as HTMLMediaElement;
        m.controls = false;
        m.autoplay = false;
        m.pause?.();
      }
      if (c.getAttribute('draggable') === 'true') c.draggable = false;
    }
    if (el.tabIndex >= 0) el.tabIndex = -1;
  }

  /** Edit-mode marks and contents for one drawn frame. */
  function decorate(frame: HTMLElement, object: JsonObject, lockedLayer: boolean) {
    const id = String(object.id);
    drawnFrames += 1;
    frames.set(id, frame);
    frame.setAttribute('data-edit-object', id);
    if (object.initiallyHidden === true) frame.setAttribute('data-edit-initially-hidden', '');
    const state = states.get(id) ?? (typeof object.initialState === 'string' ? object.initialState : undefined);
    if (state && objectsOf(object.states).find((s) => s.name === state)?.builtIn === 'hidden')
      frame.setAttribute('data-edit-state-hidden', '');
    if (view?.breakpointId) {
      const o = objectsOf(object.breakpointOverrides).find((x) => x.breakpointId === view!.breakpointId);
      if (o?.hidden === true) {
        frame.setAttribute('data-edit-breakpoint-hidden', '');
        frame.style.display = '';
      }
      const b = finiteBounds(o?.bounds);
      if (b)
        Object.assign(frame.style, {
          left: `${b.x}px`,
          top: `${b.y}px`,
          width: `${b.width}px`,
          height: `${b.height}px`,
        });
    }
    if (lockedLayer) frame.setAttribute('data-edit-locked', '');
    if (isHotspotShape(object)) frame.setAttribute('data-edit-hotspot', '');
    if (typeof object.placeholderRole === 'string') {
      frame.setAttribute('data-edit-placeholder', object.placeholderRole);
      const badge = page.createElement('span');
      badge.className = 'dm-edit-placeholder-badge';
      badge.setAttribute('aria-hidden', 'true');
      badge.textContent = object.placeholderRole.charAt(0).toUpperCase() + object.placeholderRole.slice(1);
      frame.append(badge);
    }
    const label = cardLabel(object);
    if (label) {
      frame.replaceChildren(card(label));
      frame.setAttribute('data-edit-card', '');
    } else if (object.type === 'image' || (object.type === 'vector' && object.image)) {
      frame.replaceChildren(pictureOf(object));
    } else if (object.type === 'video' || object.type === 'audio') {
      frame.replaceChildren(mediaCard(object));
    }
    if (object.type === 'group') {
      frame.setAttribute('data-edit-group', '');
      const tag = page.createElement('span');
      tag.className = 'dm-edit-group-label';
      tag.setAttribute('aria-hidden', 'true');
      tag.textContent = `Group: ${String(object.name ?? object.id)}`;
      frame.append(tag);
    }
    if (object.type === 'text' && !hasText(object) && !hasPaint(object)) {
      frame.setAttribute('data-edit-empty-text', '');
      const prompt = page.createElement('span');
      prompt.className = 'dm-edit-empty-prompt';
      prompt.setAttribute('aria-hidden', 'true');
      prompt.textContent = placeholderPrompt(object);
      frame.append(prompt);
    }
    for (const span of frame.querySelectorAll<HTMLElement>('[data-ccf-var]')) {
      const vid = span.getAttribute('data-ccf-var')!;
      const name = variableName(vid);
      span.classList.add('dm-edit-variable-chip');
      if (name) span.title = `Variable ${name}`;
      else {
        span.classList.add('dm-edit-variable-missing');
        span.textContent = vid;
        span.title = `This text refers to a variable that is not in the course (${vid})`;
      }
    }
    markMissingNames(frame);
    makeInert(frame);
  }

  /** Text such as "%Score%" that has the shape of a variable name but names none. */
  function markMissingNames(frame: HTMLElement) {
    if (!frame.textContent?.includes('%')) return;
    const known = new Set(objectsOf(doc.variables).map((v) => String(v.name ?? v.id)));
    const walker = page.createTreeWalker(frame, 4);
    const hits: Text[] = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (/%[A-Za-z_][A-Za-z0-9_]*%/.test(n.nodeValue ?? '') && !n.parentElement?.closest('[data-ccf-var]'))
        hits.push(n as Text);
    }
    for (const node of hits) {
      const text = node.nodeValue ?? '';
      const parts = text.split(/(%[A-Za-z_][A-Za-z0-9_]*%)/);
      if (parts.every((p) => !/^%.+%$/.test(p) || known.has(p.slice(1, -1)))) continue;
      const holder = page.createDocumentFragment();
      for (const part of parts) {
        if (/^%[A-Za-z_][A-Za-z0-9_]*%$/.test(part) && !known.has(part.slice(1, -1))) {
          const span = page.createElement('span');
          span.className = 'dm-edit-variable-missing';
          span.title = `No variable is called ${part.slice(1, -1)}`;
          span.textContent = part;
          holder.append(span);
        } else if (part) holder.append(page.createTextNode(part));
      }
      node.replaceWith(holder);
    }
  }

  function decorateAll(list: JsonObject[], lockedLayer: boolean, scope: HTMLElement) {
    const drawn = new Map<string, HTMLElement>();
    for (const el of scope.querySelectorAll<HTMLElement>('[data-ccf-object]')) {
      if (el.closest('[data-ccf-master-layer]')) continue;
      const id = el.getAttribute('data-ccf-object')!;
      if (!drawn.has(id)) drawn.set(id, el);
    }
    walk(list, (o, inGroup) => {
      originals.set(String(o.id), o);
      if (inGroup) groupChildren.add(String(o.id));
      const frame = drawn.get(String(o.id));
      if (frame) decorate(frame, o, lockedLayer);
    });
  }

  function timeFade() {
    if (!view) return;
    // Timings change only with a redrawn object or slide; moving frames in place leaves them, so a
    // nudge does not look through every object and medium of the slide again.
    const key = `${view.slideId}\n${view.layerId ?? ''}\n${view.timeSeconds}\n${drawnFrames}`;
    if (key === fadedFor) return;
    fadedFor = key;
    const slide = findSlide(doc, view.slideId);
    if (!slide) return;
    const all: JsonObject[] = [...objectsOf(slide.objects)];
    const layer = view.layerId ? objectsOf(slide.layers).find((l) => l.id === view!.layerId) : undefined;
    if (layer) all.push(...objectsOf(layer.objects));
    const windows = all.map((o) => timingWindow(o as unknown as ObjectDoc, null, resolver));
    const duration = timelineLength(slide.durationSeconds, windows, resolver);
    const t = view.timeSeconds;
    windows.forEach((w) => {
      const frame = frames.get(w.objectId);
      if (!frame) return;
      const visible = inWindow(w, t, { duration } as never);
      if (!visible && t > 0) frame.setAttribute('data-edit-faded', '');
      else frame.removeAttribute('data-edit-faded');
    });
    for (const m of stage.querySelectorAll<HTMLMediaElement>('video, audio')) {
      try {
        m.pause();
        const owner = m.closest<HTMLElement>('[data-edit-object]')?.getAttribute('data-edit-object');
        const o = owner ? originals.get(owner) : undefined;
        const start = Number((o?.timing as JsonObject | undefined)?.startSeconds ?? 0);
        const pos = Math.max(0, t - start);
        m.currentTime = Number.isFinite(m.duration) ? Math.min(pos, m.duration) : pos;
      } catch {
        // media without a source has no position
      }
    }
  }

  /** The question a question slide presents, drawn with its answer key for the author. */
  function questionCard(slide: JsonObject): HTMLElement | undefined {
    const el = page.createElement('div');
    el.className = 'dm-edit-question';
    if (typeof slide.poolId === 'string') {
      const pool = objectsOf(doc.questionPools).find((p) => p.id === slide.poolId);
      if (!pool) return undefined;
      const total = Array.isArray(pool.questionIds) ? pool.questionIds.length : 0;
      const n =
        typeof slide.drawCount === 'number'
          ? slide.drawCount
          : typeof pool.drawCount === 'number'
            ? pool.drawCount
            : total;
      el.classList.add('dm-edit-question--bank');
      const title = page.createElement('div');
      title.className = 'dm-edit-question__prompt';
      title.textContent = `Question Bank Draw: ${String(pool.title ?? pool.id)}`;
      const draws = page.createElement('div');
      draws.textContent = `Draws ${n} of ${total} questions at random per attempt`;
      el.append(title, draws);
      return el;
    }
    const question = objectsOf(doc.questions).find((q) => q.id === slide.questionId);
    if (!question) return undefined;
    el.setAttribute('data-edit-question', String(question.id));
    const prompt = page.createElement('div');
    prompt.className = 'dm-edit-question__prompt';
    prompt.setAttribute('data-edit-question-part', 'prompt');
    prompt.textContent = plainOf(question.prompt);
    el.append(prompt);
    const keyed =
      question.answerKeyStatus !== 'unresolved' && (question.scoring as JsonObject | undefined)?.mode !== 'survey';
    const correct = new Set<string>();
    if (keyed && typeof question.correctChoiceId === 'string') correct.add(question.correctChoiceId);
    if (keyed && Array.isArray(question.correctChoiceIds))
      for (const id of question.correctChoiceIds) correct.add(String(id));
    const rows: Array<{ id: string; text: string }> = [];
    if (question.type === 'true_false') {
      rows.push(
        { id: 'true', text: plainOf(question.trueLabel) || 'True' },
        { id: 'false', text: plainOf(question.falseLabel) || 'False' },
      );
      if (keyed && typeof question.correctValue === 'boolean') correct.add(String(question.correctValue));
    } else {
      for (const key of ['choices', 'items', 'sources', 'draggables', 'tokens', 'statements']) {
        for (const c of objectsOf(question[key])) rows.push({ id: String(c.id), text: plainOf(c.content) });
        if (rows.length) break;
      }
    }
    if (rows.length) {
      const list = page.createElement('ul');
      list.className = 'dm-edit-question__choices';
      for (const row of rows) {
        const item = page.createElement('li');
        item.setAttribute('data-edit-question-part', 'choice');
        item.setAttribute('data-edit-choice', row.id);
        item.textContent = row.text;
        if (correct.has(row.id)) {
          item.setAttribute('data-edit-correct', '');
          const badge = page.createElement('span');
          badge.className = 'dm-edit-correct-badge';
          badge.textContent = 'Correct';
          item.append(' ', badge);
        }
        list.append(item);
      }
      el.append(list);
    }
    const key = keyed ? answerKey(question) : undefined;
    if (key) {
      const line = page.createElement('p');
      line.className = 'dm-edit-answer-key';
      line.textContent = key;
      el.append(line);
    }
    return el;
  }

  function answerKey(question: JsonObject): string | undefined {
    if (question.type === 'fill_in_blank') {
      const answers = objectsOf(question.acceptedAnswers).map((a) => String(a.text ?? ''));
      return answers.length ? `Answer key: ${answers.join(' | ')}` : undefined;
    }
    if (question.type === 'numeric') {
      const a = (question.answer ?? {}) as JsonObject;
      if (typeof a.equals === 'number')
        return typeof a.tolerance === 'number' && a.tolerance > 0
          ? `Answer key: ${a.equals} ± ${a.tolerance}`
          : `Answer key: ${a.equals}`;
      if (typeof a.min === 'number' && typeof a.max === 'number') return `Answer key: ${a.min} – ${a.max}`;
      return undefined;
    }
    if (question.type === 'hotspot' && Array.isArray(question.correctRegionIds))
      return `Correct hotspot: ${question.correctRegionIds.join(', ')}`;
    return undefined;
  }

  function clear() {
    drawnFrames += 1;
    rendering?.dispose();
    layerList?.dispose();
    rendering = undefined;
    layerList = undefined;
    // New maps rather than cleared ones: WebKit's collector keeps what a long-lived map once held
    // until a full collection, which holds every slide drawn since (stage and thumbnails alike).
    frames = new Map();
    originals = new Map();
    baseIds.clear();
    groupChildren.clear();
    stage.replaceChildren();
    stage.removeAttribute('style');
  }

  function rebuild() {
    clear();
    if (!view) return;
    const slide = findSlide(doc, view.slideId);
    if (!slide) return;
    rebuilds += 1;
    const opts = options();
    const blocks = slide.layout === 'blocks';
    if (blocks) {
      stage.setAttribute('aria-label', 'Course slide edit canvas');
      stage.classList.add('dm-edit-stage--blocks');
      stage.classList.remove('dm-edit-stage--layer');
      const editedLayer = view.layerId ? objectsOf(slide.layers).find((l) => l.id === view!.layerId) : undefined;
      if (editedLayer && Array.isArray(editedLayer.blocks)) {
        // A layer with blocks is a card over the dimmed page.
        stage.classList.add('dm-edit-stage--layer');
        const card = page.createElement('div');
        card.className = 'dm-edit-layer-card';
        card.setAttribute('data-edit-layer', String(editedLayer.id));
        const layerBlocks = objectsOf(editedLayer.blocks);
        if (layerBlocks.length === 0)
          card.textContent = 'This layer is empty. Insert text, an image or a button to add it to this layer.';
        for (const b of layerBlocks) {
          const el = page.createElement('div');
          el.className = 'dm-edit-block';
          el.setAttribute('data-edit-block', String(b.id));
          el.textContent = blockText(b) || `Unsupported block: ${String(b.type)}`;
          card.append(el);
        }
        stage.append(card);
      }
      for (const b of objectsOf(slide.blocks)) {
        const el = page.createElement('div');
        el.className = 'dm-edit-block';
        el.setAttribute('data-edit-block', String(b.id));
        el.setAttribute('data-block-type', String(b.type));
        const text = blockText(b);
        el.textContent =
          text || (b.type === 'continue' ? 'Continue control (view only)' : `Unsupported block: ${String(b.type)}`);
        stage.append(el);
      }
      return;
    }
    stage.classList.remove('dm-edit-stage--blocks', 'dm-edit-stage--layer');
    const editSlide = { ...slide, objects: objectsOf(slide.objects).map(editable) } as unknown as SlideDoc;
    rendering = renderSlideStage(stage, editSlide, opts);
    if (view.breakpointId) {
      const bp = objectsOf((doc.canvas as JsonObject | undefined)?.breakpoints).find(
        (b) => b.id === view!.breakpointId,
      );
      if (typeof bp?.canvasWidth === 'number') stage.style.width = `${bp.canvasWidth}px`;
      if (typeof bp?.canvasHeight === 'number') stage.style.height = `${bp.canvasHeight}px`;
    }
    for (const o of objectsOf(slide.objects)) baseIds.add(String(o.id));
    if (slide.kind === 'question' && objectsOf(slide.objects).length === 0) {
      const card = questionCard(slide);
      if (card) stage.append(card);
    }
    const layer = view.layerId ? objectsOf(slide.layers).find((l) => l.id === view!.layerId) : undefined;
    decorateAll(objectsOf(slide.objects), layer !== undefined, stage);
    if (layer) {
      const holder = page.createElement('div');
      holder.className = 'dm-edit-layer';
      holder.setAttribute('data-edit-layer', String(layer.id));
      Object.assign(holder.style, { position: 'absolute', inset: '0' });
      layerList = renderObjects(objectsOf(layer.objects).map(editable) as unknown as ObjectDoc[], opts);
      holder.append(...layerList.frames);
      stage.append(holder);
      decorateAll(objectsOf(layer.objects), false, holder);
    }
    timeFade();
  }

  /**
   * Puts a drawn frame at its object's new place when only the place changed: taking a frame out
   * of the stage and putting a new one in makes the engine repaint the whole slide, a move only
   * the two places. False when the frame must be drawn again instead.
   */
  function moveFrame(frame: HTMLElement, object: JsonObject): boolean {
    const b = finiteBounds(object.bounds);
    if (!b || view?.breakpointId || typeof object.type !== 'string' || object.type === 'group') return false;
    const s = frame.style;
    const at = placed.get(frame);
    // A gesture may have shifted the frame on its own layer: what was drawn is what it started from.
    const drawn = at ?? { width: parseFloat(s.width), height: parseFloat(s.height) };
    if (drawn.width !== b.width || drawn.height !== b.height) return false;
    if (at) {
      s.willChange = '';
      s.transform = at.transform;
      placed.delete(frame);
    }
    s.left = `${b.x}px`;
    s.top = `${b.y}px`;
    s.width = `${b.width}px`;
    s.height = `${b.height}px`;
    return true;
  }

  function requireView(): ViewPosition {
    if (!view) throw new Error('Open a slide first.');
    return view;
  }

  function shownObject(id: string): JsonObject | undefined {
    return originals.get(id);
  }

  function geometryFree(object: JsonObject): boolean {
    // A displayed look with a position of its own cannot be moved through the object's bounds.
    const state =
      states.get(String(object.id)) ?? (typeof object.initialState === 'string' ? object.initialState : undefined);
    const list = objectsOf(object.states);
    const normal = list.find((s) => s.builtIn === 'normal' || s.name === 'Normal');
    const shown = state ? list.find((s) => s.name === state) : undefined;
    for (const s of [normal, shown]) {
      if (!s) continue;
      if (s.bounds !== undefined || objectsOf(s.objects).length > 0) return false;
    }
    return objectsOf(object.children).every(geometryFree);
  }

  const api: EditRenderer = {
    root,
    stage,
    get rebuilds() {
      return rebuilds;
    },
    get frameDraws() {
      return drawnFrames;
    },
    show(next) {
      alive();
      if (!Number.isFinite(next.timeSeconds) || next.timeSeconds < 0) throw new Error('Invalid editor playhead');
      const slide = findSlide(doc, next.slideId);
      if (!slide) throw new Error(`Unknown slide: ${next.slideId}`);
      if (next.layerId && !objectsOf(slide.layers).some((l) => l.id === next.layerId))
        throw new Error(`Unknown layer: ${next.layerId}`);
      if (
        next.breakpointId &&
        !objectsOf((doc.canvas as JsonObject | undefined)?.breakpoints).some((b) => b.id === next.breakpointId)
      ) {
        throw new Error(`Unknown breakpoint: ${next.breakpointId}`);
      }
      const prior = view;
      view = { ...next };
      const sameFrame = prior && prior.slideId === next.slideId && (prior.layerId ?? null) === (next.layerId ?? null);
      if (!sameFrame) states.clear();
      if (sameFrame && (prior.breakpointId ?? null) === (next.breakpointId ?? null) && rebuilds > 0) {
        timeFade();
        return;
      }
      rebuild();
    },
    update(next) {
      alive();
      doc = next;
      resolver = createResolver(selectProfile(doc as never));
      if (!view) return;
      const slide = findSlide(doc, view.slideId);
      if (!slide) {
        view = undefined;
        clear();
        return;
      }
      if (view.layerId && !objectsOf(slide.layers).some((l) => l.id === view!.layerId))
        view = { ...view, layerId: null };
      if (
        view.breakpointId &&
        !objectsOf((doc.canvas as JsonObject | undefined)?.breakpoints).some((b) => b.id === view!.breakpointId)
      ) {
        view = { ...view, breakpointId: null };
      }
      rebuild();
    },
    refreshText(next, objectId) {
      alive();
      const old = frames.get(objectId);
      if (!old || !view || groupChildren.has(objectId) || old.hasAttribute('data-edit-locked') || states.size > 0)
        return false;
      const slide = findSlide(next, view.slideId);
      if (!slide) return false;
      let object: JsonObject | undefined;
      walk([...objectsOf(slide.objects), ...objectsOf(slide.layers).flatMap((l) => objectsOf(l.objects))], (o) => {
        if (o.id === objectId) object = o;
      });
      if (
        !object ||
        !TEXT_TYPES.has(String(object.type)) ||
        (object.type === 'vector' && object.image) ||
        object.type === 'group'
      )
        return false;
      if (objectsOf(object.states).some((s) => objectsOf(s.objects).length > 0)) return false;
      doc = next;
      const index = Number(old.style.zIndex) || 0;
      const fresh = renderObjects([editable(object)] as unknown as ObjectDoc[], options());
      const frame = fresh.frames[0];
      if (!frame) return false;
      frame.style.zIndex = String(index);
      old.replaceWith(frame);
      originals.set(objectId, object);
      decorate(frame, object, false);
      return true;
    },
    refreshObjects(next, objectIds, refresh = {}) {
      alive();
      if (!view || states.size > 0) return false;
      const slide = findSlide(next, view.slideId);
      if (!slide || slide.layout === 'blocks') return false;
      const layer = view.layerId ? objectsOf(slide.layers).find((l) => l.id === view!.layerId) : undefined;
      if (view.layerId && !layer) return false;
      const found = new Map<string, JsonObject>();
      const wanted = new Set(objectIds);
      for (const o of [...objectsOf(slide.objects), ...objectsOf(layer?.objects)])
        if (wanted.has(String(o.id))) found.set(String(o.id), o);
      // Group members, groups and looks with objects of their own are drawn with their neighbours.
      for (const id of wanted) {
        const object = found.get(id);
        const old = frames.get(id);
        if (!object || !old || groupChildren.has(id) || object.type === 'group') return false;
        if (objectsOf(object.states).some((st) => objectsOf(st.objects).length > 0)) return false;
      }
      doc = next;
      for (const [id, object] of found) {
        const old = frames.get(id)!;
        if (refresh.boundsOnly && moveFrame(old, object)) {
          originals.set(id, object);
          continue;
        }
        const frame = renderObjects([editable(object)] as unknown as ObjectDoc[], options()).frames[0];
        if (!frame) return false;
        frame.style.zIndex = old.style.zIndex;
        old.replaceWith(frame);
        originals.set(id, object);
        decorate(frame, object, layer !== undefined && baseIds.has(id));
      }
      timeFade();
      return true;
    },
    renderTextDraft(objectId, text) {
      alive();
      const object = shownObject(objectId);
      const frame = frames.get(objectId);
      if (!object || !frame || frame.hasAttribute('data-edit-locked') || states.has(objectId))
        throw new Error('This displayed text is not editable.');
      const paras =
        text && typeof text === 'object' ? ((text as JsonObject).paragraphs as JsonObject[] | undefined) : undefined;
      for (const p of paras ?? []) {
        for (const r of objectsOf(p.runs)) {
          if (typeof r.variableId === 'string' && !variableName(r.variableId))
            throw new Error('This text variable no longer exists.');
        }
      }
      const el = renderText({ ...(editable(object) as unknown as ObjectDoc), text } as ObjectDoc, options());
      for (const a of el.querySelectorAll('a')) a.removeAttribute('href');
      return el;
    },
    renderBlockTextDraft(blockId, text) {
      alive();
      const slide = view ? findSlide(doc, view.slideId) : undefined;
      const block = objectsOf(slide?.blocks).find((b) => b.id === blockId);
      if (!block || !['heading', 'text', 'quote', 'statement', 'list'].includes(String(block.type))) {
        throw new Error('This displayed block text is not editable.');
      }
      const el = page.createElement('div');
      el.className = 'dm-edit-block-draft';
      el.textContent = plainOf(text);
      return el;
    },
    previewState(objectId, stateName) {
      alive();
      const object = shownObject(objectId);
      if (!object) throw new Error(`Unknown displayed object: ${objectId}`);
      if (stateName === null) states.delete(objectId);
      else {
        if (!objectsOf(object.states).some((s) => s.name === stateName)) throw new Error(`Unknown state: ${stateName}`);
        states.set(objectId, stateName);
      }
      rebuild();
    },
    hitTest(x, y) {
      alive();
      const hits = typeof page.elementsFromPoint === 'function' ? page.elementsFromPoint(x, y) : [];
      for (const el of hits) {
        if (el === stage) break;
        if (!stage.contains(el)) continue;
        const frame = el.closest<HTMLElement>('[data-edit-object]');
        if (!frame || !stage.contains(frame)) continue;
        // A child of a group picks the whole group: the top-level frame under the stage.
        let top: HTMLElement = frame;
        for (
          let cur: HTMLElement | null = frame.parentElement?.closest<HTMLElement>('[data-edit-object]') ?? null;
          cur && stage.contains(cur);
          cur = cur.parentElement?.closest<HTMLElement>('[data-edit-object]') ?? null
        )
          top = cur;
        if (top.hasAttribute('data-edit-locked')) continue;
        return top.getAttribute('data-edit-object');
      }
      return null;
    },
    objectRect(objectId) {
      alive();
      return frames.get(objectId)?.getBoundingClientRect();
    },
    objectElement(objectId) {
      alive();
      return frames.get(objectId);
    },
    canEditObjectGeometry(objectId) {
      alive();
      const v = requireView();
      const slide = findSlide(doc, v.slideId);
      const object = shownObject(objectId);
      const frame = frames.get(objectId);
      if (!slide || slide.layout === 'blocks' || !object || !frame || frame.hasAttribute('data-edit-locked'))
        return false;
      return finiteBounds(object.bounds) !== undefined && geometryFree(object);
    },
    canMoveBaseBounds(objectId) {
      return api.canEditObjectGeometry(objectId) && !view?.breakpointId;
    },
    placeObjects(boxes) {
      alive();
      for (const [id, b] of boxes) {
        const frame = frames.get(id);
        if (!frame) continue;
        const s = frame.style;
        let at = placed.get(frame);
        if (!at) {
          at = {
            x: parseFloat(s.left) || 0,
            y: parseFloat(s.top) || 0,
            width: parseFloat(s.width) || 0,
            height: parseFloat(s.height) || 0,
            transform: s.transform,
          };
          placed.set(frame, at);
        }
        if (b.width === at.width && b.height === at.height) {
          // A pure move is composited: the frame slides on its own layer and nothing else repaints.
          const dx = b.x - at.x;
          const dy = b.y - at.y;
          s.willChange = dx === 0 && dy === 0 ? '' : 'transform';
          s.transform = dx === 0 && dy === 0 ? at.transform : `translate(${dx}px, ${dy}px) ${at.transform}`.trim();
          s.left = `${at.x}px`;
          s.top = `${at.y}px`;
        } else {
          s.willChange = '';
          s.transform = at.transform;
          s.left = `${b.x}px`;
          s.top = `${b.y}px`;
          s.width = `${b.width}px`;
          s.height = `${b.height}px`;
        }
      }
    },
    destroy() {
      if (destroyed) return;
      clear();
      stage.removeEventListener('click', onInertEvent, true);
      stage.removeEventListener('auxclick', onInertEvent, true);
      stage.removeEventListener('keydown', onInertEvent, true);
      root.remove();
      destroyed = true;
    },
  };
  return api;
}
