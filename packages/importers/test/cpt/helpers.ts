import { expect } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { importCpt } from '../../src/cpt/import.js';
import { unaccountedNativeIds } from '../helpers/completeness.js';
import { CptProject, T } from './project.js';

export type Doc = Record<string, any>;

/** Bookkeeping records that carry nothing of their own: lists, hosts, branches, data records. */
export function skippedIds(project: CptProject): string[] {
  const bookkeeping = new Set<number>([
    T.CONDITION,
    T.SLOT_LIST,
    T.TRIGGER_HOST,
    T.BRANCH,
    T.ACTION_LIST,
    T.CONDITION_LIST,
    T.DATA,
    T.SLIDE_MANAGER,
    T.STATE_GROUP,
    T.ROOT,
  ]);
  return [...project.records.values()].filter((r) => bookkeeping.has(r.type)).map((r) => String(r.id));
}

export async function run(project: CptProject, options: { skip?: number[] } = {}): Promise<Doc> {
  const { document, textRuns } = await importCpt(project.bytes());
  expect(textRuns.lostSamples).toEqual([]);
  const result = validateDocument(document);
  expect(result.schemaErrors.concat(result.semanticErrors)).toEqual([]);
  const skipped = [...skippedIds(project), ...(options.skip ?? []).map(String)];
  const all = [...project.records.keys()].map(String);
  const unnamed = new Set(unaccountedNativeIds(document, all));
  const parentOf = (id: number) => project.records.get(id)?.props.find((p) => p[0] === 2)?.[2] as number | undefined;
  // Conditions and actions are carried by the branch that holds them; a dropped trigger by the findings below it.
  const carriedAbove = (id: number) => {
    for (let at = parentOf(id), n = 0; at !== undefined && n < 6; at = parentOf(at), n++) {
      const type = project.records.get(at)?.type;
      if ((type === T.BRANCH || type === T.TRIGGER) && !unnamed.has(String(at))) return true;
    }
    return false;
  };
  const namedBelow = (id: number) => all.some((c) => !unnamed.has(c) && ancestors(Number(c)).includes(id));
  const ancestors = (id: number) => {
    const out: number[] = [];
    for (let at = parentOf(id), n = 0; at !== undefined && n < 8; at = parentOf(at), n++) out.push(at);
    return out;
  };
  const missing = unaccountedNativeIds(document, all, { skipped }).filter(
    (id) =>
      !carriedAbove(Number(id)) && !(project.records.get(Number(id))?.type === T.TRIGGER && namedBelow(Number(id))),
  );
  expect(missing.map((id) => `${id}:class-${project.records.get(Number(id))!.type}`)).toEqual([]);
  return document as Doc;
}

export const messages = (doc: Doc) =>
  (doc.omissions ?? []).map((o: { message: string }) => o.message.replace(/ \[[^\]]+\]$/, '')) as string[];
export const codes = (doc: Doc) =>
  (doc.omissions ?? [])
    .map((o: { message: string }) => /\[([^\]]+)\]$/.exec(o.message)?.[1])
    .filter(Boolean) as string[];

export function basic(): { p: CptProject; list: number; slide: number } {
  const p = new CptProject();
  const m = p.manager();
  const { slide, list } = p.slide(m, 'Welcome');
  return { p, list, slide };
}
