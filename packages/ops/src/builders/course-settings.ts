// Course-wide settings: the player, its menu, resources and glossary, tracking, the title and new courses.
import { applyTextSize, COLOR_PATTERN, themePresetById, validateDocument, type Text } from '@dunmarrow/zoz';
import { InvalidOperationError } from '../errors';
import { deepCopy, isObject, jsonEqual, type JsonObject, type JsonValue } from '../json';
import type { DocumentOperation } from '../types';
import { clip, plan, round2, type EditPlan } from './frame';
import { isColorValue } from './text';
import { nextAuthoredId } from '../authored-ids';
import { sectionsOf, slideIdsOf, slidesOf } from './structure-common';

const DOC = { type: 'document' } as const;
const fail = (message: string): never => {
  throw new InvalidOperationError(message);
};

function courseId(doc: JsonObject): string {
  return String(doc.id);
}

function isImageAsset(doc: JsonObject, id: unknown): boolean {
  return (
    typeof id === 'string' &&
    Array.isArray(doc.assets) &&
    doc.assets.some((a) => isObject(a) && a.id === id && a.type === 'image')
  );
}

/** One set of the player record, removed when empty; nothing when unchanged. */
function playerOps(doc: JsonObject, next: JsonObject): DocumentOperation[] {
  const empty = Object.keys(next).length === 0;
  const before = doc.player as JsonValue | undefined;
  if (empty ? before === undefined : jsonEqual(before, next)) return [];
  return [{ kind: 'set', target: DOC, prop: ['player'], before, after: empty ? undefined : next }];
}

// ---- player settings ----

const CONTROL_KEYS = [
  'playbar',
  'playPause',
  'previous',
  'next',
  'submit',
  'seekBar',
  'volume',
  'captions',
  'menuButton',
  'fullscreen',
  'replay',
  'hidePlaybarInQuiz',
  'tooltips',
  'playbackSpeed',
];
const ENUMS: Record<string, [string, string[]]> = {
  navigation: ['navigation option', ['free', 'restricted', 'locked']],
  playbarPosition: ['playbar position', ['bottom', 'top']],
  buttonStyle: ['button style', ['standard', 'filled', 'outline', 'pill']],
  'menu.position': ['menu position', ['left', 'right', 'top', 'overlay']],
  'menu.style': ['menu style', ['tree', 'flat', 'compact']],
  'captionStyle.fontSize': ['caption size', ['small', 'medium', 'large']],
  'captionStyle.position': ['caption position', ['bottom', 'top']],
};
const NESTED: Record<string, string[]> = {
  controls: CONTROL_KEYS,
  menu: ['enabled', 'position', 'showSlideNumbers', 'style'],
  logo: ['assetId', 'altText', 'linkUrl'],
  colors: ['background', 'text', 'accent'],
  sidebar: ['initiallyOpen', 'tabOrder', 'showResources', 'showGlossary'],
  captionStyle: [
    'textColor',
    'backgroundColor',
    'backgroundOpacity',
    'fontFamily',
    'fontSize',
    'textShadow',
    'position',
  ],
  labels: [],
};
const TOP = [
  'title',
  'navigation',
  'fontFamily',
  'playbarPosition',
  'buttonStyle',
  'coverImageAssetId',
  ...Object.keys(NESTED),
];
const FLAGS = new Set([
  'menu.enabled',
  'menu.showSlideNumbers',
  'sidebar.initiallyOpen',
  'sidebar.showResources',
  'sidebar.showGlossary',
  'captionStyle.textShadow',
  ...CONTROL_KEYS.map((k) => `controls.${k}`),
]);
const COLOR_MESSAGE = (key: string) =>
  `Player ${key} colour must be a #RRGGBB or #RRGGBBAA hex colour or a theme colour such as { "themeColor": "accent1" }.`;

