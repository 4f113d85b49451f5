// What the import report shows of the open course: findings grouped for the author, with plain
// location labels, and the other items worth a look (inert buttons, unknown variables, slips).
import {
  authorAction,
  authorMessage,
  buildFidelityReport,
  findingKey,
  pointerSegments,
  type FidelityReport,
  type ReportEntry,
} from '@dunmarrow/importers/client';
import {
  findDeadEnds,
  layerLabel as wordingLayerLabel,
  questionLabel as wordingQuestionLabel,
  quizLabel,
  sectionLabel,
  slideLabel as wordingSlideLabel,
  triggerSummary,
  type JsonObject,
  type SlipFinding,
} from '@dunmarrow/ops';
import { builders } from '../../stores/builders';
import { closestVariableName, findInertButtons, findVariableReferences } from './analyses';

type Obj = JsonObject;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const list = (v: unknown): Obj[] => (Array.isArray(v) ? (v.filter(isObj) as Obj[]) : []);
const str = (v: unknown) => (typeof v === 'string' ? v : '');

export const ACROSS = 'Across the course';
const LABEL_LIMIT = 120;
const JOIN = ' — ';

export interface ReportLocation {
  id?: string;
  label: string;
  count: number;
}

export interface ReportItem {
  key: string;
  message: string;
  action: string;
  locations: ReportLocation[];
  note?: string;
  certainty?: string;
  certaintyLabel?: string;
  when?: string;
  whenLabel?: string;
  context?: { before: string; slip: string; after: string };
  fixable?: boolean;
}

export interface FindingGroup {
  key: string;
  reason: string;
  message: string;
  action: string;
  count: number;
  locations: ReportLocation[];
  details: string[];
}

export interface SlideRollUp {
  key: string;
  slideId?: string;
  slideIndex?: number;
  title: string;
  heading: string;
  count: number;
  groups: FindingGroup[];
}

export function cutLabel(label: string): string {
  return label.length > LABEL_LIMIT ? `${label.slice(0, LABEL_LIMIT - 3)}…` : label;
}

const TYPE_NAMES: Record<string, string> = {
  text: 'Text box',
  button: 'Button',
  image: 'Image',
  video: 'Video',
  audio: 'Audio',
  shape: 'Shape',
  group: 'Group',
  textEntry: 'Text entry box',
  webObject: 'Web object',
};
export const objectTypeName = (type: unknown) => TYPE_NAMES[str(type)] ?? 'Object';

export function nameIsOnlyId(object: Obj): boolean {
  const name = str(object.name).trim();
  const id = str(object.id);
  const sourceId = isObj(object.sourceRef) ? str(object.sourceRef.id) : '';
  return (
    name !== '' && (name === id || name === id.slice(id.lastIndexOf(':') + 1) || (sourceId !== '' && name === sourceId))
  );
}

function objectName(object: Obj, index: number): string {
  if (nameIsOnlyId(object)) return objectTypeName(object.type);
  const name = str(object.name).trim();
  return name !== '' ? name : `Object ${index + 1}`;
}

export function slideLabelOf(doc: Obj, slideId: unknown): string {
  return list(doc.slides).some((s) => s.id === slideId) ? wordingSlideLabel(doc, slideId) : 'Slide no longer present';
}

function slideOf(doc: Obj, slideId: unknown): Obj | undefined {
  return list(doc.slides).find((s) => s.id === slideId);
}

/** The question's title, else its prompt with unknown variables marked, else its number. */
export function questionLabelOf(doc: Obj, questionId: unknown): string {
  const questions = list(doc.questions);
  const index = questions.findIndex((q) => q.id === questionId);
  if (index < 0) return 'Question no longer present';
  const q = questions[index]!;
  const title = str(q.title).trim();
  if (title) return cutLabel(title);
  const known = new Set(list(doc.variables).map((v) => str(v.id)));
  const prompt = isObj(q.prompt)
    ? list(q.prompt.paragraphs).length
      ? list(q.prompt.paragraphs)
          .map((p) =>
            list(p.runs)
              .map((r) =>
                typeof r.variableId === 'string'
                  ? known.has(r.variableId)
                    ? `%${str(list(doc.variables).find((v) => v.id === r.variableId)?.name)}%`
                    : '[unknown variable]'
                  : str(r.text),
              )
              .join(''),
          )
          .join(' ')
      : str(q.prompt.plain)
    : str(q.prompt);
  const flat = prompt.replace(/\s+/g, ' ').trim();
  return flat ? cutLabel(flat) : wordingQuestionLabel(doc, questionId) || `Question ${index + 1}`;
}

