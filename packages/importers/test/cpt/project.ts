// Writes synthetic .cpt projects from a description: records with their parents, children and
// properties, media files, and the version file, zipped as the authoring tool stores them.
import { zipSync } from 'fflate';
import {
  buildDatabaseBytes,
  buildVersionBytes,
  type ObjectSpec,
  type PropSpec,
} from '../../../cpt-engine/test/builder.js';

export const T = {
  ROOT: 4,
  SLIDE_MANAGER: 195,
  SLIDE: 30,
  QUESTION_SLIDE: 77,
  RESULT_SLIDE: 102,
  SLOT_LIST: 69,
  STATE_GROUP: 667,
  STATE: 668,
  CONTAINER: 1268,
  TEXT: 1250,
  IMAGE_ASSET: 269,
  VIDEO_ASSET: 359,
  DATA: 309,
  IMAGE: 15,
  BUTTON: 29,
  VIDEO: 365,
  INPUT: 2433,
  WEB_OBJECT: 1303,
  SHAPE: 1305,
  VARIABLE: 148,
  TRIGGER_HOST: 634,
  AUDIO_ASSET: 275,
  TRIGGER: 1253,
  BRANCH: 1263,
  ACTION_LIST: 1261,
  CONDITION_LIST: 1262,
  ACTION_GROUP: 1255,
  ACTION: 1254,
  CONDITION_GROUP: 1259,
  CONDITION: 1258,
  FILL: 194,
} as const;

interface Rec {
  type: number;
  id: number;
  props: PropSpec[];
  children: number[];
}

export interface RichBlock {
  text: string;
  type?: string;
  depth?: number;
  styles?: Array<[number, number, string]>;
  data?: Record<string, unknown>;
}

export function rich(...blocks: Array<string | RichBlock>): string {
  return JSON.stringify({
    blocks: blocks.map((b) => {
      const block = typeof b === 'string' ? { text: b } : b;
      return {
        text: block.text,
        type: block.type ?? 'unstyled',
        depth: block.depth ?? 0,
        inlineStyleRanges: (block.styles ?? []).map(([offset, length, style]) => ({ offset, length, style })),
        data: block.data ?? {},
      };
    }),
  });
}

export const envelope = (...payloads: string[]) =>
  payloads.map((p) => `-@AA@-0&*AA*&${p}~$%WE$~~$%WE$~0`).join('?!AA!?');

export class CptProject {
  readonly records = new Map<number, Rec>();
  readonly files: Record<string, Uint8Array> = {};
  private next = 100;
  version = '12.4.0.23';
  /** Writes the records in reverse order, to show nothing depends on record order. */
  reversed = false;

  constructor(rootProps: PropSpec[] = []) {
    this.records.set(1, { type: T.ROOT, id: 1, props: [[1038, 1, 'Project'], ...rootProps], children: [] });
  }

  add(type: number, props: PropSpec[] = [], parent?: number, options: { id?: number; listed?: boolean } = {}): number {
    const id = options.id ?? this.next++;
    const all: PropSpec[] = [...props];
    if (parent !== undefined) all.unshift([2, 2, parent]);
    this.records.set(id, { type, id, props: all, children: [] });
    if (parent !== undefined && options.listed !== false) this.records.get(parent)?.children.push(id);
    return id;
  }

  prop(id: number, spec: PropSpec): void {
    this.records.get(id)!.props.push(spec);
  }

  link(parent: number, child: number): void {
    this.records.get(parent)!.children.push(child);
  }

  /** A slide manager under the root listing slides in order. */
  manager(): number {
    return this.add(T.SLIDE_MANAGER, [], 1);
  }

  slide(
    manager: number | undefined,
    name: string,
    type: number = T.SLIDE,
    props: PropSpec[] = [],
  ): { slide: number; list: number } {
    const slide = this.add(type, [[1038, 1, name], ...props], manager);
    const list = this.add(T.SLOT_LIST, [], slide);
    return { slide, list };
  }

  text(parent: number, text: string | RichBlock[], props: PropSpec[] = [], name = 'Text'): number {
    return this.add(
      T.TEXT,
      [[1038, 1, name], [60001, 1, typeof text === 'string' ? rich(text) : rich(...text)], ...props],
      parent,
    );
  }

  container(
    parent: number,
    kind: string,
    layout: Record<string, unknown> = {},
    props: PropSpec[] = [],
    name = 'Container',
  ): { container: number; list: number } {
    const container = this.add(
      T.CONTAINER,
      [[1038, 1, name], [11072, 1, kind], [11075, 1, JSON.stringify(layout)], ...props],
      parent,
    );
    const list = this.add(T.SLOT_LIST, [], container);
    return { container, list };
  }

  /** An image asset whose data file holds the bytes (or a nested container of them). */
  imageAsset(name: string, bytes: Uint8Array | undefined, options: { dataName?: string; type?: number } = {}): number {
    const dataName = options.dataName ?? `data-${this.next}.bin`;
    const data = this.add(T.DATA, [[1900, 1, dataName]]);
    if (bytes) this.files[`compressed_data/${dataName}`] = bytes;
    return this.add(options.type ?? T.IMAGE_ASSET, [
      [500, 1, name],
      [options.type === T.AUDIO_ASSET || options.type === T.VIDEO_ASSET ? 1956 : 2119, 2, data],
    ]);
  }

  trigger(
    owner: number,
    event: number,
    actions: Array<PropSpec[]>,
    options: { branchProps?: PropSpec[]; clauses?: Array<PropSpec[]>; triggerProps?: PropSpec[] } = {},
  ): { trigger: number; branch: number; actions: number[] } {
    const host = this.add(T.TRIGGER_HOST, [], owner);
    const trigger = this.add(T.TRIGGER, [[1071, 3, event], ...(options.triggerProps ?? [])], host);
    const branch = this.add(T.BRANCH, options.branchProps ?? [], trigger);
    if (options.clauses) {
      const list = this.add(T.CONDITION_LIST, [], branch);
      for (const clause of options.clauses) this.add(T.CONDITION, clause, list);
    }
    const list = this.add(T.ACTION_LIST, [], branch);
    const ids = actions.map((props) => this.add(T.ACTION, props, list));
    return { trigger, branch, actions: ids };
  }

  variable(name: string, type: number, value: string, props: PropSpec[] = []): number {
    return this.add(T.VARIABLE, [[1038, 1, name], [11034, 3, type], [1032, 1, value], ...props], 1);
  }

  database(): Uint8Array {
    const specs: ObjectSpec[] = [...this.records.values()].map((r) => ({
      type: r.type,
      id: r.id,
      props: r.children.length ? [...r.props, [47, 9, r.children]] : r.props,
    }));
    return buildDatabaseBytes(this.reversed ? specs.reverse() : specs);
  }

  bytes(extra: Record<string, Uint8Array | undefined> = {}): Uint8Array {
    const entries: Record<string, Uint8Array> = {
      'objects/objects.cpo': this.database(),
      'info.cpi': buildVersionBytes(this.version),
      ...this.files,
    };
    for (const [k, v] of Object.entries(extra)) {
      if (v === undefined) delete entries[k];
      else entries[k] = v;
    }
    return zipSync(entries);
  }
}

/** A tiny valid PNG of the given size (only its header matters to the importer). */
export function png(width: number, height: number): Uint8Array {
  const b = new Uint8Array(64);
  b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82]);
  const v = new DataView(b.buffer);
  v.setUint32(16, width);
  v.setUint32(20, height);
  return b;
}