function checkPlayerValue(doc: JsonObject, key: string, value: unknown): JsonValue {
  if (ENUMS[key]) {
    const [name, allowed] = ENUMS[key]!;
    if (typeof value !== 'string' || !allowed.includes(value)) fail(`Choose a valid ${name}.`);
    return value as string;
  }
  if (FLAGS.has(key)) {
    if (typeof value !== 'boolean')
      fail(
        key.startsWith('controls.')
          ? 'Choose On, Off, or Not set for the player control.'
          : 'Choose On, Off, or Not set for the player control.',
      );
    return value as boolean;
  }
  switch (key) {
    case 'title':
      if (typeof value !== 'string') fail('The player title must be text.');
      return value as string;
    case 'fontFamily':
      if (typeof value !== 'string' || value.trim() === '') fail('Enter a player font family, or clear the font.');
      return (value as string).trim();
    case 'captionStyle.fontFamily':
      if (typeof value !== 'string' || value.trim() === '') fail('Enter a caption font family, or clear the font.');
      return (value as string).trim();
    case 'coverImageAssetId':
      if (!isImageAsset(doc, value)) fail('Choose an existing image asset for the cover photo.');
      return value as string;
    case 'logo.assetId':
      if (!isImageAsset(doc, value)) fail('Choose an existing image asset for the logo.');
      return value as string;
    case 'logo.altText':
      if (typeof value !== 'string') fail('The logo text must be text.');
      return value as string;
    case 'logo.linkUrl': {
      if (typeof value !== 'string') fail('Use a full http or https logo link, or clear the link.');
      let url: URL | undefined;
      try {
        url = new URL(value as string);
      } catch {
        fail('Use a full http or https logo link, or clear the link.');
      }
      if (url!.protocol !== 'http:' && url!.protocol !== 'https:')
        fail('Use an http or https logo link, or clear the link.');
      return value as string;
    }
    case 'sidebar.tabOrder': {
      const tabs = ['outline', 'resources', 'glossary'];
      if (
        !Array.isArray(value) ||
        value.length < 1 ||
        value.length > 3 ||
        new Set(value).size !== value.length ||
        !value.every((t) => tabs.includes(t as string))
      ) {
        fail('List the sidebar tabs once each: outline, resources, glossary.');
      }
      return value as string[];
    }
    case 'captionStyle.backgroundOpacity':
      if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > 1)
        fail('Caption background opacity must be a number from 0 to 1.');
      return value as number;
    case 'captionStyle.textColor':
    case 'captionStyle.backgroundColor':
      if (!isColorValue(value))
        fail(COLOR_MESSAGE(key === 'captionStyle.textColor' ? 'caption text' : 'caption background'));
      return value as JsonValue;
  }
  if (key.startsWith('colors.')) {
    if (!isColorValue(value) && !(typeof value === 'string' && COLOR_PATTERN.test(value)))
      fail(COLOR_MESSAGE(key.slice(7)));
    return value as JsonValue;
  }
  if (key.startsWith('labels.')) {
    if (typeof value !== 'string' || value.trim() === '') fail('Enter player label text, or clear the label.');
    return value as string;
  }
  return fail(`Unknown player setting: ${key}.`);
}

export function setPlayerOptions(doc: JsonObject, input: unknown): EditPlan {
  if (!isObject(input)) fail('Player settings must be an object.');
  const next: JsonObject = isObject(doc.player) ? deepCopy(doc.player) : {};
  for (const [key, value] of Object.entries(input as JsonObject)) {
    if (!TOP.includes(key)) fail(`Unknown player setting: ${key}.`);
    if (value === undefined) continue;
    if (key in NESTED) {
      if (value === null) {
        delete next[key];
        continue;
      }
      if (!isObject(value)) fail('Player settings must be an object.');
      const record: JsonObject = isObject(next[key]) ? { ...(next[key] as JsonObject) } : {};
      for (const [inner, v] of Object.entries(value as JsonObject)) {
        if (key !== 'labels' && !NESTED[key]!.includes(inner)) fail(`Unknown player setting: ${key}.${inner}.`);
        if (v === undefined) continue;
        if (v === null) delete record[inner];
        else record[inner] = checkPlayerValue(doc, `${key}.${inner}`, v);
      }
      if (key === 'logo' && Object.keys(record).length > 0 && record.assetId === undefined)
        fail('Choose a logo image before setting its text or link.');
      if (Object.keys(record).length === 0) delete next[key];
      else next[key] = record;
      continue;
    }
    if (value === null) delete next[key];
    else next[key] = checkPlayerValue(doc, key, value);
  }
  return plan('Change player settings', playerOps(doc, next), [courseId(doc)]);
}

// ---- table of contents ----

function entriesOf(doc: JsonObject): JsonObject[] {
  const player = isObject(doc.player) ? doc.player : {};
  const menu = isObject(player.menu) ? player.menu : {};
  return Array.isArray(menu.entries) ? (menu.entries as JsonObject[]) : [];
}

/** Slides an entry covers: its slide, its children's slides, or its section's slides. */
function coveredSlides(doc: JsonObject, entry: JsonObject): string[] {
  const out: string[] = [];
  if (typeof entry.slideId === 'string') out.push(entry.slideId);
  if (typeof entry.sectionId === 'string') {
    const section = sectionsOf(doc).find((s) => s.id === entry.sectionId);
    if (section) out.push(...slideIdsOf(section));
  }
  for (const child of Array.isArray(entry.children) ? (entry.children as JsonObject[]) : [])
    out.push(...coveredSlides(doc, child));
  return [...new Set(out)];
}