/** The location of a finding's pointer in the author's words. */
export function locationOf(doc: Obj, path: string | undefined): ReportLocation & { slideId?: string } {
  if (path === undefined || path === '' || !path.startsWith('/')) return { label: ACROSS, count: 1 };
  let segments: string[];
  try {
    segments = pointerSegments(path);
  } catch {
    return { label: ACROSS, count: 1 };
  }
  const labels: string[] = [];
  let id: string | undefined;
  let slideId: string | undefined;
  let node: unknown = doc;
  let slide: Obj | undefined;
  let collection: string | undefined;
  for (const segment of segments) {
    if (segment === 'vendorExtensions' || segment === 'sourceRef') break;
    const parent = node;
    node = Array.isArray(parent) ? parent[Number(segment)] : isObj(parent) ? parent[segment] : undefined;
    if (node === undefined) break;
    if (!Array.isArray(parent) || !collection) {
      collection = segment;
      continue;
    }
    const member = isObj(node) ? node : {};
    const index = Number(segment);
    const memberId = str(member.id) || undefined;
    switch (collection) {
      case 'slides':
        slide = member;
        slideId = memberId;
        labels.length = 0;
        labels.push(slideLabelOf(doc, memberId));
        break;
      case 'questions':
        labels.push(questionLabelOf(doc, memberId));
        break;
      case 'layers':
        labels.push(wordingLayerLabel(slide, memberId));
        break;
      case 'objects':
      case 'children':
        labels.push(objectName(member, index));
        break;
      case 'triggers':
        labels.push(`${labels.length ? labels.join(JOIN) : 'Course'}${JOIN}Interaction ${index + 1}`);
        labels.splice(0, labels.length - 1);
        break;
      case 'variables':
        labels.push(str(member.name).trim() || `Variable ${index + 1}`);
        break;
      case 'sections':
        labels.push(sectionLabel(doc, memberId));
        break;
      case 'quizzes':
        labels.push(quizLabel(doc, memberId));
        break;
      case 'questionPools':
      case 'assets':
        labels.push(str(member.title).trim() || str(member.name).trim() || ACROSS);
        break;
      default:
        break;
    }
    if (memberId && collection !== 'triggers') id = memberId;
    collection = undefined;
  }
  if (labels.length === 0) return { label: ACROSS, count: 1 };
  return { ...(id ? { id } : {}), ...(slideId ? { slideId } : {}), label: cutLabel(labels.join(JOIN)), count: 1 };
}

function groupKey(message: string): string {
  const key = findingKey(message);
  return key.endsWith(':') ? key.slice(0, -1) : key;
}

function groupEntries(doc: Obj, entries: ReportEntry[]): FindingGroup[] {
  const groups = new Map<string, FindingGroup & { seen: Map<string, ReportLocation> }>();
  for (const entry of entries) {
    const finding = {
      message: entry.message,
      reason: entry.reason,
      ...(entry.aspect ? { aspect: entry.aspect } : {}),
      ...(entry.path ? { path: entry.path } : {}),
    };
    const k = groupKey(entry.message);
    const mapKey = `${entry.reason}\u0000${entry.aspect ?? ''}\u0000${k}`;
    let group = groups.get(mapKey);
    if (!group) {
      group = {
        key: k,
        reason: entry.reason,
        message: authorMessage(finding),
        action: authorAction(finding),
        count: 0,
        locations: [],
        details: [],
        seen: new Map(),
      };
      groups.set(mapKey, group);
    }
    group.count += 1;
    const where = locationOf(doc, entry.path);
    const known = group.seen.get(where.label);
    if (known) known.count += 1;
    else {
      const location: ReportLocation = { ...(where.id ? { id: where.id } : {}), label: where.label, count: 1 };
      group.seen.set(where.label, location);
      group.locations.push(location);
    }
    const technical = String(entry.message ?? '').trim();
    if (technical && technical !== group.message && !group.details.includes(technical)) group.details.push(technical);
  }
  return [...groups.values()].map(({ seen: _seen, ...group }) => group);
}

export function rollUpFindings(doc: Obj, report: FidelityReport): FindingGroup[] {
  return groupEntries(doc, report.entries);
}

