// One readable line per interesting player event, in the author's words, for the Preview
// panel's interaction log. Pure: an event and the course document in, text out.

type Doc = any;
type Rec = Record<string, any>;

export const OBJECT_TYPE_LABELS: Record<string, string> = {
  text: 'Text box', image: 'Image', vector: 'Shape', shape: 'Shape', button: 'Button', video: 'Video', audio: 'Audio',
  webObject: 'Web object', widget: 'Widget', table: 'Table', textEntry: 'Text entry box', slider: 'Slider', dial: 'Dial',
  checkbox: 'Check box', radioButton: 'Option button', dropdown: 'Drop-down list', group: 'Group', other: 'Object',
};

const list = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter((x) => x && typeof x === 'object') : []);
const trimmed = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const cut28 = (s: string): string => (s.length > 28 ? s.slice(0, 28) + '…' : s);

function plainText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (Array.isArray(value)) return value.map(plainText).join('');
  if (value && typeof value === 'object') {
    const o = value as Rec;
    if (typeof o.text === 'string') return o.text;
    const parts = [o.paragraphs, o.runs, o.content, o.children].filter(Array.isArray) as unknown[][];
    return parts.map((p) => p.map(plainText).join(p === o.paragraphs ? '\n' : '')).join('\n');
  }
  return '';
}
const firstLine = (value: unknown): string => cut28((plainText(value).split('\n').find((l) => l.trim() !== '') ?? '').trim());

export function nameIsSourceId(name: unknown, item: Rec): boolean {
  const n = trimmed(name);
  if (!n) return false;
  const id = typeof item.id === 'string' ? item.id : '';
  const ref = item.sourceRef && typeof item.sourceRef === 'object' ? trimmed(item.sourceRef.id) : trimmed(item.sourceRef);
  return n === ref || n === id || (id.includes(':') && n === id.slice(id.lastIndexOf(':') + 1));
}

export function slideDisplayName(doc: Doc, slideId: unknown): string {
  if (typeof slideId !== 'string' || !slideId) return 'a slide';
  const slides = list(doc?.slides);
  const i = slides.findIndex((s) => s.id === slideId);
  if (i < 0) return slideId;
  const title = trimmed(slides[i]!.title);
  return title ? title : `Slide ${i + 1}`;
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
  const slide = list(doc?.slides).find((s) => list(s.layers).some((l) => l.id === layerId));
  return slide ? layerDisplayName(slide, layerId) : String(layerId ?? 'this layer');
}

export function variableDisplayName(doc: Doc, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'a variable';
  const v = list(doc?.variables).find((x) => x.id === id);
  return v && trimmed(v.name) ? trimmed(v.name) : id;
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

function findInObjects(objects: Rec[], id: string): { object: Rec; index: number } | null {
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

function findInBlocks(blocks: Rec[], id: string): { object: Rec; index: number } | null {
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i]!;
    if (b.id === id) return { object: b, index: i };
    const nested = findInBlocks(list(b.blocks), id);
    if (nested) return nested;
  }
  return null;
}

function findOnSlide(slide: Rec, id: string) {
  return (
    findInObjects(list(slide.objects), id) ??
    findInBlocks(list(slide.blocks), id) ??
    list(slide.layers).reduce<ReturnType<typeof findInObjects>>((hit, l) => hit ?? findInObjects(list(l.objects), id), null)
  );
}

export function objectDisplayName(doc: Doc, slideId: unknown, id: unknown): string {
  if (typeof id !== 'string' || !id) return 'an object';
  const slides = list(doc?.slides);
  const current = slides.find((s) => s.id === slideId);
  let hit = current ? findOnSlide(current, id) : null;
  for (const s of slides) hit = hit ?? findOnSlide(s, id);
  hit = hit ?? findInObjects(list(doc?.master?.objects), id);
  for (const layout of list(doc?.layouts)) hit = hit ?? findInObjects(list(layout.objects), id);
  if (!hit) return id;
  const o = hit.object;
  const name = trimmed(o.name);
  if (name && !nameIsSourceId(name, o)) return name;
  const text = firstLine(o.text ?? o.content);
  if (text) return text;
  if (name) return OBJECT_TYPE_LABELS[o.type as string] ?? 'Object';
  return `Object ${hit.index + 1}`;
}

