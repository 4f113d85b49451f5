// The shape checks of "cmi5.xml", "tincan.xml" and "imsmanifest.xml".
import { CMI5_NS, COURSE_ACTIVITY_TYPE, TINCAN_NS } from '../manifest/xapi';
import { NS } from '../manifest/namespaces';
import { decodePackageHref, isSafePackageUri } from '../package/uri';
import {
  decodeXmlText,
  descendants,
  hasDoctypeOrEntity,
  readXml,
  removeComments,
  uniqueAttr,
  XmlTextError,
  type XmlElement,
} from './xml-text';

/** Collects problems once each; references are resolved against the package's files. */
export interface CheckContext {
  add(problem: string): void;
  has(name: string): boolean;
}

const MOVE_ON = new Set(['Passed', 'Completed', 'CompletedAndPassed', 'CompletedOrPassed', 'NotApplicable']);

/** One root element of the given name declaring the namespace as default; null otherwise. */
function rootElement(text: string, name: string, namespace: string | null): XmlElement | null {
  const tree = readXml(text);
  if (tree.broken || tree.strayText || tree.top.length !== 1) return null;
  const root = tree.top[0]!;
  if (root.name !== name) return null;
  if (namespace !== null && uniqueAttr(root, 'xmlns') !== namespace) return null;
  return root;
}

const childNames = (e: XmlElement) => e.children.map((c) => c.name);

/** Checks a reference written in a manifest: a safe package path that names a file. */
function reference(ctx: CheckContext, raw: string | null, unsafe: string): void {
  let value: string;
  try {
    value = raw === null ? '' : decodeXmlText(raw).trim();
  } catch {
    ctx.add(unsafe);
    return;
  }
  const name = isSafePackageUri(value) ? decodePackageHref(value) : null;
  if (name === null || !isSafePackageUri(name)) ctx.add(unsafe);
  else if (!ctx.has(name)) ctx.add(`Missing package file: ${name}`);
}

/** A unique, decoded, non-blank attribute; "invalid" when decoding fails. */
function idAttr(e: XmlElement, name: string): string | null | 'invalid' {
  const raw = uniqueAttr(e, name);
  if (raw === null) return null;
  try {
    const value = decodeXmlText(raw).trim();
    return value === '' ? null : value;
  } catch {
    return 'invalid';
  }
}

export function checkCmi5Xml(source: string, ctx: CheckContext): void {
  const text = removeComments(source);
  if (hasDoctypeOrEntity(text)) return ctx.add('cmi5 DTD/entity declarations are forbidden');
  const root = rootElement(text, 'courseStructure', CMI5_NS);
  if (!root) return ctx.add('Invalid cmi5.xml root');
  const courses = descendants(root, 'course');
  if (courses.length !== 1) ctx.add('cmi5.xml must declare exactly one course');
  else {
    const course = courses[0]!;
    const names = childNames(course);
    if (names[0] !== 'title' || names[1] !== 'description')
      ctx.add('cmi5.xml course must contain title then description (required by the cmi5 CourseStructure.xsd)');
    const id = idAttr(course, 'id');
    if (id === 'invalid') ctx.add('Invalid cmi5.xml course attributes');
    else if (id === null) ctx.add('cmi5.xml course must have a non-empty id');
  }
  const aus = descendants(root, 'au');
  if (aus.length !== 1) return ctx.add('cmi5.xml must declare exactly one assignable unit (au)');
  const au = aus[0]!;
  const names = childNames(au);
  const urlAt = names[2] === 'objectives' ? 3 : 2;
  if (names[0] !== 'title' || names[1] !== 'description' || names[urlAt] !== 'url') {
    ctx.add('cmi5.xml au must contain title, description, then url (required by the cmi5 CourseStructure.xsd)');
  }
  const id = idAttr(au, 'id');
  let moveOn: string | null;
  try {
    const raw = uniqueAttr(au, 'moveOn');
    moveOn = raw === null ? null : decodeXmlText(raw).trim();
  } catch {
    moveOn = 'invalid';
  }
  if (id === 'invalid' || moveOn === 'invalid') ctx.add('Invalid cmi5.xml au attributes');
  else {
    if (id === null) ctx.add('cmi5.xml au must have a non-empty id');
    if (moveOn === null || !MOVE_ON.has(moveOn)) ctx.add('cmi5.xml au must declare a valid moveOn attribute');
  }
  const urls = au.children.filter((c) => c.name === 'url');
  if (urls.length !== 1) return ctx.add('cmi5.xml au must declare one url element');
  reference(ctx, urls[0]!.text, 'Unsafe cmi5.xml url reference');
}

export function checkTincanXml(source: string, ctx: CheckContext): void {
  const text = removeComments(source);
  if (hasDoctypeOrEntity(text)) return ctx.add('Tincan DTD/entity declarations are forbidden');
  const root = rootElement(text, 'tincan', TINCAN_NS);
  if (!root) return ctx.add('Invalid tincan.xml root');
  const activities = descendants(root, 'activity');
  if (activities.length !== 1) return ctx.add('tincan.xml must declare exactly one activity');
  const activity = activities[0]!;
  const names = childNames(activity);
  let i = 0;
  while (names[i] === 'name') i++;
  const nameCount = i;
  while (names[i] === 'description') i++;
  if (nameCount === 0 || i === nameCount)
    ctx.add('tincan.xml activity must contain name then description before launch (required by tincan.xsd)');
  const id = idAttr(activity, 'id');
  const type = idAttr(activity, 'type');
  if (id === 'invalid' || type === 'invalid') ctx.add('Invalid tincan.xml activity attributes');
  else {
    if (id === null) ctx.add('tincan.xml activity must have a non-empty id');
    if (type !== COURSE_ACTIVITY_TYPE) ctx.add(`tincan.xml activity must have course type ${COURSE_ACTIVITY_TYPE}`);
  }
  const launches = activity.children.filter((c) => c.name === 'launch');
  if (launches.length !== 1) return ctx.add('tincan.xml activity must declare one launch element');
  reference(ctx, launches[0]!.text, 'Unsafe tincan.xml launch reference');
}