export function editMenuEntry(
  doc: JsonObject,
  input: { path: unknown; label?: unknown; move?: unknown; hidden?: unknown },
): EditPlan {
  const path = input?.path;
  if (!Array.isArray(path) || path.length === 0 || !path.every((i) => Number.isInteger(i) && (i as number) >= 0))
    fail('Choose an existing table-of-contents entry.');
  const entries = deepCopy(entriesOf(doc));
  let siblings = entries;
  let entry: JsonObject | undefined;
  for (let d = 0; d < (path as number[]).length; d++) {
    entry = siblings[(path as number[])[d]!];
    if (!isObject(entry)) fail('This table-of-contents entry no longer exists.');
    if (d < (path as number[]).length - 1)
      siblings = Array.isArray(entry!.children) ? (entry!.children as JsonObject[]) : [];
  }
  const ops: DocumentOperation[] = [];
  const changed = [courseId(doc)];
  if (input.label !== undefined) {
    if (typeof input.label !== 'string' || input.label.trim() === '') fail('Enter a nonempty table-of-contents label.');
    entry!.label = (input.label as string).trim();
  }
  if (input.move !== undefined) {
    if (input.move !== 'up' && input.move !== 'down') fail('Choose up or down for menu movement.');
    const at = (path as number[]).at(-1)!;
    const to = input.move === 'up' ? at - 1 : at + 1;
    if (to >= 0 && to < siblings.length) [siblings[at], siblings[to]] = [siblings[to]!, siblings[at]!];
  }
  if (!jsonEqual(entries, entriesOf(doc)))
    ops.push({ kind: 'set', target: DOC, prop: ['player', 'menu', 'entries'], before: entriesOf(doc), after: entries });
  if (input.hidden !== undefined) {
    if (input.hidden !== null && typeof input.hidden !== 'boolean')
      fail('Choose On, Off, or Not set for hiding the entry.');
    const ids = coveredSlides(doc, entry!);
    if (ids.length === 0) fail('This menu entry has no slides to hide.');
    for (const id of ids) {
      const slide = slidesOf(doc).find((s) => s.id === id);
      if (!slide) fail('A table-of-contents slide no longer exists.');
      const menu: JsonObject = isObject(slide!.menu) ? { ...slide!.menu } : {};
      if (input.hidden === null) delete menu.hidden;
      else menu.hidden = input.hidden as boolean;
      const after = Object.keys(menu).length === 0 ? undefined : menu;
      if (jsonEqual(after, slide!.menu)) continue;
      ops.push({ kind: 'set', target: { type: 'slide', id }, prop: ['menu'], before: slide!.menu as JsonValue, after });
      changed.push(id);
    }
  }
  return plan('Change table of contents', ops, changed);
}

export function createMenuFromSlideOrder(doc: JsonObject): EditPlan {
  if (entriesOf(doc).length > 0) fail('A custom menu already exists. Rename or reorder its entries instead.');
  const entries = slidesOf(doc).map((s, i) => ({
    slideId: String(s.id),
    label: typeof s.title === 'string' && s.title.trim() !== '' ? s.title.trim() : `Slide ${i + 1}`,
  }));
  const next: JsonObject = isObject(doc.player) ? deepCopy(doc.player) : {};
  next.menu = { ...(isObject(next.menu) ? next.menu : {}), entries };
  return plan('Create menu from slide order', playerOps(doc, next), [courseId(doc)]);
}

export interface MenuRow {
  path: number[];
  label: string;
  siblings: number;
  slideIds: string[];
  hidden: 'on' | 'off' | 'unset' | 'mixed';
}

export function menuView(doc: JsonObject): MenuRow[] {
  const rows: MenuRow[] = [];
  const walk = (list: JsonObject[], prefix: number[]) =>
    list.forEach((entry, i) => {
      if (!isObject(entry)) return;
      const slideIds = coveredSlides(doc, entry);
      const states = new Set(
        slideIds.map((id) => {
          const menu = slidesOf(doc).find((s) => s.id === id)?.menu;
          const h = isObject(menu) ? menu.hidden : undefined;
          return h === true ? 'on' : h === false ? 'off' : 'unset';
        }),
      );
      rows.push({
        path: [...prefix, i],
        label: String(entry.label ?? ''),
        siblings: list.length,
        slideIds,
        hidden: states.size === 1 ? ([...states][0] as MenuRow['hidden']) : states.size === 0 ? 'unset' : 'mixed',
      });
      if (Array.isArray(entry.children)) walk(entry.children as JsonObject[], [...prefix, i]);
    });
  walk(entriesOf(doc), []);
  return rows;
}

// ---- resources and glossary ----

type ListKind = 'resource' | 'glossary term';
const LIST_KEY: Record<ListKind, 'resources' | 'glossary'> = { resource: 'resources', 'glossary term': 'glossary' };

function listOf(doc: JsonObject, kind: ListKind): JsonObject[] {
  const player = isObject(doc.player) ? doc.player : {};
  const list = player[LIST_KEY[kind]];
  return Array.isArray(list) ? (list as JsonObject[]) : [];
}

function chooseEntry(doc: JsonObject, kind: ListKind, input: { id?: unknown; index?: unknown }): number {
  const list = listOf(doc, kind);
  if (input.id !== undefined) {
    if (typeof input.id !== 'string') fail(`Give the ${kind} id as text.`);
    const at = list.findIndex((e) => isObject(e) && e.id === input.id);
    if (at < 0) fail(`No ${kind} has the id "${String(input.id)}". Read the player settings to see the current ids.`);
    if (input.index !== undefined && input.index !== at)
      fail(`The ${kind} "${String(input.id)}" is at position ${at}, not ${String(input.index)}.`);
    return at;
  }
  if (
    typeof input.index !== 'number' ||
    !Number.isInteger(input.index) ||
    input.index < 0 ||
    input.index >= list.length
  ) {
    fail(`Choose an existing ${kind} by its id or its position (0 to ${list.length - 1}).`);
  }
  return input.index as number;
}

