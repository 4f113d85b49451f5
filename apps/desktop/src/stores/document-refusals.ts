// Turns the engine's technical refusals into sentences that name the course's own things.
import { BatchRejectedError, type Problem } from '@dunmarrow/ops';

const BLOCK_LAYOUT = 'This slide uses the responsive block layout, which stacks content from top to bottom.';
const INVALID_HINT =
  'Try: change or remove whatever still refers to it (for example an interaction or the player menu), then try again.';
const NOT_APPLIED = 'That change was not applied.';

export interface RefusalText {
  message: string;
  technical: string;
}

const CONTROL_LABELS: Record<string, string> = {
  addSlider: 'Sliders',
  addDial: 'Dials',
  addInputField: 'Input fields',
  addScrollingPanel: 'Scrolling panels',
};

/** The first special refusal whose pattern the text matches. */
function specialRefusal(text: string): string | undefined {
  const interactive = /does not support canvas interactive objects(?: \((\w+)\))?/.exec(text);
  if (interactive && /block layout/.test(text)) {
    const builder = interactive[1] ?? '';
    if (builder === 'addHotspot') {
      return `Hotspots on this slide need an image: use Insert > Hotspot to add an image with a hotspot. ${BLOCK_LAYOUT}`;
    }
    if (builder === 'addMarker') {
      return `Markers on this slide are added as a click-to-reveal block: use Insert > Marker. ${BLOCK_LAYOUT}`;
    }
    return `${CONTROL_LABELS[builder] ?? 'This control'} need a free-layout slide. ${BLOCK_LAYOUT}`;
  }
  if (/block layout/.test(text) && /standalone shapes/.test(text))
    return `Shapes need a free-layout slide. ${BLOCK_LAYOUT}`;
  if (/block layout/.test(text) && /canvas button objects/.test(text)) {
    return `Free-placed buttons need a free-layout slide; use Insert > Button to add a button block here. ${BLOCK_LAYOUT}`;
  }
  if ((/block layout/.test(text) && /canvas widget templates/.test(text)) || /no block-slide equivalent/.test(text)) {
    return `This widget pattern needs a free-layout slide. ${BLOCK_LAYOUT}`;
  }
  if (/only supports? placement "center"/.test(text)) {
    if (/received "grid"/.test(text) || /\bimage/i.test(text)) {
      return 'Insert one image at a time here: this slide stacks content from top to bottom, so it has no image grid.';
    }
    return 'Choose Center placement: this slide stacks content from top to bottom, so new content goes below the other blocks.';
  }
  if (
    /media blocks do not store captionsAssetId or transcript|captions or transcript/.test(text) &&
    /block layout/.test(text)
  ) {
    return 'Captions and transcripts need a free-layout slide. Insert the media without them, or add it on a free-layout slide.';
  }
  if (/fixed slide needs the course slide size/i.test(text)) {
    return 'This course has no slide size yet, so a free-layout slide cannot be added. Set the slide size in Design > Slide size first.';
  }
  return undefined;
}

interface NamedEntity {
  kind: string;
  name: string | undefined;
}

/** Every id of the course with its title or name, found by walking the document once. */
function entityIndex(doc: unknown): { names: Map<string, NamedEntity>; texts: Set<string> } {
  const names = new Map<string, NamedEntity>();
  const texts = new Set<string>();
  const stack: unknown[] = [doc];
  while (stack.length > 0) {
    const node = stack.pop();
    if (Array.isArray(node)) {
      for (const v of node) stack.push(v);
      continue;
    }
    if (!node || typeof node !== 'object') {
      if (typeof node === 'string') texts.add(node);
      continue;
    }
    const o = node as Record<string, unknown>;
    if (typeof o.id === 'string') {
      const name = [o.title, o.name, o.label].find((v) => typeof v === 'string' && v.trim() !== '') as
        string | undefined;
      if (!names.has(o.id)) names.set(o.id, { kind: typeof o.type === 'string' ? o.type : '', name });
    }
    for (const [k, v] of Object.entries(o)) {
      if (k === 'id') continue;
      stack.push(v);
    }
  }
  return { names, texts };
}

