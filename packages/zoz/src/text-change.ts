// A change that puts new texts where a course had texts, checked by what it touched alone.
//
// In the schema a text in an object, an object state or a block is only asked to be a Text: the
// conditions around it test the presence of "text", never its content. The semantic checks read a
// text in three places: its paragraph styles and plain text, the references found by key inside it,
// and the omissions that point into it. So, from a course without problems, replacing such texts
// by valid Texts that pass those three checks leaves a course without problems.
import { resolveJsonPointer, toJsonPointer } from './pointer';
import { CheckState, isObj, list } from './semantics/state';
import { walkKeysFrom } from './semantics/references';
import { checkText } from './semantics/texts';
import { loadedValidators, placedWithinLimits } from './validate';

type Path = readonly (string | number)[];

/** The lists whose members hold a text under "text", by the list's key. */
const TEXT_HOLDING_LISTS = new Set(['objects', 'children', 'states', 'blocks']);

/** The value at a path and its nesting (objects and containers around it); undefined off the course. */
function locate(doc: object, path: Path): { value: unknown; depth: number; containers: number } | undefined {
  let current: unknown = doc;
  let depth = 0;
  let containers = 1;
  for (const segment of path) {
    if (current === null || typeof current !== 'object') return undefined;
    if (Array.isArray(current)) {
      if (typeof segment !== 'number' || segment < 0 || segment >= current.length) return undefined;
      current = current[segment];
    } else {
      const key = String(segment);
      if (!Object.prototype.hasOwnProperty.call(current, key)) return undefined;
      current = (current as Record<string, unknown>)[key];
      depth++;
    }
    containers++;
  }
  return { value: current, depth, containers };
}

/** The new text at a slot on a slide: ["slides", n, ..., list, index, "text"] under a text-holding list. */
function slideTextAt(doc: object, path: Path): { value: object; depth: number; containers: number } | undefined {
  const n = path.length;
  if (n < 5 || path[0] !== 'slides' || typeof path[1] !== 'number' || path[n - 1] !== 'text') return undefined;
  if (typeof path[n - 2] !== 'number' || !TEXT_HOLDING_LISTS.has(String(path[n - 3]))) return undefined;
  const holder = locate(doc, path.slice(0, n - 2));
  if (!holder || !Array.isArray(holder.value)) return undefined;
  const member: unknown = holder.value[path[n - 2] as number];
  if (!isObj(member) || !Object.prototype.hasOwnProperty.call(member, 'text') || !isObj(member.text)) return undefined;
  // As the depth guard counts: a list adds a container, an object also a level below it.
  return { value: member.text, depth: holder.depth + 1, containers: holder.containers + 2 };
}

/**
 * For a course that had no schema or semantic problems before a batch that only replaced existing
 * values at `paths`: true when every path is a text slot on a slide whose new value keeps the course
 * without problems. False says nothing; the whole check then decides.
 */
export function textChangesKeepValid(doc: unknown, paths: readonly Path[]): boolean {
  if (!isObj(doc) || paths.length === 0) return false;
  const cs = new CheckState(doc);
  for (const path of paths) {
    const found = slideTextAt(doc, path);
    if (!found) return false;
    if (
      !placedWithinLimits(found.value, found.depth, found.containers) ||
      !loadedValidators().validateText(found.value)
    )
      return false;
    // What they report is not needed: any report leaves the course to the whole check.
    checkText(cs, { text: found.value, base: '', suffix: undefined });
    walkKeysFrom(cs, found.value, path);
    if (cs.issues.length > 0 || cs.themeIssues.length > 0) return false;
  }
  const omissions = list(doc.omissions);
  if (omissions.length === 0) return true;
  const pointers = new Set(paths.map(toJsonPointer));
  return omissions.every((o) => {
    if (!isObj(o) || typeof o.path !== 'string') return true;
    return !pointsInside(o.path, pointers) || resolveJsonPointer(doc, o.path).found;
  });
}

/** Whether a pointer names something strictly inside one of the given pointers. */
function pointsInside(pointer: string, pointers: ReadonlySet<string>): boolean {
  for (let at = pointer.indexOf('/', 1); at > 0; at = pointer.indexOf('/', at + 1))
    if (pointers.has(pointer.slice(0, at))) return true;
  return false;
}
