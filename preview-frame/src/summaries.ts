// One readable line per interesting player event, in the author's words, for the Preview
// panel's interaction log. Pure: an event and the course document in, text out.

type Doc = any;
type Rec = Record<string, any>;

export const OBJECT_TYPE_LABELS: Record<string, string> = {
  text: 'Text box',
  image: 'Image',
  vector: 'Shape',
  shape: 'Shape',
  button: 'Button',
  video: 'Video',
  audio: 'Audio',
  webObject: 'Web object',
  widget: 'Widget',
  table: 'Table',
  textEntry: 'Text entry box',
  slider: 'Slider',
  dial: 'Dial',
  checkbox: 'Check box',
  radioButton: 'Option button',
  dropdown: 'Drop-down list',
  group: 'Group',
  other: 'Object',
};

const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const cut28 = (s: string): string => (s.length > 28 ? s.slice(0, 28) + '…' : s);

/** The plain text of a course text record ({plain, paragraphs}), or of a plain string. */
export function plainText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (!value || typeof value !== 'object') return '';
  const o = value as Rec;
  if (typeof o.plain === 'string') return o.plain;
  if (Array.isArray(o.paragraphs)) {
    return o.paragraphs
      .map((p: Rec) =>
        Array.isArray(p?.runs) ? p.runs.map((r: Rec) => (typeof r?.text === 'string' ? r.text : '')).join('') : '',
      )
      .join('\n');
  }
  return typeof o.text === 'string' ? o.text : '';
}
const firstLine = (value: unknown): string =>
  cut28(
    (
      plainText(value)
        .split(/\r?\n/)
        .find((l) => l.trim() !== '') ?? ''
    ).trim(),
  );

export function nameIsSourceId(name: unknown, item: Rec): boolean {
  const n = trimmed(name);
  if (!n) return false;
  const id = typeof item.id === 'string' ? item.id : '';
  const ref =
    item.sourceRef && typeof item.sourceRef === 'object' ? trimmed(item.sourceRef.id) : trimmed(item.sourceRef);
  return n === ref || n === id || (id.includes(':') && n === id.slice(id.lastIndexOf(':') + 1));
}

/** The slide's title when it has visible text, otherwise "Slide " and its position. */
export function deriveSlideLabel(slide: Rec, index: number): string {
  const title = trimmed(slide.title);
  return title ? title : `Slide ${index + 1}`;
}

export function slideDisplayName(doc: Doc, slideId: unknown): string {
  if (typeof slideId !== 'string' || !slideId) return 'a slide';
  const slides = list(doc?.slides);
  const i = slides.findIndex((s) => s.id === slideId);
  return i < 0 ? slideId : deriveSlideLabel(slides[i]!, i);
}

export function layerDisplayName(slide: Rec | undefined, layerId: unknown): string {
  if (typeof layerId !== 'string' || !layerId) return 'this layer';
  const layers = list(slide?.layers);
  const i = layers.findIndex((l) => l.id === layerId);
  if (i < 0) return layerId;
  const name = trimmed(layers[i]!.name);
  return name && !nameIsSourceId(name, layers[i]!) ? name : `Layer ${i + 1}`;
}

export function findLayerLabel(doc: Doc, layerId: unknown): string {
  if (typeof layerId !== 'string' || !layerId) return 'this layer';
  const slide = list(doc?.slides).find((s) => list(s.layers).some((l) => l.id === layerId));
  return slide ? layerDisplayName(slide, layerId) : layerId;
}

export function variableDisplayName(doc: Doc, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'a variable';
  const v = list(doc?.variables).find((x) => x.id === id);
  return v && typeof v.name === 'string' && v.name !== '' ? v.name : id;
}

export function quizDisplayName(doc: Doc, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'this quiz';
  const quizzes = list(doc?.quizzes);
  const i = quizzes.findIndex((q) => q.id === id);
  if (i < 0) return id;
  return trimmed(quizzes[i]!.title) || `Quiz ${i + 1}`;
}

export function questionDisplayName(doc: Doc, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'this question';
  const questions = list(doc?.questions);
  const i = questions.findIndex((q) => q.id === id);
  if (i < 0) return id;
  const q = questions[i]!;
  return trimmed(q.title) || firstLine(q.prompt) || `Question ${i + 1}`;
}

interface Hit {
  object: Rec;
  index: number;
}

