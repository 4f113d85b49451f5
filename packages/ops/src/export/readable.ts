// "triggers.md" and "history.md": the course's interactions in plain language and its edit batches.
import { isObject } from '../json';
import type { OperationLog, OperationLogEntry } from '../log';
import { list, slidesOf, type Obj } from '../queries/course-text';
import { actionLines, eventSentence } from '../queries/wording';
import { markdownText } from './markdown';

const code = (id: unknown) => '`' + String(id ?? '').replace(/`/g, '') + '`';
const titleOf = (doc: Obj) => (typeof doc.title === 'string' && doc.title !== '' ? doc.title : String(doc.id ?? ''));

function actionText(actions: unknown, doc: Obj, slide: Obj | undefined, base: string): string[] {
  return list(actions)
    .flatMap((a) => actionLines(a, doc, slide, 0))
    .map((l) => `${base}${'  '.repeat(l.depth)}- ${markdownText(l.text)}`);
}

function triggerLines(triggers: unknown, doc: Obj, slide: Obj): string[] {
  return list(triggers).flatMap((t) => {
    const name = typeof t.name === 'string' && t.name !== '' ? ` "${markdownText(t.name)}"` : '';
    const disabled = t.enabled === false ? ' *(disabled)*' : '';
    return [
      `- **${markdownText(eventSentence(t.event, doc, slide))}**${name} (${code(t.id)})${disabled}`,
      ...actionText(t.actions, doc, slide, '  '),
    ];
  });
}

/** Each panel of a widget with its label as the summary names it. */
function labelledPanels(widget: Obj): Array<{ label: string; panel: Obj }> {
  const out: Array<{ label: string; panel: Obj }> = [];
  const add = (label: string, panel: unknown) => {
    if (isObject(panel)) out.push({ label, panel });
  };
  switch (widget.family) {
    case 'flipCards':
      list(widget.cards).forEach((c, i) => {
        add(`Card ${i + 1} front (${c.id})`, c.front);
        add(`Card ${i + 1} back (${c.id})`, c.back);
      });
      break;
    case 'tabs':
      list(widget.tabs).forEach((t) => add(`Tab (${t.id})`, t.content));
      break;
    case 'carousel':
      list(widget.items).forEach((t, i) => add(`Carousel item ${i + 1} (${t.id})`, t.content));
      break;
    case 'timeline':
      list(widget.nodes).forEach((t) => add(`Timeline node (${t.id})`, t.content));
      break;
    case 'process':
      list(widget.steps).forEach((t) => add(`Process step (${t.id})`, t.content));
      break;
    case 'hotspots':
      list(widget.spots).forEach((t, i) => add(`Hotspot ${i + 1} (${t.id})`, t.content));
      break;
    case 'clickToReveal':
      list(widget.cards).forEach((t) => add(`Click-to-reveal card (${t.id})`, t.content));
      break;
    case 'accordion':
      list(widget.items).forEach((t) => add(`Accordion item (${t.id})`, t.content));
      break;
    case 'other':
      list(widget.panels).forEach((p, i) => add(`Panel ${i + 1} (${p.id})`, p));
      break;
    default:
      break;
  }
  return out;
}

export function triggersMarkdown(doc: Obj): string {
  const lines = [`# Triggers: ${markdownText(titleOf(doc))}`, ''];
  let count = 0;
  slidesOf(doc).forEach((slide, i) => {
    const groups: Array<{ heading: string; triggers: Obj[] }> = [];
    groups.push({ heading: '### Base Layer', triggers: list(slide.triggers) });
    for (const layer of list(slide.layers)) {
      const heading =
        typeof layer.name === 'string' && layer.name !== ''
          ? `### Layer: ${markdownText(layer.name)} (${code(layer.id)})`
          : `### Layer: ${code(layer.id)}`;
      groups.push({ heading, triggers: list(layer.triggers) });
    }
    for (const o of list(slide.objects)) {
      if (!isObject(o.widget)) continue;
      const name = typeof o.name === 'string' && o.name !== '' ? o.name : String(o.id);
      for (const { label, panel } of labelledPanels(o.widget))
        groups.push({
          heading: `### Widget ${markdownText(name)} — ${markdownText(label)}`,
          triggers: list(panel.triggers),
        });
    }
    const used = groups.filter((g) => g.triggers.length > 0);
    if (used.length === 0) return;
    const title = typeof slide.title === 'string' && slide.title.trim() !== '' ? slide.title : 'Untitled slide';
    lines.push(`## Slide ${i + 1}: ${markdownText(title)} (${code(slide.id)})`, '');
    for (const g of used) {
      count += g.triggers.length;
      lines.push(g.heading, '', ...triggerLines(g.triggers, doc, slide), '');
    }
  });
  const groups = list(doc.actionGroups);
  if (groups.length) {
    const first = slidesOf(doc)[0];
    lines.push('## Reusable Action Groups', '');
    for (const g of groups) {
      count++;
      const name = typeof g.name === 'string' && g.name !== '' ? ` "${markdownText(g.name)}"` : '';
      lines.push(
        name ? `- **Action group${name} (${code(g.id)})**` : `- **Action group ${code(g.id)}**`,
        ...actionText(g.actions, doc, first, '  '),
      );
    }
    lines.push('');
  }
  if (count === 0) lines.push('No triggers in this course.', '');
  return lines.join('\n').replace(/\n+$/, '') + '\n';
}

export type ExportHistory = OperationLog | readonly OperationLogEntry[];

/** The batches that stand in the course: a log's entries before its undo cursor, or a plain list. */
export function standingEntries(history: ExportHistory): readonly OperationLogEntry[] {
  return Array.isArray(history)
    ? (history as readonly OperationLogEntry[])
    : (history as OperationLog).entries.slice(0, (history as OperationLog).cursor);
}

export function historyMarkdown(doc: Obj, history: ExportHistory): string {
  const lines = [`# Edit History: ${markdownText(titleOf(doc))}`, ''];
  const entries = standingEntries(history);
  if (entries.length === 0) lines.push('No recorded edit batches.', '');
  else {
    lines.push('| # | Date | Author | Label |', '| --- | --- | --- | --- |');
    entries.forEach((e, i) =>
      lines.push(
        `| ${i + 1} | ${markdownText(e.t)} | ${markdownText(e.author ?? 'user')} | ${markdownText(e.label)} |`,
      ),
    );
    lines.push('');
  }
  return lines.join('\n').replace(/\n+$/, '') + '\n';
}