const KIND_WORDS = [
  'Container block',
  'Image asset',
  'Target slide',
  'Cue point',
  'Slide',
  'Section',
  'Layer',
  'Object',
  'Block',
  'Variable',
  'Question',
  'Trigger',
  'Asset',
  'Quiz',
  'Panel',
];

const FIELD_WORDS: Record<string, string> = {
  slideId: 'slide',
  sectionId: 'section',
  layerId: 'layer',
  objectId: 'object',
  blockId: 'block',
  afterBlockId: 'position',
  containerBlockId: 'container',
  assetId: 'file',
  imageAssetId: 'image',
  altText: 'alt text',
  questionId: 'question',
  variableId: 'variable',
  triggerId: 'interaction',
};

const AUTHORED = /^new-[a-z][a-z0-9-]{0,39}-\d+$/;
const CAMEL_OR_SNAKE = /\b(?:[a-z]+[A-Z][A-Za-z0-9]*|[a-z0-9]+_[a-z0-9_]+)\b/;

function curly(text: string): string {
  return `\u201c${text}\u201d`;
}

/** Replaces ids in a sentence by the names the author sees. */
export function nameIds(text: string, doc: unknown): string {
  const { names, texts } = entityIndex(doc);
  let out = text.replace(/\s*\((?:[a-z]+[A-Z][A-Za-z0-9]*|[a-z0-9]+_[a-z0-9_]+)\)/g, '');
  const kinds = KIND_WORDS.map((k) => k.replace(/ /g, '\\s')).join('|');
  out = out.replace(new RegExp(`\\b(${kinds}) "([^"]*)"`, 'g'), (whole, kind: string, id: string) => {
    const entity = names.get(id);
    if (entity?.name) return `${kind} ${curly(entity.name)}`;
    if (texts.has(id) && !names.has(id)) return whole;
    return `the ${kind.toLowerCase()}`;
  });
  out = out.replace(/"([A-Za-z0-9][A-Za-z0-9_.:-]{0,127})"/g, (whole, id: string) => {
    const entity = names.get(id);
    if (entity?.name) return curly(entity.name);
    if (AUTHORED.test(id)) return 'it';
    return whole;
  });
  out = out.replace(
    /\b(slideId|sectionId|layerId|objectId|blockId|afterBlockId|containerBlockId|assetId|imageAssetId|altText|questionId|variableId|triggerId)\b/g,
    (f) => FIELD_WORDS[f] ?? f,
  );
  out = out
    .replace(/^(?:\/[^\s/]*)+:?\s*/, '')
    .replace(/\s+/g, ' ')
    .trim();
  return out.charAt(0).toUpperCase() + out.slice(1);
}

const TOP_LEVEL_PLACES: Record<string, string> = {
  title: 'the course title',
  startSlideId: 'the start slide',
  canvas: 'the slide size and layout',
  theme: 'the theme',
  variables: 'the variables',
  quizzes: 'the quizzes',
  questions: 'the questions',
  sections: 'the sections',
  assets: 'the course files',
  tracking: 'the tracking settings',
};

function placeOf(path: string, doc: unknown): string | undefined {
  const slide = /^\/slides\/(\d+)/.exec(path);
  if (slide) {
    const slides = (doc as { slides?: unknown[] } | undefined)?.slides;
    const entry = Array.isArray(slides) ? (slides[Number(slide[1])] as { title?: unknown } | undefined) : undefined;
    if (!entry) return 'a slide';
    return typeof entry.title === 'string' && entry.title.trim() !== ''
      ? curly(entry.title)
      : `slide ${Number(slide[1]) + 1}`;
  }
  const top = /^\/([A-Za-z]+)/.exec(path);
  return top ? TOP_LEVEL_PLACES[top[1]!] : undefined;
}