function checkPosition(value: unknown, max: number): number | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > max)
    fail(`Choose a position from 0 to ${max}.`);
  return value as number;
}

function checkResourceUrl(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '')
    fail('Enter a web address for the resource, or attach a file instead.');
  const url = (value as string).trim();
  const bad = 'Use a web address (http or https), a mailto address, or a file attached to the course.';
  if (/\s/.test(url) || url.startsWith('//') || url.startsWith('\\')) fail(bad);
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(url);
  if (scheme && !['http', 'https', 'mailto'].includes(scheme[1]!.toLowerCase())) fail(bad);
  try {
    new URL(url, 'https://course.invalid/');
  } catch {
    fail(bad);
  }
  return url;
}

function checkFields(input: JsonObject, allowed: string[], kind: ListKind): void {
  for (const key of Object.keys(input))
    if (!allowed.includes(key))
      fail(kind === 'resource' ? `Unknown resource field: ${key}.` : `Unknown glossary term field: ${key}.`);
}

/** Inserts an entry, creating the list or the player as needed. */
function insertEntryOps(doc: JsonObject, kind: ListKind, position: number, entry: JsonObject): DocumentOperation[] {
  const key = LIST_KEY[kind];
  if (!isObject(doc.player)) return [{ kind: 'set', target: DOC, prop: ['player'], after: { [key]: [entry] } }];
  if (!Array.isArray(doc.player[key])) return [{ kind: 'set', target: DOC, prop: ['player', key], after: [entry] }];
  return [{ kind: 'insert', target: DOC, prop: ['player', key], index: position, value: entry }];
}

/** Sets a changed entry in place, then moves it; ids never shift position under a set. */
function editEntryOps(
  doc: JsonObject,
  kind: ListKind,
  at: number,
  entry: JsonObject,
  position: number | undefined,
): DocumentOperation[] {
  const key = LIST_KEY[kind];
  const ops: DocumentOperation[] = [];
  const old = listOf(doc, kind)[at];
  if (!jsonEqual(old, entry))
    ops.push({ kind: 'set', target: DOC, prop: ['player', key, at], before: old as JsonValue, after: entry });
  if (position !== undefined && position !== at)
    ops.push({ kind: 'move', target: DOC, prop: ['player', key], fromIndex: at, toIndex: position });
  return ops;
}

/** Removes an entry, or the list when it was the last, or the player when the list was all it held. */
function removeEntryOps(doc: JsonObject, kind: ListKind, at: number): DocumentOperation[] {
  const key = LIST_KEY[kind];
  const player = doc.player as JsonObject;
  if (listOf(doc, kind).length > 1) return [{ kind: 'remove', target: DOC, prop: ['player', key], index: at }];
  if (Object.keys(player).length === 1)
    return [{ kind: 'set', target: DOC, prop: ['player'], before: player, after: undefined }];
  return [{ kind: 'set', target: DOC, prop: ['player', key], before: player[key] as JsonValue, after: undefined }];
}

function resourceFields(doc: JsonObject, input: JsonObject, entry: JsonObject): void {
  if (input.title !== undefined) {
    if (typeof input.title !== 'string' || input.title.trim() === '') fail('Enter a title for the resource.');
    entry.title = (input.title as string).trim();
  }
  if (input.url !== undefined && input.url !== null) {
    entry.url = checkResourceUrl(input.url);
    delete entry.assetId;
  }
  if (input.assetId !== undefined && input.assetId !== null) {
    if (
      typeof input.assetId !== 'string' ||
      !Array.isArray(doc.assets) ||
      !doc.assets.some((a) => isObject(a) && a.id === input.assetId)
    )
      fail('Choose a file that is already in the course assets.');
    entry.assetId = input.assetId as string;
    delete entry.url;
  }
  if (input.description !== undefined) {
    if (input.description === null || input.description === '') delete entry.description;
    else if (typeof input.description !== 'string') fail('The resource description must be text.');
    else entry.description = input.description;
  }
}

export function addResource(
  doc: JsonObject,
  input: JsonObject,
  issued: string[] = [],
): EditPlan & { resourceId: string } {
  if (!isObject(input)) fail('Enter a title for the resource.');
  checkFields(input, ['title', 'url', 'assetId', 'description', 'position'], 'resource');
  if (typeof input.title !== 'string' || input.title.trim() === '') fail('Enter a title for the resource.');
  const hasUrl = input.url !== undefined && input.url !== null;
  const hasAsset = input.assetId !== undefined && input.assetId !== null;
  if (hasUrl === hasAsset) fail('Give the resource either a web address (url) or a course file (assetId), not both.');
  const count = listOf(doc, 'resource').length;
  const position = checkPosition(input.position, count) ?? count;
  const id = nextAuthoredId(doc, 'resource', issued);
  const entry: JsonObject = { id, title: '' };
  resourceFields(doc, input, entry);
  return {
    ...plan(`Add resource "${String(entry.title)}"`, insertEntryOps(doc, 'resource', position, entry), [id]),
    resourceId: id,
  };
}