function triggersOf(doc: Doc): Array<{ trigger: Rec; slide: Rec }> {
  const out: Array<{ trigger: Rec; slide: Rec }> = [];
  for (const slide of list(doc?.slides)) {
    for (const t of list(slide.triggers)) out.push({ trigger: t, slide });
    for (const l of list(slide.layers)) for (const t of list(l.triggers)) out.push({ trigger: t, slide });
  }
  return out;
}

export function eventSentence(doc: Doc, slideId: unknown, event: Rec | undefined): string {
  const e = event ?? {};
  const x = objectDisplayName(doc, slideId, e.objectId ?? e.sourceObjectId);
  const y = objectDisplayName(doc, slideId, e.targetObjectId ?? e.otherObjectId);
  switch (e.type) {
    case 'click': return 'When the learner clicks ' + x;
    case 'doubleClick': return 'When the learner double-clicks ' + x;
    case 'mouseEnter': return 'When the mouse enters ' + x;
    case 'mouseLeave': return 'When the mouse leaves ' + x;
    case 'timelineStart': return 'When the timeline starts';
    case 'timelineEnd': return 'When the timeline ends';
    case 'lostFocus': return 'When ' + x + ' loses focus';
    case 'valueChanged': return 'When the value of ' + x + ' changes';
    case 'variableChanged': return 'When variable ' + variableDisplayName(doc, e.variableId) + ' changes';
    case 'stateChanged': return e.state ? `When ${x} enters state ${e.state}` : `When the state of ${x} changes`;
    case 'keyPress': {
      const mods = Array.isArray(e.modifiers) && e.modifiers.length ? e.modifiers.join('+') + '+' : '';
      return 'When the learner presses ' + mods + (e.key || 'a key') + (e.objectId ? ' on ' + x : '');
    }
    case 'dropOn': return `When ${x} is dropped on ${y}`;
    case 'mediaEnded': return `When media ${x} ends`;
    case 'playerNext': return 'When the learner clicks Player Next';
    case 'playerPrevious': return 'When the learner clicks Player Previous';
    case 'playerSubmit': return 'When the learner clicks Player Submit';
    case 'questionSubmitted': return `When question ${questionDisplayName(doc, e.questionId)} is submitted`;
    case 'objectsIntersect': return `When ${x} intersects ${y}`;
    case 'intersectionEnds': return `When intersection of ${x} and ${y} ends`;
    case 'objectEntersSlide': return `When ${x} enters the slide`;
    case 'objectLeavesSlide': return `When ${x} leaves the slide`;
    default: return String(e.type ?? 'When something happens');
  }
}

export function findTriggerLabel(doc: Doc, triggerId: unknown): string {
  const hit = triggersOf(doc).find((t) => t.trigger.id === triggerId);
  if (!hit) return String(triggerId);
  return trimmed(hit.trigger.name) || eventSentence(doc, hit.slide.id, hit.trigger.event);
}