function isTechnicalHint(hint: string): boolean {
  return CAMEL_OR_SNAKE.test(hint) || /[{}[\]]|JSON|ZOZ|\bomit\b|\bpass\b|get_|list_/.test(hint);
}

function titleOfSlide(id: string, doc: unknown): string {
  const slides = (doc as { slides?: unknown[] } | undefined)?.slides;
  const index = Array.isArray(slides) ? slides.findIndex((s) => (s as { id?: unknown })?.id === id) : -1;
  const entry = index >= 0 ? (slides![index] as { title?: unknown }) : undefined;
  if (typeof entry?.title === 'string' && entry.title.trim() !== '') return `Slide ${curly(entry.title)}`;
  return index >= 0 ? `Slide ${index + 1}` : 'This slide';
}

/** The start slide would be left pointing nowhere: say which slide it is and what can be done. */
function startSlideRefusal(p: Problem, doc: unknown): string[] | undefined {
  if (p.path !== '/startSlideId') return undefined;
  const id = /"([^"]+)"/.exec(p.message)?.[1];
  const current = (doc as { startSlideId?: unknown } | undefined)?.startSlideId;
  const slide = titleOfSlide(typeof id === 'string' ? id : String(current ?? ''), doc);
  return [`${slide} is the course's start slide, where learners begin, so it cannot be deleted.`, START_SLIDE_HINT];
}

const START_SLIDE_HINT = 'Try: keep it and change its content, or delete other slides instead.';

/** One problem in the author's words: the sentence and, when there is one worth showing, its hint. */
export function authorProblem(p: Problem, doc: unknown): { message: string; hint: string } {
  const [message, hint] = rewriteProblem(p, doc);
  return { message: message ?? NOT_APPLIED, hint: hint ?? '' };
}

function rewriteProblem(p: Problem, doc: unknown): string[] {
  const start = startSlideRefusal(p, doc);
  if (start) return start;
  const both = `${p.message} ${p.hint}`;
  const special = specialRefusal(both);
  if (special) return [special];
  if (/ZOZ|semantic rules|at this pointer/.test(p.hint)) {
    let detail = nameIds(p.message.replace(/\s*\{[^{}]*\}\s*$/, ''), doc).replace(/\.$/, '');
    detail = detail.charAt(0).toLowerCase() + detail.slice(1);
    detail = detail.replace(/must be string\b/g, 'must be text');
    const place = placeOf(p.path, doc);
    const sentence = `That change would leave the course invalid (${place ? `${place}: ` : ''}${detail}), so nothing was changed.`;
    const refers = /does not exist|no .*id names|not found|unknown|refer/i.test(p.message);
    return refers ? [sentence, INVALID_HINT] : [sentence];
  }
  const message = nameIds(p.message, doc);
  const hint = p.hint.replace(/^Try:\s*/, '').trim();
  if (!hint || isTechnicalHint(hint)) return [message];
  return [message, `Try: ${hint}`];
}

const SPLIT = /^That change was not applied: (.*?): (.*?)(?: Try: (.*))?$/s;

export function authorFacingRefusal(error: unknown, doc: unknown): RefusalText {
  const technical = error instanceof Error ? error.message : String(error);
  let problems: Problem[];
  if (error instanceof BatchRejectedError) problems = error.problems;
  else {
    const m = SPLIT.exec(technical);
    problems = m ? [{ path: m[1]!, message: m[2]!, hint: m[3] ?? '' }] : [{ path: '', message: technical, hint: '' }];
  }
  const sentences: string[] = [];
  for (const p of problems) for (const s of rewriteProblem(p, doc)) if (s && !sentences.includes(s)) sentences.push(s);
  return { message: sentences.length > 0 ? sentences.join(' ') : NOT_APPLIED, technical };
}