const SCORM2004_NAMESPACES: Array<[string, string, string]> = [
  ['xmlns', NS.imscp2004, 'imscp_v1p1'],
  ['xmlns:adlcp', NS.adlcp2004, 'adlcp_v1p3'],
  ['xmlns:adlseq', NS.adlseq2004, 'adlseq_v1p3'],
  ['xmlns:adlnav', NS.adlnav2004, 'adlnav_v1p3'],
  ['xmlns:imsss', NS.imsss, 'imsss'],
];

export const DELIVERY_CONTROLS = '<imsss:deliveryControls completionSetByContent="true" objectiveSetByContent="true"/>';
const IMSSS_ORDER = [
  'controlMode',
  'sequencingRules',
  'limitConditions',
  'auxiliaryResources',
  'rollupRules',
  'objectives',
  'randomizationControls',
  'deliveryControls',
];
const ITEM_PROBLEM = `SCORM 2004 SCO item must declare ${DELIVERY_CONTROLS} as the last IMS SS element of its imsss:sequencing`;

const trueValue = (raw: string | null): boolean => {
  if (raw === null) return false;
  try {
    const value = decodeXmlText(raw).trim();
    return value === 'true' || value === '1';
  } catch {
    return false;
  }
};

function itemSound(content: string): boolean {
  const tree = readXml(content);
  const all: XmlElement[] = [];
  const walk = (list: XmlElement[]) => {
    for (const e of list) {
      all.push(e);
      walk(e.children);
    }
  };
  walk(tree.top);
  const sequencings = all.filter((e) => e.qname === 'imsss:sequencing');
  if (sequencings.length !== 1) return false;
  const sequencing = sequencings[0]!;
  let last = -1;
  for (const child of sequencing.children) {
    if (!child.qname.startsWith('imsss:')) continue;
    const at = IMSSS_ORDER.indexOf(child.name);
    if (at < 0) continue;
    if (at <= last) return false;
    last = at;
  }
  const controls = descendants(sequencing, 'deliveryControls').filter((e) => e.qname === 'imsss:deliveryControls');
  if (controls.length !== 1 || !sequencing.children.includes(controls[0]!)) return false;
  return (
    trueValue(uniqueAttr(controls[0]!, 'completionSetByContent')) &&
    trueValue(uniqueAttr(controls[0]!, 'objectiveSetByContent'))
  );
}

/** Every SCO item's sequencing ends with the delivery controls the builder writes. */
export function checkScorm2004Items(manifest: string): string[] {
  const text = removeComments(String(manifest));
  const problems: string[] = [];
  const START = /<item\b((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/g;
  let found = 0;
  for (let m = START.exec(text); m !== null; m = START.exec(text)) {
    if (!/\sidentifierref\s*=/.test(m[1] ?? '')) continue;
    found++;
    const after = START.lastIndex;
    const close = m[2] === '/' ? after : text.indexOf('</item>', after);
    const content = close < 0 ? text.slice(after) : text.slice(after, close);
    if (!itemSound(content) && !problems.includes(ITEM_PROBLEM)) problems.push(ITEM_PROBLEM);
  }
  if (found === 0) return ['Missing SCORM 2004 SCO item (an item with identifierref)'];
  return problems;
}

export function checkScormManifest(source: string, scorm2004: boolean, ctx: CheckContext): void {
  const text = removeComments(source);
  if (hasDoctypeOrEntity(text)) return ctx.add('Manifest DTD/entity declarations are forbidden');
  const root = rootElement(text, 'manifest', null);
  if (!root) return ctx.add('Invalid manifest root');
  if (scorm2004) {
    const versions = descendants(root, 'schemaversion');
    let version = '';
    try {
      version = versions.length === 1 ? decodeXmlText(versions[0]!.text).trim() : '';
    } catch (error) {
      if (!(error instanceof XmlTextError)) throw error;
    }
    if (version !== '2004 4th Edition') ctx.add('Invalid SCORM 2004 schemaversion (expected 2004 4th Edition)');
    for (const [attr, uri, short] of SCORM2004_NAMESPACES) {
      if (uniqueAttr(root, attr) !== uri) ctx.add(`Missing SCORM 2004 4th Edition namespace: ${short}`);
    }
    if (descendants(root, 'organizations').length === 0) ctx.add('Missing SCORM 2004 organizations section');
    if (descendants(root, 'resources').length === 0) ctx.add('Missing SCORM 2004 resources section');
    const sco = descendants(root, 'resource').some((r) => uniqueAttr(r, 'adlcp:scormType') === 'sco');
    if (!sco) ctx.add('Missing SCORM 2004 SCO resource (adlcp:scormType="sco")');
    for (const problem of checkScorm2004Items(text)) ctx.add(problem);
  }
  for (const element of [...descendants(root, 'resource'), ...descendants(root, 'file')]) {
    const href = uniqueAttr(element, 'href');
    if (href === null) {
      ctx.add('Manifest file/resource must have one href');
      continue;
    }
    reference(ctx, href, 'Unsafe manifest reference');
  }
}