function findInObjects(objects: Rec[], id: string): Hit | null {
  for (let i = 0; i < objects.length; i++) {
    const o = objects[i]!;
    if (o.id === id) return { object: o, index: i };
    const nested = findInObjects(list(o.children), id);
    if (nested) return nested;
    for (const state of list(o.states)) {
      const inState = findInObjects(list(state.objects), id);
      if (inState) return inState;
    }
  }
  return null;
}

function findInBlocks(blocks: Rec[], id: string): Hit | null {
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i]!;
    if (b.id === id) return { object: b, index: i };
    const nested = findInBlocks(list(b.blocks), id);
    if (nested) return nested;
  }
  return null;
}

function findOnSlide(slide: Rec, id: string): Hit | null {
  let hit = findInObjects(list(slide.objects), id) ?? findInBlocks(list(slide.blocks), id);
  for (const layer of list(slide.layers)) hit = hit ?? findInObjects(list(layer.objects), id);
  return hit;
}

function findObject(doc: Doc, slideId: unknown, id: string): Hit | null {
  const slides = list(doc?.slides);
  const current = slides.find((s) => s.id === slideId);
  let hit = current ? findOnSlide(current, id) : null;
  for (const s of slides) hit = hit ?? findOnSlide(s, id);
  hit = hit ?? findInObjects(list(doc?.master?.objects), id);
  for (const layout of list(doc?.layouts)) hit = hit ?? findInObjects(list(layout.objects), id);
  return hit;
}

export function objectDisplayName(doc: Doc, slideId: unknown, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'an object';
  const hit = findObject(doc, slideId, id);
  if (!hit) return id;
  const o = hit.object;
  const name = trimmed(o.name);
  const sourceId = nameIsSourceId(name, o);
  if (name && !sourceId) return name;
  const text = firstLine(o.text);
  if (text) return text;
  if (sourceId) return OBJECT_TYPE_LABELS[o.type as string] ?? 'Object';
  return `Object ${hit.index + 1}`;
}

export function blockDisplayName(doc: Doc, slideId: unknown, blockId: unknown): string {
  const id = typeof blockId === 'string' ? blockId : '';
  const slide = list(doc?.slides).find((s) => s.id === slideId);
  const hit = slide && id ? findInBlocks(list(slide.blocks), id) : null;
  if (!hit) return id;
  const b = hit.object;
  if (b.type === 'button') {
    const label = trimmed(plainText(b.text));
    return label ? `the "${cut28(label)}" button` : 'the button';
  }
  if (b.type === 'image') {
    const asset = list(doc?.assets).find((a) => a.id === b.assetId);
    const alt = trimmed(asset?.altText);
    return alt ? `the image "${cut28(alt)}"` : 'the image';
  }
  return id;
}

export function cuePointDisplayName(doc: Doc, slideId: unknown, cuePointId: unknown): string {
  if (typeof cuePointId !== 'string' || !cuePointId) return 'a cue point';
  const slides = list(doc?.slides);
  const ordered = [...slides.filter((s) => s.id === slideId), ...slides.filter((s) => s.id !== slideId)];
  for (const s of ordered) {
    const cues = list(s.cuePoints);
    const i = cues.findIndex((c) => c.id === cuePointId);
    if (i < 0) continue;
    const name = trimmed(cues[i]!.name) || `Cue point ${i + 1}`;
    return `${name} (${cues[i]!.timeSeconds}s)`;
  }
  return cuePointId;
}

function bookmarkLabel(doc: Doc, slideId: unknown, objectId: unknown, bookmarkId: unknown): string {
  const hit = typeof objectId === 'string' && objectId ? findObject(doc, slideId, objectId) : null;
  const mark = list(hit?.object.media?.bookmarks).find((b) => b.id === bookmarkId);
  return (
    trimmed(mark?.label) || (typeof bookmarkId === 'string' && bookmarkId ? bookmarkId : 'an unspecified bookmark')
  );
}