export function rollUpFindingsBySlide(doc: Obj, report: FidelityReport, message?: string): SlideRollUp[] {
  const slides = list(doc.slides);
  const perSlide = new Map<number, ReportEntry[]>();
  const across: ReportEntry[] = [];
  for (const entry of report.entries) {
    if (message !== undefined && authorMessage(entry) !== message) continue;
    const m = /^\/slides\/(\d+)(?:\/|$)/.exec(entry.path ?? '');
    const index = m ? Number(m[1]) : -1;
    if (index >= 0 && index < slides.length) perSlide.set(index, [...(perSlide.get(index) ?? []), entry]);
    else across.push(entry);
  }
  const heading = (title: string, count: number) => `${title}: ${count} ${count === 1 ? 'finding' : 'findings'}`;
  const out: SlideRollUp[] = [...perSlide.keys()]
    .sort((a, b) => a - b)
    .map((index) => {
      const entries = perSlide.get(index)!;
      const slide = slides[index]!;
      const own = str(slide.title).trim();
      const title = own ? `Slide ${index + 1}${JOIN}${own}` : `Slide ${index + 1}`;
      return {
        key: `slide:${index}`,
        ...(typeof slide.id === 'string' ? { slideId: slide.id } : {}),
        slideIndex: index,
        title,
        heading: heading(title, entries.length),
        count: entries.length,
        groups: groupEntries(doc, entries),
      };
    });
  if (across.length)
    out.push({
      key: 'course',
      title: ACROSS,
      heading: heading(ACROSS, across.length),
      count: across.length,
      groups: groupEntries(doc, across),
    });
  return out;
}

export function countFindingMessages(report: FidelityReport): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of report.entries) {
    const message = authorMessage(entry);
    counts.set(message, (counts.get(message) ?? 0) + 1);
  }
  return counts;
}

export function listInertButtons(doc: Obj): ReportItem[] {
  return findInertButtons(doc).map((b) => ({
    key: `inert-button:${b.blockId}`,
    message: b.label ? `Button does nothing: "${b.label}"` : 'Button does nothing',
    action:
      'Select the button and choose what happens When clicked: go to a slide, open a web address or run an interaction.',
    locations: [
      { id: b.blockId, label: cutLabel(`${slideLabelOf(doc, b.slideId)}${JOIN}${b.label || 'Button'}`), count: 1 },
    ],
  }));
}

function placeLabel(
  doc: Obj,
  place: { kind: string; questionId?: string; slideId?: string; objectId?: string; blockId?: string },
) {
  if (place.kind === 'question') return { id: place.questionId, label: questionLabelOf(doc, place.questionId) };
  const id = place.objectId ?? place.blockId;
  const where = locationOf(doc, pathOf(doc, place.slideId, id));
  return { id, label: where.label };
}

/** The pointer of an object or block by id, so its label follows the finding label rule. */
function pathOf(doc: Obj, slideId: string | undefined, id: string | undefined): string | undefined {
  const slides = list(doc.slides);
  const s = slides.findIndex((x) => x.id === slideId);
  if (s < 0 || !id) return undefined;
  const search = (items: unknown, base: string, key: string, depth: number): string | undefined => {
    if (depth > 50) return undefined;
    const entries = list(items);
    for (let i = 0; i < entries.length; i++) {
      const here = `${base}/${key}/${i}`;
      if (entries[i]!.id === id) return here;
      const deeper =
        search(entries[i]!.children, here, 'children', depth + 1) ??
        search(entries[i]!.blocks, here, 'blocks', depth + 1);
      if (deeper) return deeper;
    }
    return undefined;
  };
  const slide = slides[s]!;
  const base = `/slides/${s}`;
  const direct = search(slide.objects, base, 'objects', 0) ?? search(slide.blocks, base, 'blocks', 0);
  if (direct) return direct;
  const layers = list(slide.layers);
  for (let l = 0; l < layers.length; l++) {
    const hit =
      search(layers[l]!.objects, `${base}/layers/${l}`, 'objects', 0) ??
      search(layers[l]!.blocks, `${base}/layers/${l}`, 'blocks', 0);
    if (hit) return hit;
  }
  return base;
}

