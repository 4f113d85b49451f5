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

/** A state record carried over as a named state of its owner's placed object. */
export interface ImportedState {
  owner: number;
  name: string;
  kind: number;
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
  /** Source text read outside the text store (question prompts, answers, feedback), for the completeness check. */
  readonly ledgerSource: string[] = [];
  /** State records carried over as named states, by state record. */
  readonly importedStates = new Map<number, ImportedState>();
  /** Placed objects an action sets to, tests against or cycles through "Normal". */
  readonly needsNormal = new Set<string>();
  /** Record id to its own placed object (groups included), for actions on one object. */
  readonly placedByRecord = new Map<number, string>();
  /** Audio objects the slide being read needs for its play-audio actions: object id to asset id. */
  slideAudio = new Map<string, string>();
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