export function editResource(doc: JsonObject, input: JsonObject): EditPlan {
  if (!isObject(input)) fail('Choose an existing resource by its id or its position (0 to 0).');
  checkFields(input, ['id', 'index', 'title', 'url', 'assetId', 'description', 'position'], 'resource');
  const at = chooseEntry(doc, 'resource', input);
  const count = listOf(doc, 'resource').length;
  const entry = deepCopy(listOf(doc, 'resource')[at]!);
  resourceFields(doc, input, entry);
  if (entry.url === undefined && entry.assetId === undefined) fail('A resource needs a web address or a course file.');
  const position = checkPosition(input.position, count - 1);
  const onlyMove =
    ['title', 'url', 'assetId', 'description'].every((k) => input[k] === undefined) && input.position !== undefined;
  const label = `${onlyMove ? 'Move' : 'Edit'} resource "${String(entry.title)}"`;
  return plan(label, editEntryOps(doc, 'resource', at, entry, position), [
    typeof entry.id === 'string' ? entry.id : courseId(doc),
  ]);
}

export function deleteResource(doc: JsonObject, input: JsonObject): EditPlan {
  const at = chooseEntry(doc, 'resource', isObject(input) ? input : {});
  const entry = listOf(doc, 'resource')[at]!;
  const warnings = typeof entry.assetId === 'string' ? [`Its file (${entry.assetId}) stays in the course assets.`] : [];
  return plan(
    `Delete resource "${String(entry.title)}"`,
    removeEntryOps(doc, 'resource', at),
    [typeof entry.id === 'string' ? entry.id : courseId(doc)],
    warnings,
  );
}

function formatted(definition: unknown): boolean {
  if (!isObject(definition) || !Array.isArray(definition.paragraphs)) return false;
  return definition.paragraphs.some(
    (p) =>
      isObject(p) &&
      Array.isArray(p.runs) &&
      p.runs.some(
        (r) =>
          isObject(r) &&
          (typeof r.text !== 'string' ||
            (isObject(r.style) && Object.keys(r.style).length > 0) ||
            r.link !== undefined ||
            r.variableId !== undefined),
      ),
  );
}

function checkTerm(doc: JsonObject, term: unknown, except?: JsonObject): string {
  if (typeof term !== 'string' || term.trim() === '') fail('Enter the glossary term.');
  const t = (term as string).trim();
  if (
    listOf(doc, 'glossary term').some(
      (e) => e !== except && isObject(e) && typeof e.term === 'string' && e.term.toLowerCase() === t.toLowerCase(),
    )
  )
    fail(`The glossary already has "${t}". Edit that term instead.`);
  return t;
}

export function addGlossaryTerm(
  doc: JsonObject,
  input: JsonObject,
  issued: string[] = [],
): EditPlan & { termId: string } {
  if (!isObject(input)) fail('Enter the glossary term.');
  checkFields(input, ['term', 'definition', 'position'], 'glossary term');
  const term = checkTerm(doc, input.term);
  if (typeof input.definition !== 'string' || input.definition.trim() === '') fail('Enter a definition for the term.');
  const count = listOf(doc, 'glossary term').length;
  const position = checkPosition(input.position, count) ?? count;
  const id = nextAuthoredId(doc, 'glossary', issued);
  const entry: JsonObject = { id, term, definition: { plain: input.definition as string } };
  return {
    ...plan(`Add glossary term "${term}"`, insertEntryOps(doc, 'glossary term', position, entry), [id]),
    termId: id,
  };
}

export function editGlossaryTerm(doc: JsonObject, input: JsonObject): EditPlan {
  if (!isObject(input)) fail('Enter the glossary term.');
  checkFields(input, ['id', 'index', 'term', 'definition', 'position'], 'glossary term');
  const at = chooseEntry(doc, 'glossary term', input);
  const original = listOf(doc, 'glossary term')[at]!;
  const count = listOf(doc, 'glossary term').length;
  const entry = deepCopy(original);
  const warnings: string[] = [];
  if (input.term !== undefined) entry.term = checkTerm(doc, input.term, original);
  if (input.definition !== undefined) {
    if (typeof input.definition !== 'string' || input.definition.trim() === '')
      fail('Enter a definition for the term.');
    const old = isObject(original.definition) ? original.definition : {};
    if (old.plain !== input.definition || formatted(old)) {
      const next: JsonObject = { plain: input.definition as string };
      if (old.direction !== undefined) next.direction = old.direction;
      if (formatted(old))
        warnings.push(
          `The definition of "${String(entry.term)}" had formatting or links; the new plain definition replaces them.`,
        );
      entry.definition = next;
    }
  }
  const position = checkPosition(input.position, count - 1);
  const onlyMove = input.term === undefined && input.definition === undefined && input.position !== undefined;
  return plan(
    `${onlyMove ? 'Move' : 'Edit'} glossary term "${String(entry.term)}"`,
    editEntryOps(doc, 'glossary term', at, entry, position),
    [typeof entry.id === 'string' ? entry.id : courseId(doc)],
    warnings,
  );
}