const GLOBALS = '(?:window|globalThis|self)';
export const ESCAPE_PATTERNS: Array<{ label: string; test: RegExp[] }> = [
  { label: 'window.__PELMAR__', test: [/\b__PELMAR__\b/, /\[[^\]]{0,64}['"`]__PEL[^\]]{0,64}\]/, /\[[^\]]{0,64}['"`]__['"`]\s*\+[^\]]{0,64}\]/] },
  { label: 'window.parent', test: [new RegExp(`\\b${GLOBALS}\\s*(?:\\.\\s*(?:parent|top|frameElement|opener)\\b|\\[\\s*['"\`](?:parent|top|frameElement|opener)['"\`]\\s*\\])`)] },
  { label: 'fetch', test: [/\b(?:fetch|XMLHttpRequest|WebSocket|EventSource|sendBeacon)\b/] },
  { label: 'localStorage', test: [/\b(?:localStorage|sessionStorage|indexedDB)\b/] },
  { label: 'ipc.invoke', test: [/\b__dunmarrow\b/, /ipc:\/\/localhost/, /\b(?:ipc|__PELMAR__)\s*\.\s*invoke\b/] },
  { label: 'window.open', test: [new RegExp(`\\b${GLOBALS}\\s*(?:\\.\\s*open\\s*\\(|\\[\\s*['"\`]open['"\`]\\s*\\]\\s*\\()`)] },
  { label: 'document.cookie', test: [/\bdocument\s*(?:\.\s*cookie\b|\[\s*['"`]cookie['"`]\s*\])/] },
  { label: 'dynamicCode', test: [/\beval\s*\(/, /\bFunction\s*\(/, /\bimport\s*\(/] },
];

export function detectPreviewEscapeAttempts(script: unknown): string[] {
  if (typeof script !== 'string' || script === '') return [];
  return ESCAPE_PATTERNS.filter((p) => p.test.some((re) => re.test(script))).map((p) => p.label);
}

function scriptsOfActions(doc: Doc, actions: unknown, out: string[], groups: Set<string>): void {
  for (const a of list(actions)) {
    if (a.type === 'executeJavaScript' && typeof a.code === 'string') out.push(a.code);
    if (a.type === 'if') {
      scriptsOfActions(doc, a.then ?? a.actions, out, groups);
      for (const b of list(a.elseIf ?? a.branches)) scriptsOfActions(doc, b.actions, out, groups);
      scriptsOfActions(doc, a.else, out, groups);
    }
    if (a.type === 'runActionGroup' && typeof a.groupId === 'string' && !groups.has(a.groupId)) {
      groups.add(a.groupId);
      const group = list(doc?.actionGroups).find((g) => g.id === a.groupId);
      if (group) scriptsOfActions(doc, group.actions, out, groups);
    }
  }
}

export function findSkippedScriptEscapeAttempts(doc: Doc, slideId: unknown, triggerId: unknown): string[] {
  const slides = list(doc?.slides).filter((s) => !slideId || s.id === slideId);
  const triggers: Rec[] = [];
  for (const s of slides) {
    triggers.push(...list(s.triggers));
    for (const l of list(s.layers)) triggers.push(...list(l.triggers));
    for (const p of list(s.widgetPanels ?? s.panels)) triggers.push(...list(p.triggers));
  }
  const scripts: string[] = [];
  const groups = new Set<string>();
  for (const t of triggers) if (!triggerId || t.id === triggerId) scriptsOfActions(doc, t.actions, scripts, groups);
  if (scripts.length === 0) {
    for (const g of list(doc?.actionGroups)) if (!triggerId || g.id === triggerId) scriptsOfActions(doc, g.actions, scripts, groups);
  }
  const found = new Set(scripts.flatMap(detectPreviewEscapeAttempts));
  return ESCAPE_PATTERNS.map((p) => p.label).filter((l) => found.has(l));
}

function cleanError(value: unknown): string {
  const text = (typeof value === 'string' ? value : value instanceof Error ? value.message : String(value ?? '')).replace(/\s+/g, ' ').trim();
  if (!text) return 'Unknown error';
  return text.length > 240 ? text.slice(0, 239) + '…' : text;
}

export function formatPreviewRuntimeEvent(event: Rec, doc: Doc): string | null {
  const slide = () => slideDisplayName(doc, event.slideId);
  const trigger = () => findTriggerLabel(doc, event.triggerId);
  switch (event.type) {
    case 'slideEntered': return `Slide entered: ${slide()} (${event.entry})`;
    case 'triggerFired': return `Interaction fired: ${trigger()} on ${event.event}`;
    case 'actionExecuted': return `Action executed: ${event.action}` + (event.triggerId ? ` (${trigger()})` : '');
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
      const where = label && name ? ` (interaction: ${label}; slide: ${name})` : label ? ` (interaction: ${label})` : name ? ` (slide: ${name})` : '';
      if (event.action === 'executeJavaScript') return `Script error: ${message}${where}`;
      if (event.action === 'course.object.on') return `Script error in a click handler: ${message}${where}`;
      return `Action failed: ${event.action}: ${message}${where}`;
    }
    case 'variableChanged': return `Variable ${variableDisplayName(doc, event.variableId)} = ${JSON.stringify(event.value)}`;
    case 'layerShown':
    case 'layerHidden': {
      const s = list(doc?.slides).find((x) => x.id === event.slideId);
      const label = s ? layerDisplayName(s, event.layerId) : findLayerLabel(doc, event.layerId);
      return `Layer ${event.type === 'layerShown' ? 'shown' : 'hidden'}: ${label} (${event.cause})`;
    }
    case 'stateChanged': return `State changed: ${objectDisplayName(doc, undefined, event.objectId)} → ${event.state || 'normal'}`;
    case 'questionSubmitted': return `Question submitted: ${questionDisplayName(doc, event.questionId)} (${event.outcome})`;
    case 'quizSubmitted': return `Quiz submitted: ${quizDisplayName(doc, event.quizId)} (${event.scorePercent}%)`;
    case 'transitionSkipped': return `Transition skipped: ${event.effect} on ${slide()} (reduced motion)`;
    default: return null;
  }
}
