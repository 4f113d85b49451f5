// The state of one .cpt import: the database, its indexes, findings, media and ids.
import type { Omission, SourceRef, Variable } from '@dunmarrow/zoz';
import { MAX_NESTING_DEPTH } from '@dunmarrow/zoz';
import {
  isObjectRef,
  NO_OBJECT,
  ObjectType,
  PropertyId,
  type ObjectDatabase,
  type ObjectRecord,
} from '@dunmarrow/cpt-engine';
import { makeSourceRef, zozId } from '../support/ids.js';
import type { ImportIssue, IssueSeverity } from '../support/issue-codes.js';
import { OmissionCollector } from '../support/omissions.js';
import { MediaBudget } from '../package/media.js';
import type { PackageReader } from '../package/reader.js';
import { readJson, isObj, type Json } from './json.js';
import type { CptTheme } from './theme-values.js';

export const DB_PART = 'objects/objects.cpo';
/** Every walk over record links stops here: a deeper chain is treated as unverified. */
export const WALK_LIMIT = MAX_NESTING_DEPTH;

export interface SourceInfo {
  id: string;
  type: string;
  name?: string;
}

export interface StateInfo {
  id: number;
  name: string;
  parentId: number;
}

/** A file of the project's data folder as the media reader found it. */
export type DataFileResult =
  | { status: 'read'; path: string; bytes: Uint8Array }
  | { status: 'missing' }
  | { status: 'refused'; path: string; reason: string; details: Record<string, unknown> }
  | { status: 'invalid'; path: string; message: string };

export interface ImportedMedia {
  assetId: string;
  uri: string;
  bytes: Uint8Array;
  kind: 'image' | 'audio' | 'video';
  width?: number;
  height?: number;
}

export class CptImporter {
  readonly objects: Map<number, ObjectRecord>;
  readonly childIndex = new Map<number, ObjectRecord[]>();
  readonly omissions = new OmissionCollector();
  readonly issues: ImportIssue[] = [];
  readonly budget = new MediaBudget();
  readonly assets: Array<Record<string, unknown> & { id: string; uri: string; bytes?: Uint8Array }> = [];
  readonly mediaByRecord = new Map<number, ImportedMedia | null>();
  readonly dataFiles = new Map<string, Promise<DataFileResult>>();
  readonly variables: Variable[] = [];
  readonly variablesByRecord = new Map<number, Variable>();
  readonly variablesByName = new Map<string, Variable>();
  readonly slideIds = new Map<number, string>();
  readonly themeColorRefs = new Set<string>();
  readonly states = new Map<number, StateInfo>();
  readonly stateVisuals = new Set<number>();
  readonly buttonLooks: Array<{ preset?: string; radius?: number }> = [];
  readonly layoutCache = new Map<number, Json | null>();
  theme: CptTheme | undefined;
  path = '/slides';
  slideId: string | undefined;
  canvas: { layout: 'flow' } | { layout: 'fixed'; width: number; height: number } = { layout: 'flow' };
  readonly defaultQuizId = zozId({ id: '1', kind: 'class-4', part: DB_PART });

  constructor(
    readonly db: ObjectDatabase,
    readonly reader: PackageReader,
  ) {
    this.objects = db.map();
    for (const o of db.objects) {
      const parent = this.parentOf(o);
      if (parent === undefined) continue;
      const list = this.childIndex.get(parent);
      if (list) list.push(o);
      else this.childIndex.set(parent, [o]);
    }
  }

  parentOf(o: ObjectRecord): number | undefined {
    const p = o.value(PropertyId.PARENT, 2);
    return isObjectRef(p) ? p : undefined;
  }

  get(id: unknown): ObjectRecord | undefined {
    return typeof id === 'number' && id !== NO_OBJECT ? this.objects.get(id) : undefined;
  }

  /** The object's CHILDREN ids resolved, unknown ids dropped. */
  list(o: ObjectRecord | undefined): ObjectRecord[] {
    if (!o) return [];
    const ids = o.value(PropertyId.CHILDREN, 9);
    if (!Array.isArray(ids)) return [];
    const out: ObjectRecord[] = [];
    for (const id of ids as number[]) {
      const child = this.get(id);
      if (child) out.push(child);
    }
    return out;
  }