export function listUnknownVariables(doc: Obj): ReportItem[] {
  const byName = new Map<string, ReportItem>();
  const variables = list(doc.variables);
  for (const ref of findVariableReferences(doc)) {
    let item = byName.get(ref.name);
    if (!item) {
      const closest = closestVariableName(ref.name, variables);
      const rest = `Fix the name in the text, or add a variable called ${ref.name} in Course settings › Variables.`;
      item = {
        key: `unknown-variable:${ref.name}`,
        message: `References a variable that doesn't exist: ${ref.name}`,
        action: closest ? `Did you mean ${closest}? ${rest}` : rest,
        locations: [],
      };
      byName.set(ref.name, item);
    }
    const where = placeLabel(doc, ref.place);
    const known = item.locations.find((l) => l.label === where.label && l.id === where.id);
    if (known) known.count += 1;
    else item.locations.push({ ...(where.id ? { id: where.id } : {}), label: where.label, count: 1 });
  }
  return [...byName.values()];
}

export interface TextSlipItem extends ReportItem {
  id: string;
  rule: string;
  context: { before: string; slip: string; after: string };
  fixable: boolean;
}

export function listTextSlips(doc: Obj): TextSlipItem[] {
  return builders()
    .check_text(doc)
    .map((f: SlipFinding) => {
      const where =
        f.place.kind === 'question' || f.place.kind === 'choice'
          ? { id: f.targetId, label: questionLabelOf(doc, f.targetId) }
          : { id: f.targetId, label: locationOf(doc, pathOf(doc, f.place.slideId, f.targetId)).label };
      return {
        key: `text-slip:${f.id}`,
        id: f.id,
        rule: f.rule,
        message: f.message,
        action: 'Choose Fix to correct the marked characters, or edit the text yourself.',
        context: f.context,
        fixable: f.fixable,
        locations: [{ id: where.id, label: where.label, count: 1 }],
      };
    });
}

/** A trigger-order finding as the trigger checks report it. */
export interface TriggerOrderFinding {
  findingId: string;
  code: string;
  certainty: 'mistake' | 'checkThis' | 'tidy';
  message: string;
  triggerIds: string[];
  fixes?: Array<{ label: string }>;
}

const CERTAINTY_LABELS = { mistake: 'Mistake', checkThis: 'Check this', tidy: 'Tidy' } as const;

function triggerPlace(doc: Obj, triggerId: string): { slide?: Obj; layer?: Obj; trigger?: Obj } {
  for (const slide of list(doc.slides)) {
    const own = list(slide.triggers).find((t) => t.id === triggerId);
    if (own) return { slide, trigger: own };
    for (const layer of list(slide.layers)) {
      const t = list(layer.triggers).find((x) => x.id === triggerId);
      if (t) return { slide, layer, trigger: t };
    }
  }
  return {};
}

/** Trigger-order findings with one location per trigger, in the trigger wording of the course. */
export function listTriggerOrderFindings(doc: Obj, findings: readonly TriggerOrderFinding[]): ReportItem[] {
  return findings.map((f) => {
    const fixes = (f.fixes ?? []).map((x) => x.label).filter(Boolean);
    return {
      key: `trigger-order:${f.findingId}`,
      message: f.message,
      certainty: f.certainty,
      certaintyLabel: CERTAINTY_LABELS[f.certainty],
      action: fixes.length
        ? `Open the triggers below and check their order. Suggested fix: ${fixes.join(', or ')}.`
        : 'Open the triggers below and check their order and conditions.',
      locations: f.triggerIds.map((id) => {
        const { slide, layer, trigger } = triggerPlace(doc, id);
        if (!slide) return { label: 'Slide no longer present', count: 1 };
        const slideText = slideLabelOf(doc, slide.id);
        if (!trigger) return { label: cutLabel(`${slideText}${JOIN}Interaction no longer present`), count: 1 };
        const layerText = layer ? `${wordingLayerLabel(slide, layer.id)}${JOIN}` : '';
        const sentence = triggerSummary(trigger, doc, slide).sentence;
        return { id, label: cutLabel(`${slideText}${JOIN}${layerText}${sentence}`), count: 1 };
      }),
    };
  });
}

const DEFAULT_NOTE =
  'This rests on a player default the course leaves out, which has not been checked against the original player.';

