// "outline.md": every slide, object, block and question of the course as readable Markdown.
import { isObject } from '../json';
import { list, panelsOfWidget, slidesOf, type Obj } from '../queries/course-text';
import { markdownLines, markdownText, plainCourseText } from './markdown';

const MAX_DEPTH = 64;
const code = (id: unknown) => '`' + String(id ?? '').replace(/`/g, '') + '`';

interface Context {
  doc: Obj;
  questions: Map<string, Obj>;
  assets: Map<string, Obj>;
  shown: Set<string>;
}

const byId = (items: Obj[]) => new Map(items.filter((i) => typeof i.id === 'string').map((i) => [i.id as string, i]));

/** "- {label}: {text}" for one line, or "- {label}:" and the lines two spaces deeper. */
function textLines(label: string, text: string, indent: string): string[] {
  const lines = markdownLines(text);
  if (lines.length === 0) return [];
  if (lines.length === 1) return [`${indent}- ${label}: ${lines[0]}`];
  return [`${indent}- ${label}:`, ...lines.map((l) => `${indent}  ${l}`)];
}

const choiceText = (c: Obj, ctx: Context) => {
  const text = plainCourseText(c.content, ctx.doc).trim();
  return `${text !== '' ? markdownText(text) : markdownText(c.id)} (${code(c.id)})`;
};

function keyLines(q: Obj, ctx: Context, status: string): string[] {
  const unresolved = status === 'unresolved';
  const items = (label: string, choices: Obj[], correct: Set<string> = new Set()) => [
    `- ${label}:`,
    ...choices.map((c) => `  - ${choiceText(c, ctx)}${!unresolved && correct.has(String(c.id)) ? ' [correct]' : ''}`),
  ];
  const key = (text: string | undefined) =>
    unresolved || text === undefined || text === ''
      ? '- Answer key: unresolved'
      : `- Answer key: ${text} (${markdownText(status)})`;
  const pairs = (value: unknown, a: string, b: string, join: string) => {
    const ps = list(value).filter((p) => typeof p[a] === 'string' && typeof p[b] === 'string');
    return ps.length === 0 ? undefined : ps.map((p) => `${code(p[a])} ${join} ${code(p[b])}`).join(', ');
  };
  const ids = (value: unknown, join: string) => {
    const xs = Array.isArray(value) ? value.filter((x) => typeof x === 'string') : [];
    return xs.length === 0 ? undefined : xs.map(code).join(join);
  };
  switch (q.type) {
    case 'multiple_choice': {
      const id = typeof q.correctChoiceId === 'string' ? q.correctChoiceId : undefined;
      return [...items('Options', list(q.choices), new Set(id ? [id] : [])), key(id && code(id))];
    }
    case 'multiple_response': {
      const correct = Array.isArray(q.correctChoiceIds) ? q.correctChoiceIds.map(String) : [];
      return [...items('Options', list(q.choices), new Set(correct)), key(ids(q.correctChoiceIds, ', '))];
    }
    case 'true_false': {
      const t = plainCourseText(q.trueLabel, ctx.doc).trim() || 'True';
      const f = plainCourseText(q.falseLabel, ctx.doc).trim() || 'False';
      const value = typeof q.correctValue === 'boolean' ? code(String(q.correctValue)) : undefined;
      return [`- Options: ${markdownText(t)} / ${markdownText(f)}`, key(value)];
    }
    case 'fill_in_blank': {
      const answers = list(q.acceptedAnswers).filter((a) => typeof a.text === 'string');
      if (unresolved || answers.length === 0) return ['- Answer key: unresolved'];
      return [
        `- Accepted answers: ${answers.map((a) => `"${markdownText(a.text)}"`).join(', ')} (${markdownText(status)})`,
      ];
    }
    case 'numeric': {
      const a = isObject(q.answer) ? q.answer : undefined;
      let text: string | undefined;
      if (a && typeof a.equals === 'number')
        text = String(a.equals) + (typeof a.tolerance === 'number' ? ` ± ${a.tolerance}` : '');
      else if (a && typeof a.min === 'number' && typeof a.max === 'number') text = `${a.min} to ${a.max}`;
      return [key(text)];
    }
    case 'matching':
      return [
        ...items('Sources', list(q.sources)),
        ...items('Targets', list(q.targets)),
        key(pairs(q.correctPairs, 'sourceId', 'targetId', '->')),
      ];
    case 'sequence':
      return [...items('Items', list(q.items)), key(ids(q.correctOrder, ' -> '))];
    case 'hotspot': {
      const regions = list(q.regions);
      const lines = regions.length
        ? [`- Regions: ${regions.map((r) => `${code(r.id)} (${markdownText(r.shape)})`).join(', ')}`]
        : [];
      return [...lines, key(ids(q.correctRegionIds, ', '))];
    }
    case 'drag_and_drop':
      return [
        ...items('Draggables', list(q.draggables)),
        ...items('Drop targets', list(q.dropTargets)),
        key(pairs(q.correctPlacements, 'draggableId', 'dropTargetId', '->')),
      ];
    case 'word_bank':
      return [...items('Tokens', list(q.tokens)), key(pairs(q.correctTokens, 'blankId', 'tokenId', '='))];
    case 'categorize':
      return [
        ...items('Categories', list(q.categories)),
        ...items('Items', list(q.items)),
        key(pairs(q.correctAssignments, 'itemId', 'categoryId', '->')),
      ];
    case 'likert':
      return [
        `- Scale: ${list(q.scale)
          .map((s) => `${markdownText(s.value)}: ${markdownText(s.label)}`)
          .join(', ')}`,
        ...items('Statements', list(q.statements)),
        '- Answer key: survey scale (no graded answer key)',
      ];
    case 'essay':
      return ['- Answer key: open response (no graded answer key)'];
    default:
      return [];
  }
}

function questionEntry(q: Obj, ctx: Context): string[] {
  ctx.shown.add(String(q.id));
  const title = typeof q.title === 'string' && q.title.trim() !== '' ? ` "${markdownText(q.title)}"` : '';
  const scoring = isObject(q.scoring) ? q.scoring.mode : undefined;
  const status =
    q.answerKeyStatus === 'inferred' || q.answerKeyStatus === 'unresolved' ? q.answerKeyStatus : 'declared';
  const prompt = plainCourseText(q.prompt, ctx.doc);
  const accessible = plainCourseText(q.accessibleText, ctx.doc);
  const lines = [
    `- **Question${title}** (${code(q.id)}, type: ${code(q.type)}, scoring: ${code(scoring)})`,
    `- Prompt: ${markdownText(prompt)}`,
  ];
  if (accessible.trim() !== '' && accessible !== prompt) lines.push(`- Accessible text: ${markdownText(accessible)}`);
  lines.push(`- Answer key provenance: **${status}**`, ...keyLines(q, ctx, status));
  if (isObject(q.feedback))
    for (const [key, item] of Object.entries(q.feedback)) {
      const text = plainCourseText(isObject(item) ? item.text : item, ctx.doc).trim();
      if (text !== '') lines.push(`- Feedback (${markdownText(key)}): ${markdownText(text)}`);
    }
  return lines;
}

function questionRef(id: unknown, ctx: Context, indent: string): string[] {
  if (typeof id !== 'string') return [];
  const q = ctx.questions.get(id);
  if (!q) return [`${indent}- Question reference: ${code(id)}`];
  return questionEntry(q, ctx).map((l) => indent + l);
}

const panelHeading = (widget: Obj, panel: Obj): string | undefined => {
  const label = (text: unknown) => markdownText(plainCourseText(text, {}).trim());
  const find = (items: unknown, at: (item: Obj) => unknown) => list(items).findIndex((i) => at(i) === panel);
  switch (widget.family) {
    case 'flipCards': {
      const cards = list(widget.cards);
      const n = cards.findIndex((c) => c.front === panel || c.back === panel);
      const card = cards[n]!;
      return `- Card ${n + 1} (${code(card.id)}) — ${card.front === panel ? 'Front' : 'Back'}:`;
    }
    case 'tabs': {
      const tab = list(widget.tabs)[find(widget.tabs, (t) => t.content)]!;
      return `- Tab "${label(tab.label)}" (${code(tab.id)}):`;
    }
    case 'carousel': {
      const n = find(widget.items, (i) => i.content);
      return `- Item ${n + 1} (${code(list(widget.items)[n]!.id)}):`;
    }
    case 'timeline': {
      const node = list(widget.nodes)[find(widget.nodes, (i) => i.content)]!;
      const time = plainCourseText(node.timeLabel, {}).trim();
      return `- Node "${label(node.label)}"${time ? ` (${markdownText(time)})` : ''} (${code(node.id)}):`;
    }
    case 'process': {
      const step = list(widget.steps)[find(widget.steps, (i) => i.content)]!;
      return `- Step "${label(step.label)}" (${code(step.id)}):`;
    }
    case 'hotspots': {
      const n = find(widget.spots, (i) => i.content);
      return `- Hotspot ${n + 1} (${code(list(widget.spots)[n]!.id)}):`;
    }
    case 'clickToReveal': {
      const card = list(widget.cards)[find(widget.cards, (i) => i.content)]!;
      return `- Card "${label(card.label)}" (${code(card.id)}):`;
    }
    case 'accordion': {
      const item = list(widget.items)[find(widget.items, (i) => i.content)]!;
      return `- Item "${label(item.title)}" (${code(item.id)}):`;
    }
    case 'other': {
      const n = list(widget.panels).indexOf(panel);
      return `- Panel ${n + 1} (${code(panel.id)}):`;
    }
    default:
      return undefined;
  }
};

function widgetLines(widget: unknown, ctx: Context, indent: string, depth: number): string[] {
  if (!isObject(widget)) return [];
  const lines = [`${indent}- Widget (${markdownText(widget.family)})`];
  for (const panel of panelsOfWidget(widget)) {
    const heading = panelHeading(widget, panel);
    if (heading === undefined) continue;
    lines.push(indent + heading);
    for (const o of list(panel.objects)) lines.push(...objectEntry(o, ctx, indent + '    ', depth + 1));
    for (const b of list(panel.blocks)) lines.push(...blockEntry(b, ctx, indent + '    ', depth + 1));
  }
  return lines;
}

function objectEntry(o: Obj, ctx: Context, indent: string, depth: number): string[] {
  if (depth > MAX_DEPTH) return [];
  const inner = indent + '  ';
  const lines: string[] = [];
  lines.push(...textLines('Text', plainCourseText(o.text, ctx.doc), inner));
  const own = isObject(o.accessibility) && typeof o.accessibility.altText === 'string' ? o.accessibility.altText : '';
  if (own.trim() !== '') lines.push(`${inner}- Alt text: ${markdownText(own)}`);
  const assetId = isObject(o.image) ? o.image.assetId : isObject(o.media) ? o.media.assetId : undefined;
  const asset = typeof assetId === 'string' ? ctx.assets.get(assetId) : undefined;
  const assetAlt = asset && typeof asset.altText === 'string' ? asset.altText : '';
  if (assetAlt.trim() !== '' && assetAlt !== own) lines.push(`${inner}- Alt text: ${markdownText(assetAlt)}`);
  const media = isObject(o.media) ? o.media : undefined;
  const transcript = plainCourseText(media?.transcript, ctx.doc).trim();
  if (transcript !== '') lines.push(`${inner}- Transcript: ${markdownText(transcript)}`);
  const cues = list(isObject(media?.captions) ? media.captions.cues : undefined);
  if (cues.length) {
    lines.push(`${inner}- Captions:`);
    for (const cue of cues) {
      const speaker = typeof cue.speaker === 'string' && cue.speaker !== '' ? `${markdownText(cue.speaker)}: ` : '';
      lines.push(`${inner}  - [${cue.startSeconds}s–${cue.endSeconds}s] ${speaker}${markdownText(cue.text)}`);
    }
  }
  const table = isObject(o.table) ? o.table : undefined;
  const caption = plainCourseText(table?.caption, ctx.doc).trim();
  if (caption !== '') lines.push(`${inner}- Table caption: ${markdownText(caption)}`);
  list(table?.rows).forEach((row, i) => {
    const cells = list(row.cells).map((c) => markdownText(plainCourseText(c.text, ctx.doc)));
    lines.push(`${inner}- Row ${i + 1}: ${cells.join(' | ')}`);
  });
  for (const state of list(o.states)) {
    const text = plainCourseText(state.text, ctx.doc).trim();
    const objects = list(state.objects);
    if (text === '' && objects.length === 0) continue;
    lines.push(`${inner}- State "${markdownText(state.name)}"${text !== '' ? `: ${markdownText(text)}` : ''}`);
    for (const child of objects) lines.push(...objectEntry(child, ctx, inner + '  ', depth + 1));
  }
  lines.push(...widgetLines(o.widget, ctx, inner, depth));
  for (const child of list(o.children)) lines.push(...objectEntry(child, ctx, inner, depth + 1));
  const named = typeof o.name === 'string' && o.name.trim() !== '';
  if (lines.length === 0 && !named && o.type === 'shape') return [];
  const name = named ? ` "${markdownText(o.name)}"` : '';
  return [`${indent}- [${markdownText(o.type)}]${name} (${code(o.id)})`, ...lines];
}

function blockEntry(b: Obj, ctx: Context, indent: string, depth: number): string[] {
  if (depth > MAX_DEPTH) return [];
  const inner = indent + '  ';
  const lines = [`${indent}- Block [${markdownText(b.type)}] (${code(b.id)})`];
  lines.push(...textLines('Text', plainCourseText(b.text, ctx.doc), inner));
  lines.push(...textLines('Attribution', plainCourseText(b.attribution, ctx.doc), inner));
  const asset = typeof b.assetId === 'string' ? ctx.assets.get(b.assetId) : undefined;
  if (asset && typeof asset.altText === 'string' && asset.altText.trim() !== '')
    lines.push(`${inner}- Alt text: ${markdownText(asset.altText)}`);
  for (const id of Array.isArray(b.assetIds) ? b.assetIds : []) {
    const a = typeof id === 'string' ? ctx.assets.get(id) : undefined;
    if (a && typeof a.altText === 'string' && a.altText.trim() !== '')
      lines.push(`${inner}- Gallery alt text (${code(id)}): ${markdownText(a.altText)}`);
  }
  lines.push(...questionRef(b.questionId, ctx, inner));
  lines.push(...widgetLines(b.widget, ctx, inner, depth));
  for (const o of list(b.objects)) lines.push(...objectEntry(o, ctx, inner, depth + 1));
  for (const child of list(b.blocks)) lines.push(...blockEntry(child, ctx, inner, depth + 1));
  return lines;
}

function slideEntry(slide: Obj, number: number, level: string, ctx: Context): string[] {
  const title = typeof slide.title === 'string' && slide.title.trim() !== '' ? slide.title : 'Untitled slide';
  const lines = [
    `${level} Slide ${number}: ${markdownText(title)} (${code(slide.id)})`,
    '',
    `- Kind: ${code(slide.kind)}, Layout: ${code(slide.layout)}`,
  ];
  lines.push(...questionRef(slide.questionId, ctx, ''));
  const objects = list(slide.objects).flatMap((o) => objectEntry(o, ctx, '  ', 0));
  if (objects.length) lines.push('- Objects:', ...objects);
  const blocks = list(slide.blocks).flatMap((b) => blockEntry(b, ctx, '  ', 0));
  if (blocks.length) lines.push('- Blocks:', ...blocks);
  for (const layer of list(slide.layers)) {
    const name = typeof layer.name === 'string' && layer.name !== '' ? ` "${markdownText(layer.name)}"` : '';
    lines.push(`- Layer${name} (${code(layer.id)}, kind: ${code(layer.kind)})`);
    for (const o of list(layer.objects)) lines.push(...objectEntry(o, ctx, '    ', 0));
  }
  for (const audio of list(slide.audio)) {
    const transcript = plainCourseText(audio.transcript, ctx.doc).trim();
    if (transcript !== '') lines.push(`- Audio transcript (${code(audio.id)}): ${markdownText(transcript)}`);
  }
  lines.push(...textLines('Speaker notes', plainCourseText(slide.notes, ctx.doc), ''));
  lines.push('');
  return lines;
}

/** Question ids shown by a slide or a block anywhere in the course. */
function shownQuestionIds(slide: Obj, into: Set<string>): void {
  if (typeof slide.questionId === 'string') into.add(slide.questionId);
  const visit = (blocks: unknown, depth: number) => {
    if (depth > MAX_DEPTH) return;
    for (const b of list(blocks)) {
      if (typeof b.questionId === 'string') into.add(b.questionId);
      visit(b.blocks, depth + 1);
      for (const panel of panelsOfWidget(b.widget)) visit(panel.blocks, depth + 1);
    }
  };
  visit(slide.blocks, 0);
}

export function courseOutlineMarkdown(doc: Obj): string {
  const ctx: Context = {
    doc,
    questions: byId(list(doc.questions)),
    assets: byId(list(doc.assets)),
    shown: new Set(),
  };
  const slides = slidesOf(doc);
  const number = new Map(slides.map((s, i) => [s, i + 1]));
  const slideById = byId(slides);
  const source = isObject(doc.source) ? doc.source : {};
  const title = typeof doc.title === 'string' && doc.title !== '' ? doc.title : String(doc.id ?? '');
  const lines = [
    `# Course Outline: ${markdownText(title)}`,
    '',
    `- Course ID: ${code(doc.id)}`,
    `- Schema version: ${code(doc.schemaVersion)}`,
    `- Source format: ${code(source.format)} (${code(source.artifact)})`,
  ];
  if (typeof doc.language === 'string') lines.push(`- Language: ${code(doc.language)}`);
  if (typeof doc.description === 'string' && doc.description.trim() !== '')
    lines.push(`- Description: ${markdownText(doc.description)}`);
  lines.push('');
  const sections = list(doc.sections);
  const inSection = new Set<Obj>();
  if (sections.length) {
    lines.push('## Sections', '');
    sections.forEach((section, i) => {
      lines.push(`### Section ${i + 1}: ${markdownText(section.title)} (${code(section.id)})`, '');
      const listed = (Array.isArray(section.slideIds) ? section.slideIds : [])
        .map((id) => (typeof id === 'string' ? slideById.get(id) : undefined))
        .filter((s): s is Obj => s !== undefined);
      if (listed.length === 0) lines.push('No slides in this section.', '');
      for (const slide of listed) {
        inSection.add(slide);
        lines.push(...slideEntry(slide, number.get(slide)!, '####', ctx));
      }
    });
  }
  const rest = slides.filter((s) => !inSection.has(s));
  if (rest.length) {
    lines.push(sections.length ? '## Unsectioned Slides' : '## Slides', '');
    for (const slide of rest) lines.push(...slideEntry(slide, number.get(slide)!, '###', ctx));
  }
  const shown = new Set(ctx.shown);
  for (const slide of slides) shownQuestionIds(slide, shown);
  const unassigned = list(doc.questions).filter((q) => !shown.has(String(q.id)));
  if (unassigned.length) {
    lines.push('## Question Bank / Unassigned Questions', '');
    for (const q of unassigned) lines.push(...questionEntry(q, ctx), '');
  }
  const quizzes = list(doc.quizzes);
  if (quizzes.length) {
    lines.push('## Quizzes', '');
    for (const quiz of quizzes) {
      const pass = isObject(quiz.passingScore) ? quiz.passingScore : {};
      const score = typeof pass.percent === 'number' ? `${pass.percent}%` : `${String(pass.points ?? 0)} points`;
      lines.push(`- **${markdownText(quiz.title)}** (${code(quiz.id)}) — Passing score: ${score}`);
    }
    lines.push('');
  }
  return lines.join('\n').replace(/\n+$/, '') + '\n';
}
