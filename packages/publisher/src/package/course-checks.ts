// The course checks the builder needs from the document model.
import { validateDocument, type ValidationIssue } from '@dunmarrow/zoz';
import type { PublishDocument } from '../types';

/** Every validation problem of the course, schema problems first. */
export function courseProblems(doc: unknown): ValidationIssue[] {
  const result = validateDocument(doc);
  return [...result.schemaErrors, ...result.semanticErrors];
}

const SKIPPED_KEYS = new Set(['vendorExtensions', 'sourceRef', 'source', 'omissions']);
// course.object('Name') and course.object("Name") with a plain literal; computed names are not checked.
const OBJECT_CALL = /\bcourse\s*\.\s*object\s*\(\s*(['"])([^'"\\\n]*)\1\s*\)/g;

function pointerPart(key: string | number): string {
  return String(key).replace(/~/g, '~0').replace(/\//g, '~1');
}

function scriptNames(value: unknown, into: Set<string>): Set<string> {
  if (Array.isArray(value)) for (const v of value) scriptNames(v, into);
  else if (value && typeof value === 'object') {
    for (const [key, v] of Object.entries(value)) {
      if (SKIPPED_KEYS.has(key)) continue;
      if (key === 'scriptName' && typeof v === 'string' && v !== '') into.add(v);
      else scriptNames(v, into);
    }
  }
  return into;
}

interface ScriptSite {
  path: string;
  code: string;
  slideIndex: number | null;
}

function scriptSites(value: unknown, path: string, slideIndex: number | null, out: ScriptSite[]): ScriptSite[] {
  if (Array.isArray(value)) value.forEach((v, i) => scriptSites(v, `${path}/${i}`, slideIndex, out));
  else if (value && typeof value === 'object') {
    const node = value as Record<string, unknown>;
    if (node.type === 'executeJavaScript' && typeof node.code === 'string')
      out.push({ path: `${path}/code`, code: node.code, slideIndex });
    for (const [key, v] of Object.entries(node)) {
      if (SKIPPED_KEYS.has(key)) continue;
      scriptSites(v, `${path}/${pointerPart(key)}`, slideIndex, out);
    }
  }
  return out;
}

/**
 * Course scripts that ask for an object by a script name the course does not have. A script
 * on a slide sees that slide's objects (and the master's); a script elsewhere, in an action
 * group for example, may run on any slide, so any script name of the course satisfies it.
 */
export function unknownScriptObjects(doc: PublishDocument): Array<{ path: string; message: string }> {
  const slides: any[] = Array.isArray(doc?.slides) ? doc.slides : [];
  const master = scriptNames(doc?.master, new Set());
  const perSlide = slides.map((slide) => scriptNames(slide, new Set(master)));
  const everywhere = new Set<string>(master);
  for (const names of perSlide) for (const n of names) everywhere.add(n);

  const sites: ScriptSite[] = [];
  slides.forEach((slide, i) => scriptSites(slide, `/slides/${i}`, i, sites));
  for (const [key, v] of Object.entries(doc ?? {})) {
    if (key === 'slides' || SKIPPED_KEYS.has(key)) continue;
    scriptSites(v, `/${pointerPart(key)}`, null, sites);
  }

  const findings: Array<{ path: string; message: string }> = [];
  for (const site of sites) {
    const known = site.slideIndex === null ? everywhere : perSlide[site.slideIndex]!;
    const reported = new Set<string>();
    for (const match of site.code.matchAll(OBJECT_CALL)) {
      const name = match[2]!;
      if (name === '' || known.has(name) || reported.has(name)) continue;
      reported.add(name);
      const where =
        site.slideIndex === null
          ? 'no object of the course has that script name'
          : `slide ${site.slideIndex + 1} has no object with that script name`;
      findings.push({
        path: site.path,
        message: `The course script asks for the object "${name}" with course.object, but ${where}, so the script stops with an error there. Set the Script name in Design › Advanced, or correct the script.`,
      });
    }
  }
  return findings;
}