/** Slides and layers a learner can reach but not leave, one item per finding. */
export function listDeadEnds(doc: Obj): ReportItem[] {
  return findDeadEnds(doc).map((f) => {
    const slide = slideOf(doc, f.slideId);
    const slideText = slideLabelOf(doc, f.slideId);
    const label = f.kind === 'layer' && slide ? `${slideText}${JOIN}${wordingLayerLabel(slide, f.layerId)}` : slideText;
    const id = slide ? (f.layerId ?? f.slideId) : undefined;
    return {
      key: `no-way-forward:${f.findingId}`,
      message: f.message,
      when: f.when,
      whenLabel: f.when === 'never' ? 'Never' : 'Sometimes',
      ...(f.defaults.length ? { note: DEFAULT_NOTE } : {}),
      action:
        f.kind === 'slide'
          ? 'Add a button whose trigger goes to the next slide, or show Next in Player properties.'
          : 'Add a Close button whose trigger hides this layer, or set the layer to close when its timeline ends.',
      locations: [{ ...(id ? { id } : {}), label: cutLabel(label), count: 1 }],
    };
  });
}

export function countReportItems(doc: Obj, report: FidelityReport = buildFidelityReport(doc)): number {
  return report.entries.length + listUnknownVariables(doc).length + listInertButtons(doc).length;
}

function joinedWithAnd(words: string[]): string {
  return words.length <= 1 ? (words[0] ?? '') : `${words.slice(0, -1).join(', ')} and ${words.at(-1)}`;
}

export interface TextFitLike {
  objectId: string;
  slideId: string;
  layerId: string | null;
  hiddenHeightPx: number;
  hiddenLines: number;
  widerThanBox: boolean;
  edges: string[];
  fontFamilies: string[];
}

function objectLabelOf(doc: Obj, slide: Obj | undefined, objectId: string): string {
  const search = (items: unknown, depth: number): string | undefined => {
    if (depth > 50) return undefined;
    const entries = list(items);
    for (let i = 0; i < entries.length; i++) {
      if (entries[i]!.id === objectId) return objectName(entries[i]!, i);
      const deeper = search(entries[i]!.children, depth + 1);
      if (deeper) return deeper;
    }
    return undefined;
  };
  const found = slide
    ? (search(slide.objects, 0) ??
      list(slide.layers)
        .map((l) => search(l.objects, 0))
        .find(Boolean))
    : undefined;
  return found ?? 'Object';
}

/** One item per measured text box that does not fit or runs off the slide. */
export function listTextFitItems(doc: Obj, measurements: readonly TextFitLike[]): ReportItem[] {
  const theme = isObj(doc.theme) ? doc.theme : {};
  const assets = new Set(list(doc.assets).map((a) => a.id));
  const withFiles = new Set(
    list(theme.fontFamilies)
      .filter((f) => typeof f.assetId === 'string' && assets.has(f.assetId))
      .map((f) => str(f.family).trim().toLowerCase()),
  );
  const missing = new Set(buildFidelityReport(doc as never).fonts.withoutFiles.map((f) => f.toLowerCase()));
  return measurements.map((m) => {
    const parts: string[] = [];
    if (m.hiddenHeightPx > 0) parts.push(`about ${m.hiddenLines} ${m.hiddenLines === 1 ? 'line' : 'lines'} cut off`);
    if (m.widerThanBox) parts.push('text runs past the side of its box');
    if (m.edges.length)
      parts.push(
        `the box runs past the ${joinedWithAnd(m.edges)} ${m.edges.length === 1 ? 'edge' : 'edges'} of the slide`,
      );
    const fits = m.hiddenHeightPx <= 0 && !m.widerThanBox;
    const substitutes = m.fontFamilies.filter((f) => missing.has(f.toLowerCase()) && !withFiles.has(f.toLowerCase()));
    const slide = slideOf(doc, m.slideId);
    const layerPart = m.layerId ? `${wordingLayerLabel(slide, m.layerId)}${JOIN}` : '';
    return {
      key: `text-fit:${m.objectId}`,
      message: `${fits ? 'Text box is off the slide' : 'Text does not fit'}: ${parts.join('; ')}`,
      action: fits
        ? 'Select the text box and move or resize it so it sits inside the slide.'
        : 'Select the text box and choose Fit box to text, make the box larger, or shorten the text.',
      ...(substitutes.length
        ? {
            note: `Measured with a substitute for ${joinedWithAnd(substitutes)}, which is not in the project. With the original font the text may fit.`,
          }
        : {}),
      locations: [
        {
          id: m.objectId,
          label: cutLabel(`${slideLabelOf(doc, m.slideId)}${JOIN}${layerPart}${objectLabelOf(doc, slide, m.objectId)}`),
          count: 1,
        },
      ],
    };
  });
}