export function eventSentence(doc: Doc, slideId: unknown, event: Rec | undefined): string {
  const e = event ?? {};
  const x = objectDisplayName(doc, slideId, e.objectId);
  const y = objectDisplayName(doc, slideId, e.targetObjectId);
  switch (e.type) {
    case 'click':
      return (
        'When the learner clicks ' +
        (typeof e.blockId === 'string' && e.blockId ? blockDisplayName(doc, slideId, e.blockId) : x)
      );
    case 'doubleClick':
      return 'When the learner double-clicks ' + x;
    case 'mouseEnter':
      return 'When the mouse enters ' + x;
    case 'mouseLeave':
      return 'When the mouse leaves ' + x;
    case 'timelineStart':
      return 'When the timeline starts';
    case 'timelineEnd':
      return 'When the timeline ends';
    case 'lostFocus':
      return `When ${x} loses focus`;
    case 'valueChanged':
      return `When the value of ${x} changes`;
    case 'variableChanged':
      return `When variable ${variableDisplayName(doc, e.variableId)} changes`;
    case 'stateChanged':
      return e.state ? `When ${x} enters state ${e.state}` : `When the state of ${x} changes`;
    case 'keyPress': {
      const mods = Array.isArray(e.modifiers) && e.modifiers.length ? e.modifiers.join('+') + '+' : '';
      return 'When the learner presses ' + mods + (e.key || 'a key') + (e.objectId ? ' on ' + x : '');
    }
    case 'dropOn':
      return `When ${x} is dropped on ${y}`;
    case 'mediaBookmark':
      return `When media ${x} reaches bookmark ${bookmarkLabel(doc, slideId, e.objectId, e.bookmarkId)}`;
    case 'mediaEnded':
      return `When media ${x} ends`;
    case 'cuePoint':
      return `When timeline reaches cue point ${cuePointDisplayName(doc, slideId, e.cuePointId)}`;
    case 'playerNext':
      return 'When the learner clicks Player Next';
    case 'playerPrevious':
      return 'When the learner clicks Player Previous';
    case 'playerSubmit':
      return 'When the learner clicks Player Submit';
    case 'questionSubmitted':
      return `When question ${questionDisplayName(doc, e.questionId)} is submitted`;
    case 'objectsIntersect':
      return `When ${x} intersects ${y}`;
    case 'intersectionEnds':
      return `When intersection of ${x} and ${y} ends`;
    case 'objectEntersSlide':
      return `When ${x} enters the slide`;
    case 'objectLeavesSlide':
      return `When ${x} leaves the slide`;
    default:
      return String(e.type ?? 'When something happens');
  }
}

export function findTriggerLabel(doc: Doc, triggerId: unknown): string {
  for (const slide of list(doc?.slides)) {
    const triggers = [...list(slide.triggers), ...list(slide.layers).flatMap((l) => list(l.triggers))];
    const t = triggers.find((x) => x.id === triggerId);
    if (t) return trimmed(t.name) || eventSentence(doc, slide.id, t.event);
  }
  return String(triggerId ?? '');
}

// The desktop shell's page global and its loopback address for named commands.
const SHELL_GLOBAL = '__PELMAR__';
const GLOBALS = '(?:window|globalThis|self)';
const Q = `['"\`]`;