export function deleteGlossaryTerm(doc: JsonObject, input: JsonObject): EditPlan {
  const at = chooseEntry(doc, 'glossary term', isObject(input) ? input : {});
  const entry = listOf(doc, 'glossary term')[at]!;
  return plan(`Delete glossary term "${String(entry.term)}"`, removeEntryOps(doc, 'glossary term', at), [
    typeof entry.id === 'string' ? entry.id : courseId(doc),
  ]);
}

/** Resources and glossary as the player tools read them. */
export function resourcesAndGlossary(doc: JsonObject): { resources: JsonObject[]; glossary: JsonObject[] } {
  const resources = listOf(doc, 'resource').map((r, index) => {
    const out: JsonObject = { index };
    for (const k of ['id', 'title', 'url', 'assetId', 'description']) if (r[k] !== undefined) out[k] = r[k]!;
    return out;
  });
  const glossary = listOf(doc, 'glossary term').map((g, index) => {
    const out: JsonObject = { index };
    if (g.id !== undefined) out.id = g.id;
    out.term = g.term ?? '';
    out.definition = isObject(g.definition) && typeof g.definition.plain === 'string' ? g.definition.plain : '';
    out.formatted = formatted(g.definition);
    return out;
  });
  return { resources, glossary };
}

// ---- tracking ----

const CRITERIA = [
  'slidesViewed',
  'quizCompleted',
  'quizPassed',
  'slidesViewedOrQuizPassed',
  'slidesViewedAndQuizPassed',
  'manual',
  'other',
];
const RESUME = ['always', 'prompt', 'never'];

export interface TrackingInput {
  criterion?: unknown;
  nativeCriterion?: unknown;
  slidesViewedPercent?: unknown;
  slidesViewedCount?: unknown;
  completionQuizId?: unknown;
  reportedQuizId?: unknown;
  successRequirePass?: unknown;
  resumeMode?: unknown;
}

const TRACKING_LABELS: Record<string, [string, string]> = {
  criterion: ['Set completion criterion to %', 'Clear completion criterion'],
  nativeCriterion: ['Set native completion criterion', 'Clear native completion criterion'],
  slidesViewedPercent: ['Set slides viewed percent', 'Clear slides viewed percent'],
  slidesViewedCount: ['Set slides viewed count', 'Clear slides viewed count'],
  completionQuizId: ['Set completion quiz', 'Clear completion quiz'],
  reportedQuizId: ['Set reported quiz', 'Clear reported quiz'],
  successRequirePass: ['Set success requirePass', 'Clear success requirePass'],
  resumeMode: ['Set resume mode to %', 'Clear resume mode'],
};

