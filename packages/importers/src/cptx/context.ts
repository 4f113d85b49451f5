// The state of one Classic (.cptx) import, on top of the shared project reader's state.
import type { Variable } from '@dunmarrow/zoz';
import { isObjectRef, type ObjectDatabase } from '@dunmarrow/cpt-engine';
import { CptImporter } from '../cpt/context.js';
import type { PackageReader } from '../package/reader.js';

/** What the saved authoring XML of a shared advanced action says. */
export interface SavedAction {
  /** The action names in order; undefined when the XML was not read. */
  names?: string[];
  conditional: boolean;
  whileDecision: boolean;
}

export class ClassicImporter extends CptImporter {
  /** Record id to the ids of the placed objects that came from it (groups: their members). */
  readonly stageTargets = new Map<number, string[]>();
  /** Ids of the objects placed on the slide being read. */
  currentSlideObjects = new Set<string>();
  stories: unknown[] = [];
  fonts: Array<string | undefined> = [];
  readonly allVariables = new Map<number, Variable>();
  /** Source text left out with a finding (objects that could not be placed). */
  readonly ledgerNamed: string[] = [];
  /** Saved authoring XML of shared advanced actions, by shared-action record. */
  savedActions = new Map<number, SavedAction>();

  constructor(db: ObjectDatabase, reader: PackageReader) {
    super(db, reader);
  }

  variableByRecord(id: unknown): Variable | undefined {
    if (!isObjectRef(id)) return undefined;
    const v = this.allVariables.get(id);
    if (v && !this.variables.includes(v)) this.variables.push(v);
    return v;
  }
}