/** String literals inside bracketed property expressions, joined, so split names are still seen. */
function bracketSpellings(script: string, after = ''): string[] {
  const out: string[] = [];
  for (const m of script.matchAll(new RegExp(`\\[([^\\[\\]]{1,200})\\]${after}`, 'g'))) {
    const inner = m[1]!;
    const pieces = [...inner.matchAll(/(['"`])((?:(?!\1)[^\\]|\\.){0,64})\1/g)].map((p) => p[2]!);
    if (pieces.length) out.push(pieces.join(''));
  }
  return out;
}
const INVOKE_AFTER = `\\s*(?:\\??\\.\\s*invoke\\b|\\[\\s*['"\`]invoke['"\`]\\s*\\])`;

export const ESCAPE_PATTERNS: ReadonlyArray<{ label: string; detect: (script: string) => boolean }> = [
  {
    label: `window.${SHELL_GLOBAL}`,
    detect: (s) =>
      new RegExp(`(?<![\\w$])${SHELL_GLOBAL}(?![\\w$])`).test(s) ||
      bracketSpellings(s).some((p) => p.includes(SHELL_GLOBAL)),
  },
  {
    label: 'window.parent',
    detect: (s) =>
      new RegExp(
        `\\b${GLOBALS}\\s*(?:\\??\\.\\s*(?:parent|top|frameElement|opener)\\b|\\[\\s*${Q}(?:parent|top|frameElement|opener)${Q}\\s*\\])`,
      ).test(s),
  },
  { label: 'fetch', detect: (s) => /\b(?:fetch|XMLHttpRequest|WebSocket|EventSource|sendBeacon)\b/.test(s) },
  { label: 'localStorage', detect: (s) => /\b(?:localStorage|sessionStorage|indexedDB)\b/.test(s) },
  {
    label: 'ipc.invoke',
    detect: (s) =>
      /\bwebkit\s*\.\s*messageHandlers\b/.test(s) ||
      /(?<![\w$])__dunmarrow(?![\w$])/.test(s) ||
      /\bipc:\/\/localhost|\bipc\.localhost\b/i.test(s) ||
      new RegExp(`(?:(?<![\\w$])${SHELL_GLOBAL}|\\bipc|\\bmessageHandlers)${INVOKE_AFTER}`).test(s) ||
      bracketSpellings(s, INVOKE_AFTER).some((p) => p.includes(SHELL_GLOBAL) || p.includes('__dunmarrow')),
  },
  {
    label: 'window.open',
    detect: (s) => new RegExp(`\\b${GLOBALS}\\s*(?:\\.\\s*open\\s*\\(|\\[\\s*${Q}open${Q}\\s*\\]\\s*\\()`).test(s),
  },
  {
    label: 'document.cookie',
    detect: (s) => new RegExp(`\\bdocument\\s*(?:\\.\\s*cookie\\b|\\[\\s*${Q}cookie${Q}\\s*\\])`).test(s),
  },
  { label: 'dynamicCode', detect: (s) => /\beval\s*\(|\bFunction\s*\(|\bimport\(/.test(s) },
];

/** Labels of the kinds of sandbox escape a script's text refers to, in table order. Advisory only. */
export function detectPreviewEscapeAttempts(script: unknown): string[] {
  if (typeof script !== 'string' || script === '') return [];
  return ESCAPE_PATTERNS.filter((p) => p.detect(script)).map((p) => p.label);
}

function scriptsOfActions(doc: Doc, actions: unknown, out: string[], groups: Set<string>): void {
  for (const a of list(actions)) {
    if (a.type === 'executeJavaScript' && typeof a.code === 'string') out.push(a.code);
    if (a.type === 'if') {
      scriptsOfActions(doc, a.then, out, groups);
      scriptsOfActions(doc, a.else, out, groups);
    }
    if (a.type === 'runActionGroup' && typeof a.actionGroupId === 'string' && !groups.has(a.actionGroupId)) {
      groups.add(a.actionGroupId);
      const group = list(doc?.actionGroups).find((g) => g.id === a.actionGroupId);
      if (group) scriptsOfActions(doc, group.actions, out, groups);
    }
  }
}

function widgetPanelsOf(widget: unknown): Rec[] {
  if (!widget || typeof widget !== 'object') return [];
  const w = widget as Rec;
  const content = (items: unknown, ...keys: string[]) =>
    list(items).flatMap((i) => keys.map((k) => i[k]).filter((p) => p && typeof p === 'object'));
  switch (w.family) {
    case 'tabs':
      return content(w.tabs, 'content');
    case 'flipCards':
      return content(w.cards, 'front', 'back');
    case 'carousel':
    case 'accordion':
      return content(w.items, 'content');
    case 'timeline':
      return content(w.nodes, 'content');
    case 'process':
      return content(w.steps, 'content');
    case 'hotspots':
      return content(w.spots, 'content');
    case 'clickToReveal':
      return content(w.cards, 'content');
    case 'other':
      return list(w.panels);
    default:
      return [];
  }
}

/** Every trigger of a slide: its own, its layers', and those of the widget panels on it (nested). */
export function triggersOfSlide(slide: Rec): Rec[] {
  const out: Rec[] = [...list(slide.triggers)];
  for (const l of list(slide.layers)) out.push(...list(l.triggers));
  const seen = new Set<unknown>();
  const visitPanel = (panel: Rec) => {
    if (seen.has(panel)) return;
    seen.add(panel);
    out.push(...list(panel.triggers));
    visitObjects(list(panel.objects));
    visitBlocks(list(panel.blocks));
  };
  const visitObjects = (objects: Rec[]) => {
    for (const o of objects) {
      widgetPanelsOf(o.widget).forEach(visitPanel);
      visitObjects(list(o.children));
    }
  };
  const visitBlocks = (blocks: Rec[]) => {
    for (const b of blocks) {
      widgetPanelsOf(b.widget).forEach(visitPanel);
      visitObjects(list(b.objects));
      visitBlocks(list(b.blocks));
    }
  };
  visitObjects(list(slide.objects));
  for (const l of list(slide.layers)) visitObjects(list(l.objects));
  visitBlocks(list(slide.blocks));
  return out;
}

/** The course scripts of actions, through "if" branches and action groups (each group once). */
export function scriptsOf(doc: Doc, actions: unknown, groups: Set<string> = new Set()): string[] {
  const out: string[] = [];
  scriptsOfActions(doc, actions, out, groups);
  return out;
}

export function findSkippedScriptEscapeAttempts(doc: Doc, slideId: unknown, triggerId: unknown): string[] {
  const slides = list(doc?.slides).filter((s) => !slideId || s.id === slideId);
  const triggers = slides.flatMap(triggersOfSlide).filter((t) => !triggerId || t.id === triggerId);
  const scripts: string[] = [];
  const groups = new Set<string>();
  for (const t of triggers) scriptsOfActions(doc, t.actions, scripts, groups);
  if (scripts.length === 0) {
    for (const g of list(doc?.actionGroups))
      if (!triggerId || g.id === triggerId) scriptsOfActions(doc, g.actions, scripts, new Set([g.id]));
  }
  const found = new Set(scripts.flatMap(detectPreviewEscapeAttempts));
  return ESCAPE_PATTERNS.map((p) => p.label).filter((l) => found.has(l));
}

function cleanError(value: unknown): string {
  const raw =
    typeof value === 'string'
      ? value
      : value instanceof Error
        ? value.message
        : value === undefined || value === null
          ? ''
          : String(value);
  const text = raw.replace(/\s+/g, ' ').trim();
  if (!text) return 'Unknown error';
  return text.length > 240 ? text.slice(0, 239) + '…' : text;
}

export function formatPreviewRuntimeEvent(event: Rec, doc: Doc): string | null {
  const slide = () => slideDisplayName(doc, event.slideId);
  const trigger = () => findTriggerLabel(doc, event.triggerId);
  switch (event.type) {
    case 'slideEntered':
      return `Slide entered: ${slide()} (${event.entry})`;
    case 'triggerFired':
      return `Interaction fired: ${trigger()} on ${event.event}`;
    case 'actionExecuted':
      return `Action executed: ${event.action}` + (event.triggerId ? ` (${trigger()})` : '');
    case 'actionSkipped': {
      if (event.action !== 'executeJavaScript') return `Action skipped: ${event.action} (${event.reason})`;
      const labels = findSkippedScriptEscapeAttempts(doc, event.slideId, event.triggerId);
      return labels.length
        ? `Action skipped: executeJavaScript (${event.reason}; interaction script text references [best-effort hint]: ${labels.join(', ')})`
        : `Action skipped: executeJavaScript (${event.reason})`;
    }
    case 'actionFailed': {
      const message = cleanError(event.error ?? event.message);
      const label = event.triggerId ? trigger() : null;
      const name = event.slideId ? slide() : null;
      const where =
        label && name
          ? ` (interaction: ${label}; slide: ${name})`
          : label
            ? ` (interaction: ${label})`
            : name
              ? ` (slide: ${name})`
              : '';
      if (event.action === 'executeJavaScript') return `Script error: ${message}${where}`;
      if (event.action === 'course.object.on') return `Script error in a click handler: ${message}${where}`;
      return `Action failed: ${event.action}: ${message}${where}`;
    }
    case 'variableChanged':
      return `Variable ${variableDisplayName(doc, event.variableId)} = ${JSON.stringify(event.value)}`;
    case 'layerShown':
    case 'layerHidden': {
      const s = list(doc?.slides).find((x) => x.id === event.slideId);
      const label =
        s && list(s.layers).some((l) => l.id === event.layerId)
          ? layerDisplayName(s, event.layerId)
          : findLayerLabel(doc, event.layerId);
      return `Layer ${event.type === 'layerShown' ? 'shown' : 'hidden'}: ${label} (${event.cause})`;
    }
    case 'stateChanged':
      return `State changed: ${objectDisplayName(doc, undefined, event.objectId)} → ${event.state || 'normal'}`;
    case 'questionSubmitted':
      return `Question submitted: ${questionDisplayName(doc, event.questionId)} (${event.outcome})`;
    case 'quizSubmitted':
      return `Quiz submitted: ${quizDisplayName(doc, event.quizId)} (${event.scorePercent}%)`;
    case 'transitionSkipped':
      return `Transition skipped: ${event.effect} on ${slide()} (reduced motion)`;
    default:
      return null;
  }
}