export function setTracking(doc: JsonObject, input: TrackingInput): EditPlan {
  const given = Object.keys(TRACKING_LABELS).filter((k) => (input as Record<string, unknown>)?.[k] !== undefined);
  const value = (k: string) => (input as Record<string, unknown>)[k];
  for (const k of ['criterion', 'nativeCriterion', 'completionQuizId', 'reportedQuizId', 'resumeMode']) {
    const v = value(k);
    if (v !== undefined && v !== null && (typeof v !== 'string' || v.trim() === '')) {
      fail(
        `Invalid tracking ${k}: string must not be empty. Try: pass null to clear ${k}, or provide a valid non-empty value.`,
      );
    }
  }
  const quizzes = Array.isArray(doc.quizzes) ? doc.quizzes.filter(isObject) : [];
  const quizIds = quizzes.map((q) => String(q.id));
  if (typeof value('criterion') === 'string' && !CRITERIA.includes(value('criterion') as string))
    fail(`Invalid completion criterion "${String(value('criterion'))}". Try: choose one of ${CRITERIA.join(', ')}.`);
  const pct = value('slidesViewedPercent');
  if (pct !== undefined && pct !== null && (typeof pct !== 'number' || !Number.isFinite(pct) || pct < 0 || pct > 100))
    fail('Invalid slides viewed percent: must be between 0 and 100. Try: pass a percent from 0 to 100.');
  const count = value('slidesViewedCount');
  if (count !== undefined && count !== null && (typeof count !== 'number' || !Number.isInteger(count) || count < 1))
    fail(
      'Invalid slides viewed count: must be an integer greater than or equal to 1. Try: pass a whole number of slides.',
    );
  if (typeof value('resumeMode') === 'string' && !RESUME.includes(value('resumeMode') as string))
    fail(`Invalid resume mode "${String(value('resumeMode'))}". Try: choose always, prompt or never.`);
  for (const k of ['completionQuizId', 'reportedQuizId']) {
    const v = value(k);
    if (typeof v === 'string' && !quizIds.includes(v))
      fail(
        `Quiz "${v}" does not exist. Try: choose one of ${quizIds.join(', ') || 'the course quizzes (there are none)'}.`,
      );
  }
  const pass = value('successRequirePass');
  if (pass !== undefined && pass !== null && typeof pass !== 'boolean')
    fail('Invalid tracking successRequirePass: must be true, false or null. Try: pass a boolean.');
  if (pass !== undefined && pass !== null && quizzes.length === 0)
    fail('Cannot set success.requirePass when the course has no quizzes. Try: add a quiz first.');

  const before = isObject(doc.tracking) ? doc.tracking : undefined;
  const next: JsonObject = before ? deepCopy(before) : {};
  const completion: JsonObject = isObject(next.completion) ? next.completion : {};
  const success: JsonObject | undefined = isObject(next.success) ? next.success : undefined;
  const setOrClear = (record: JsonObject, key: string, v: unknown) => {
    if (v === undefined) return;
    if (v === null) delete record[key];
    else record[key] = v as JsonValue;
  };
  setOrClear(completion, 'criterion', value('criterion'));
  setOrClear(completion, 'nativeCriterion', value('nativeCriterion'));
  setOrClear(completion, 'slidesViewedPercent', pct);
  setOrClear(completion, 'slidesViewedCount', count);
  setOrClear(completion, 'quizId', value('completionQuizId'));
  setOrClear(next, 'reportedQuizId', value('reportedQuizId'));
  const criterion = completion.criterion;
  if (typeof criterion === 'string' && /quiz/i.test(criterion) && completion.quizId === undefined && !success) {
    const pick = (typeof next.reportedQuizId === 'string' ? next.reportedQuizId : undefined) ?? quizIds[0];
    if (pick !== undefined) completion.quizId = pick;
  }
  if (criterion === 'other' && completion.nativeCriterion === undefined) completion.nativeCriterion = 'custom';
  let successRecord = success;
  if (pass !== undefined) {
    if (pass === null) {
      if (successRecord) delete successRecord.requirePass;
    } else {
      if (!successRecord) {
        const quizId =
          (typeof completion.quizId === 'string' ? completion.quizId : undefined) ??
          (typeof next.reportedQuizId === 'string' ? next.reportedQuizId : undefined) ??
          quizIds[0]!;
        successRecord = { quizId };
      }
      successRecord.requirePass = pass as boolean;
    }
  }
  if (value('resumeMode') !== undefined) {
    const resume: JsonObject = isObject(next.resume) ? next.resume : {};
    setOrClear(resume, 'mode', value('resumeMode'));
    if (Object.keys(resume).length === 0) delete next.resume;
    else next.resume = resume;
  }
  if (Object.keys(completion).length === 0) delete next.completion;
  else next.completion = completion;
  // A success record with only its quiz left says nothing beyond the quiz; keep it only while it is whole.
  if (successRecord && Object.keys(successRecord).length > 0) next.success = successRecord;
  else delete next.success;
  const empty = Object.keys(next).length === 0;

  let label = 'Update tracking';
  if (given.length === 1) {
    const k = given[0]!;
    const [set, clear] = TRACKING_LABELS[k]!;
    label = value(k) === null ? clear : set.replace('%', String(value(k)));
  }
  const ops: DocumentOperation[] = [];
  if (!jsonEqual(before, empty ? undefined : next)) {
    // One field builds the narrowest set: the one record it touches, when nothing else moved.
    const keys = ['completion', 'success', 'resume', 'reportedQuizId'];
    const moved = keys.filter((k) => !jsonEqual(before?.[k], next[k]));
    const rest = Object.keys({ ...(before ?? {}), ...next }).filter(
      (k) => !keys.includes(k) && !jsonEqual(before?.[k], next[k]),
    );
    if (before && !empty && given.length === 1 && moved.length === 1 && rest.length === 0) {
      ops.push({
        kind: 'set',
        target: DOC,
        prop: ['tracking', moved[0]!],
        before: before[moved[0]!] as JsonValue,
        after: next[moved[0]!] as JsonValue,
      });
    } else
      ops.push({
        kind: 'set',
        target: DOC,
        prop: ['tracking'],
        before: before as JsonValue,
        after: empty ? undefined : next,
      });
  }
  return plan(label, ops, [courseId(doc)]);
}

export function setCourseTitle(doc: JsonObject, input: { title: unknown }): EditPlan {
  const title = input?.title;
  if (typeof title !== 'string' || title.trim() === '')
    fail('Course title must be a non-empty string. Try: pass a title with visible characters.');
  const ops: DocumentOperation[] =
    title === doc.title
      ? []
      : [{ kind: 'set', target: DOC, prop: ['title'], before: doc.title as JsonValue, after: title as string }];
  return plan('Update course title', ops, [courseId(doc)]);
}

// ---- new course ----

const SIZES: Record<string, [number, number]> = { '16:9': [1280, 720], '4:3': [1024, 768], '9:16': [720, 1280] };
const SIZE_HINT = 'Try: choose slideSize "16:9", "4:3", "9:16" or "custom" with width and height from 100 to 10000.';