  childIds(o: ObjectRecord): number[] {
    const ids = o.value(PropertyId.CHILDREN, 9);
    return Array.isArray(ids) ? (ids as number[]) : [];
  }

  /** Objects whose PARENT is this one, in database order. */
  owned(o: ObjectRecord, type?: number): ObjectRecord[] {
    const list = this.childIndex.get(o.id) ?? [];
    return type === undefined ? list : list.filter((c) => c.type === type);
  }

  name(o: ObjectRecord | undefined): string | undefined {
    const n = o?.value(PropertyId.NAME, 1);
    return typeof n === 'string' && n !== '' ? n : undefined;
  }

  displayName(o: ObjectRecord): string {
    return this.name(o) ?? `obj_${o.id}`;
  }

  src(o: ObjectRecord): SourceInfo {
    const name = this.name(o);
    return { id: String(o.id), type: String(o.type), ...(name ? { name } : {}) };
  }

  ref(o: ObjectRecord, suffix = ''): SourceRef {
    return makeSourceRef(`${o.id}${suffix}`, `class-${o.type}`, DB_PART);
  }

  idOf(o: ObjectRecord, suffix = ''): string {
    return zozId(this.ref(o, suffix));
  }

  text(o: ObjectRecord, id: number): string | undefined {
    const v = o.value(id, 1);
    return typeof v === 'string' ? v : undefined;
  }

  number(o: ObjectRecord, id: number, kind: number): number | undefined {
    const v = o.value(id, kind);
    return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
  }

  flag(o: ObjectRecord, id: number): boolean | undefined {
    const v = o.value(id, 6);
    return typeof v === 'boolean' ? v : undefined;
  }

  /** The object's layout JSON as an object; null when stored but unreadable. */
  layout(o: ObjectRecord): Json | null | undefined {
    if (this.layoutCache.has(o.id)) return this.layoutCache.get(o.id);
    const text = o.value(PropertyId.LAYOUT_JSON, 1);
    let out: Json | null | undefined;
    if (typeof text !== 'string' || text === '') out = undefined;
    else {
      const read = readJson(text);
      out = read.ok && isObj(read.value) ? read.value : null;
    }
    this.layoutCache.set(o.id, out ?? null);
    return out;
  }

  role(o: ObjectRecord): string | undefined {
    return this.text(o, PropertyId.ROLE);
  }

  issue(
    severity: IssueSeverity,
    code: string,
    message: string,
    options: { record?: ObjectRecord; details?: Record<string, unknown>; slideId?: string | null } = {},
  ): void {
    const slideId = options.slideId === null ? undefined : (options.slideId ?? this.slideId);
    this.issues.push({
      severity,
      code,
      message,
      ...(slideId ? { slideId } : {}),
      ...(options.record ? { source: this.src(options.record) } : {}),
      ...(options.details ? { details: options.details } : {}),
    });
  }

  omit(
    reason: 'unsupported' | 'unmapped' | 'ambiguous' | 'unverified' | 'invalidSource' | 'lossy',
    message: string,
    options: { record?: ObjectRecord; aspect?: Omission['aspect']; path?: string; suffix?: string } = {},
  ): void {
    this.omissions.add(reason, {
      message,
      path: options.path ?? this.path,
      ...(options.record ? { sourceRef: this.ref(options.record, options.suffix) } : {}),
      ...(options.aspect ? { aspect: options.aspect } : {}),
    });
  }

  isSlide(o: ObjectRecord): boolean {
    return o.type === ObjectType.SLIDE || o.type === ObjectType.QUESTION_SLIDE || o.type === ObjectType.RESULT_SLIDE;
  }

  /** The PARENT chain above an object, nearest first; undefined when it loops or runs past the walk limit. */
  ancestors(o: ObjectRecord): ObjectRecord[] | undefined {
    const out: ObjectRecord[] = [];
    const seen = new Set<number>([o.id]);
    let cur = this.get(this.parentOf(o));
    while (cur) {
      if (seen.has(cur.id) || out.length >= WALK_LIMIT) return undefined;
      seen.add(cur.id);
      out.push(cur);
      cur = this.get(this.parentOf(cur));
    }
    return out;
  }
}