function dimension(value: unknown, name: 'width' | 'height'): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 100 || value > 10_000) {
    fail(`Custom slide size requires a finite ${name} between 100 and 10000 pixels. ${SIZE_HINT}`);
  }
  return Math.round(value as number);
}

function sizedText(plain: string, size: number | undefined): JsonObject {
  return size === undefined ? { plain } : (applyTextSize({ plain } as Text, size) as unknown as JsonObject);
}

export interface NewCourseInput {
  layoutModel: unknown;
  title?: unknown;
  slideSize?: unknown;
  width?: unknown;
  height?: unknown;
  placeholderFontSizes?: unknown;
  courseId?: unknown;
}

export function createCourse(input: NewCourseInput): JsonObject {
  if (!isObject(input))
    fail(
      'createCourse requires an input object with layoutModel ("fixed", "flow", or "blocks"). Try: pass { layoutModel: "fixed" }.',
    );
  const layout = input.layoutModel;
  if (layout !== 'fixed' && layout !== 'flow' && layout !== 'blocks')
    fail(`Invalid layoutModel "${String(layout)}". Try: choose one of "fixed", "flow", "blocks".`);
  const title =
    typeof input.title === 'string' && input.title.trim() !== '' ? clip(input.title.trim(), 4096) : 'Untitled Course';
  const preset = input.slideSize ?? '16:9';
  if (typeof preset !== 'string' || (preset !== 'custom' && !SIZES[preset]))
    fail(`Invalid slideSize "${String(preset)}". ${SIZE_HINT}`);
  let width: number;
  let height: number;
  if (preset === 'custom') {
    width = dimension(input.width, 'width');
    height = dimension(input.height, 'height');
  } else {
    [width, height] = SIZES[preset as string]!;
    if (input.width !== undefined && input.width !== null) width = dimension(input.width, 'width');
    if (input.height !== undefined && input.height !== null) height = dimension(input.height, 'height');
  }
  const sizes: Record<string, number> = {};
  if (input.placeholderFontSizes !== undefined && input.placeholderFontSizes !== null) {
    if (!isObject(input.placeholderFontSizes))
      fail(
        'placeholderFontSizes must be an object with title and content sizes. Try: pass { title: 36, content: 18 }.',
      );
    for (const [role, v] of Object.entries(input.placeholderFontSizes)) {
      if (role !== 'title' && role !== 'content')
        fail(`Unknown placeholder role "${role}". Try: use title and content only.`);
      if (typeof v !== 'number' || !Number.isFinite(v) || v <= 0 || v > 400)
        fail(`Font size ${String(v)} is not a size in points. Try: use a size above 0 and at most 400 points.`);
      sizes[role] = v as number;
    }
  }
  const fonts = themePresetById('default')?.theme.fonts;
  const slide: JsonObject =
    layout === 'fixed'
      ? {
          id: 'new-slide-1',
          title,
          kind: 'content',
          layout: 'fixed',
          objects: [
            {
              id: 'new-object-1',
              name: 'Title',
              type: 'text',
              bounds: {
                x: round2(0.05 * width),
                y: round2(0.05 * height),
                width: round2(0.9 * width),
                height: round2(0.15 * height),
              },
              text: sizedText(title, sizes.title),
            },
            {
              id: 'new-object-2',
              name: 'Text',
              type: 'text',
              bounds: {
                x: round2(0.05 * width),
                y: round2(0.25 * height),
                width: round2(0.9 * width),
                height: round2(0.7 * height),
              },
              text: sizedText('', sizes.content),
            },
          ],
        }
      : {
          id: 'new-slide-1',
          title,
          kind: 'content',
          layout: 'blocks',
          blocks: [
            { id: 'new-block-1', type: 'heading', text: sizedText(title, sizes.title) },
            { id: 'new-block-2', type: 'text', text: sizedText('', sizes.content) },
          ],
        };
  const theme: JsonObject = {
    name: 'Pelmar Default',
    colors: { dark1: '#1e293b', light1: '#ffffff', accent1: '#2563eb' },
  };
  if (fonts) theme.fonts = deepCopy(fonts) as JsonObject;
  const course: JsonObject = {
    schemaVersion: '0.1.0',
    id: typeof input.courseId === 'string' && input.courseId !== '' ? input.courseId : 'new-course-1',
    title,
    source: { format: 'native', artifact: 'sourceProject' },
    canvas: { layout: layout === 'fixed' ? 'fixed' : 'flow', width, height },
    theme,
    startSlideId: 'new-slide-1',
    slides: [slide],
  };
  // A generated course must pass the same validation as a saved one before a project is made of it.
  const result = validateDocument(course);
  const issues = [...result.schemaErrors, ...result.semanticErrors];
  if (issues.length > 0)
    fail(
      `Generated course failed ZOZ validation: ${issues.map((i) => `${i.path}: ${i.message}`).join('; ')}. Try: check layoutModel and slideSize arguments.`,
    );
  return course;
}
