// The document store's named commands: each pairs a store command with one applying builder,
// plus the group commands on interactions, the variables CSV exchange, the structure-delete
// preview and find and replace. Each change is one batch with author "user".
import {
  BatchRejectedError,
  deepCopy,
  OperationLog,
  type AppliedEdit,
  type DocumentOperation,
  type EditSession,
  type JsonObject,
  type OperationLogEntry,
  type ProjectStore,
} from '@dunmarrow/ops';
import { builders } from './builders';
import { authorFacingRefusal } from './document-refusals';

type Builders = typeof import('./editing-builders');

type Builder = (session: EditSession, input: never) => AppliedEdit;

/** Store command name → the applying builder it runs (the course tool of the same builder beside it). */
const STRUCTURE_COMMAND_KEYS = {
  addSection: 'add_section',
  addSlide: 'add_slide',
  moveSlide: 'move_slide',
  deleteSlide: 'delete_slide',
  deleteSection: 'delete_section',
  duplicateSlide: 'duplicate_slide',
  addLayer: 'add_layer',
  deleteLayer: 'delete_layer',
  addCuePoint: 'add_cue_point',
  renameCuePoint: 'rename_cue_point',
  deleteCuePoint: 'delete_cue_point',
  addTrigger: 'add_trigger',
  editTrigger: 'edit_trigger',
  deleteTrigger: 'delete_trigger',
  reorderTrigger: 'reorder_trigger',
  applyTriggerFix: 'applyTriggerFix',
  addVariable: 'add_variable',
  renameVariable: 'rename_variable',
  setVariableInitialValue: 'set_variable_initial_value',
  setVariableExposure: 'set_variable_exposure',
  setInterfaceSettings: 'set_interface_settings',
  exposeActionGroup: 'expose_action_group',
  addShape: 'add_shape',
  addButton: 'add_button',
  addSlider: 'add_slider',
  addDial: 'add_dial',
  addInputField: 'add_text_entry',
  addHotspot: 'add_hotspot',
  addMarker: 'add_marker',
  addScrollingPanel: 'add_scrolling_panel',
  insertWidgetTemplate: 'insert_widget',
} as const satisfies Record<string, keyof Builders>;

export type StructureCommandName = keyof typeof STRUCTURE_COMMAND_KEYS;
type BuilderOf<N extends StructureCommandName> = Builders[(typeof STRUCTURE_COMMAND_KEYS)[N]];
type InputOf<N extends StructureCommandName> = Parameters<BuilderOf<N>>[1];
type ResultOf<N extends StructureCommandName> = ReturnType<BuilderOf<N>>;

/** Each command's builder, reached when it runs. */
export const STRUCTURE_COMMAND_BUILDERS = Object.fromEntries(
  Object.entries(STRUCTURE_COMMAND_KEYS).map(([name, key]) => [
    name,
    (session: EditSession, input: never) => (builders()[key] as Builder)(session, input),
  ]),
) as { [N in StructureCommandName]: BuilderOf<N> };

export const COMMAND_MESSAGES = {
  exportNoCourse: 'Cannot export variables when no ZOZ document is open',
  importNoCourse: 'Cannot import variables when no ZOZ document is open',
  previewNoCourse: 'Cannot preview find and replace when no ZOZ document is open',
  applyNoCourse: 'Cannot apply find and replace when no ZOZ document is open',
  noDocument: 'Cannot edit when no ZOZ document is open',
  deleteNoCourse: 'No course is open.',
  deleteNoCourseHint: 'Try: open a course first.',
  deleteOtherHint: 'Try: check that the target exists and is not referenced.',
} as const;

/** The parts of the store the commands run through; the store hands them over once. */
export interface CommandCore {
  doc(): JsonObject | undefined;
  log(): OperationLog;
  edit(label: string, operations: DocumentOperation[]): OperationLogEntry;
  runStructureCommand<I>(builder: (session: EditSession, input: I) => AppliedEdit, input: I): AppliedEdit;
  /** Records a batch written outside `edit` (asynchronous builders, imports). */
  applied(entry: OperationLogEntry | undefined): void;
  /** Stores the author-facing sentence as `editError` and throws. */
  refuse(error: unknown): never;
  /** Stores a sentence as `editError` and throws it unchanged. */
  fail(message: string): never;
}

// ---- group commands on interactions ----

export interface TriggerGroupTarget {
  slideId: string;
  layerId?: string;
  summary?: string;
}

interface Scratch {
  session: EditSession;
  ops: DocumentOperation[];
}

/** A copy of the course and a fresh log over it: steps are planned there, never on the course. */
function scratchOf(doc: JsonObject): Scratch {
  const copy = deepCopy(doc);
  return { session: { doc: copy, log: new OperationLog(copy), author: 'user' }, ops: [] };
}

function step(scratch: Scratch, applied: AppliedEdit): void {
  scratch.ops.push(...deepCopy(applied.batch.ops));
}

const where = (target: TriggerGroupTarget) => ({
  slideId: target.slideId,
  ...(target.layerId !== undefined ? { layerId: target.layerId } : {}),
});
const groupLabel = (target: TriggerGroupTarget, fallback: string) =>
  typeof target.summary === 'string' && target.summary.trim() !== '' ? target.summary : fallback;

// ---- find and replace ----

export interface FindReplaceRequest {
  find: string;
  replace: string;
  scope?: string;
  matchCase?: boolean;
  wholeWord?: boolean;
}

export interface FindReplaceChange {
  id: string;
  kind: 'slide' | 'object' | 'block' | 'question' | 'choice';
  field: 'title' | 'text' | 'prompt' | 'choiceText';
  slideId?: string;
  layerId?: string;
  questionId?: string;
  before: string;
  after: string;
  count: number;
}

export interface FindReplacePlace {
  key: string;
  change: FindReplaceChange;
  ops: DocumentOperation[];
  locationLabel: string;
  kindLabel: string;
}

export interface FindReplacePreview {
  find: string;
  replace: string;
  scope: string;
  matchCase: boolean;
  wholeWord: boolean;
  label: string;
  places: FindReplacePlace[];
  totalCount: number;
  skippedCount: number;
  warnings: string[];
}

const KIND_LABELS: Record<FindReplaceChange['kind'], string> = {
  slide: 'Slide title',
  object: 'Object text',
  block: 'Block text',
  question: 'Question prompt',
  choice: 'Answer choice',
};

function titled(list: unknown, id: string | undefined, member: string): string | undefined {
  if (id === undefined || !Array.isArray(list)) return undefined;
  const hit = list.find((e) => e && typeof e === 'object' && (e as JsonObject).id === id) as JsonObject | undefined;
  const name = hit?.[member];
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : undefined;
}

function locationOf(doc: JsonObject, change: FindReplaceChange): string {
  const slideIndex = Array.isArray(doc.slides)
    ? doc.slides.findIndex((s) => (s as JsonObject)?.id === change.slideId)
    : -1;
  const slide =
    titled(doc.slides, change.slideId, 'title') ?? (slideIndex >= 0 ? `Slide ${slideIndex + 1}` : undefined);
  const layers = slideIndex >= 0 ? ((doc.slides as JsonObject[])[slideIndex]?.layers as unknown) : undefined;
  const layer = titled(layers, change.layerId, 'name');
  const parts: string[] = [];
  if (change.kind === 'question' || change.kind === 'choice') {
    const question = titled(doc.questions, change.questionId, 'title') ?? 'Question';
    parts.push(question);
  } else if (slide) parts.push(slide);
  if (layer) parts.push(`layer “${layer}”`);
  return `${parts.join(' › ')}: ${KIND_LABELS[change.kind].toLowerCase()}`;
}

/** The builder lists operations change by change; a change's extra operations follow its first. */
function opsPerChange(changes: readonly FindReplaceChange[], ops: readonly DocumentOperation[]): DocumentOperation[][] {
  const groups: DocumentOperation[][] = [];
  let at = 0;
  for (const change of changes) {
    const first = ops[at];
    if (!first) break;
    const group = [first];
    at += 1;
    const base = Array.isArray(first.prop) ? first.prop.slice(0, -1) : [];
    const extra = change.kind === 'object' ? 'states' : change.kind === 'block' ? 'objects' : undefined;
    while (extra && at < ops.length) {
      const prop = ops[at]!.prop;
      const follows =
        Array.isArray(prop) &&
        prop.length === base.length + 3 &&
        base.every((p, i) => prop[i] === p) &&
        prop[base.length] === extra &&
        prop[base.length + 2] === 'text';
      if (!follows) break;
      group.push(ops[at]!);
      at += 1;
    }
    groups.push(group);
  }
  if (groups.length !== changes.length || at !== ops.length) {
    throw new Error(
      'Find and replace could not tell which changes belong to which place. Try: preview the matches again.',
    );
  }
  return groups;
}

/** Control characters become spaces, runs of spaces one space, at most 28 characters. */
export function labelText(text: string): string {
  const clean = text.replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, ' ').replace(/ {2,}/g, ' ');
  return clean.length > 28 ? `${clean.slice(0, 28)}…` : clean;
}

export function findReplaceLabel(find: string, replace: string, places: number): string {
  return `Replace '${labelText(find)}' with '${labelText(replace)}' (${places} ${places === 1 ? 'place' : 'places'})`;
}

export type StructureDeleteRequest = { kind: 'slide'; slideId: string } | { kind: 'section'; sectionId: string };
export type StructureDeletePreview =
  { ok: true } | { ok: false; message: string; problems: Array<{ path: string; message: string; hint: string }> };

/** The log revision each preview was planned against. */
const previewRevisions = new WeakMap<FindReplacePreview, number>();
export const PREVIEW_OUTDATED = 'The course changed after the preview. Preview the matches again before replacing.';

export interface WithStore {
  store: ProjectStore;
}

export function createDocumentCommands(core: CommandCore) {
  function current(message: string = COMMAND_MESSAGES.noDocument): JsonObject {
    const doc = core.doc();
    if (!doc) core.fail(message);
    return doc;
  }

  function run<N extends StructureCommandName>(name: N, input: InputOf<N>): ResultOf<N> {
    const builder = STRUCTURE_COMMAND_BUILDERS[name] as unknown as (
      session: EditSession,
      input: InputOf<N>,
    ) => ResultOf<N>;
    return core.runStructureCommand(builder, input) as ResultOf<N>;
  }

  async function runAsync<R extends AppliedEdit>(build: (session: EditSession) => Promise<R>): Promise<R> {
    const doc = current();
    let applied: R;
    try {
      applied = await build({ doc, log: core.log(), author: 'user' });
    } catch (error) {
      core.refuse(error);
    }
    core.applied(applied.batch);
    return applied;
  }

  /** Plans every step on a scratch copy, then writes them as one batch; a refusal in any step writes nothing. */
  function group(label: string, plan: (scratch: Scratch) => void): OperationLogEntry | undefined {
    const doc = current();
    const scratch = scratchOf(doc);
    try {
      plan(scratch);
    } catch (error) {
      core.refuse(error);
    }
    if (scratch.ops.length === 0) return undefined;
    return core.edit(label, scratch.ops);
  }

  const named = Object.fromEntries(
    (Object.keys(STRUCTURE_COMMAND_BUILDERS) as StructureCommandName[]).map((name) => [
      name,
      (input: never) => run(name, input),
    ]),
  ) as { [N in StructureCommandName]: (input: InputOf<N>) => ResultOf<N> };

  return {
    ...named,

    insertImageWithAssets: (input: Parameters<Builders['insertImageFromBytes']>[2] & WithStore) => {
      const { store, ...rest } = input;
      return runAsync((session) => builders().insertImageFromBytes(session, store, rest));
    },
    insertImagesWithAssets: (input: Parameters<Builders['insertImagesFromBytes']>[2] & WithStore) => {
      const { store, ...rest } = input;
      return runAsync((session) => builders().insertImagesFromBytes(session, store, rest));
    },
    insertMediaWithAssets: (input: Parameters<Builders['insertMediaFromBytes']>[2] & WithStore) => {
      const { store, ...rest } = input;
      return runAsync((session) => builders().insertMediaFromBytes(session, store, rest));
    },
    addHotspotsBlockWithAssets: (input: Parameters<Builders['addHotspotBlockFromBytes']>[2] & WithStore) => {
      const { store, ...rest } = input;
      return runAsync((session) => builders().addHotspotBlockFromBytes(session, store, rest));
    },
    setSlideNarration: (input: Parameters<Builders['set_slide_narration']>[1] & { store?: ProjectStore }) => {
      const { store, ...rest } = input;
      return runAsync((session) =>
        builders().set_slide_narration(session, rest as Parameters<Builders['set_slide_narration']>[1], store),
      );
    },

    reorderTriggersGroup(input: TriggerGroupTarget & { moves: Array<{ triggerId: string; toIndex: number }> }) {
      const moves = Array.isArray(input?.moves) ? input.moves : [];
      return group(
        groupLabel(input, `user: Reorder ${moves.length} interactions on slide ${input.slideId}`),
        (scratch) => {
          for (const move of moves)
            step(
              scratch,
              builders().reorder_trigger(scratch.session, {
                ...where(input),
                triggerId: move.triggerId,
                toIndex: move.toIndex,
              }),
            );
        },
      );
    },

    setTriggersEnabledGroup(input: TriggerGroupTarget & { triggerIds: string[]; enabled: boolean }) {
      const ids = Array.isArray(input?.triggerIds) ? input.triggerIds : [];
      const verb = input.enabled === false ? 'Disable' : 'Enable';
      return group(
        groupLabel(input, `user: ${verb} ${ids.length} interactions on slide ${input.slideId}`),
        (scratch) => {
          for (const triggerId of ids)
            step(
              scratch,
              builders().edit_trigger(scratch.session, { ...where(input), triggerId, enabled: input.enabled }),
            );
        },
      );
    },

    deleteTriggersGroup(input: TriggerGroupTarget & { triggerIds: string[] }) {
      const ids = Array.isArray(input?.triggerIds) ? input.triggerIds : [];
      return group(
        groupLabel(input, `user: Delete ${ids.length} interactions on slide ${input.slideId}`),
        (scratch) => {
          for (const triggerId of ids)
            step(scratch, builders().delete_trigger(scratch.session, { ...where(input), triggerId }));
        },
      );
    },

    exportVariablesCsv(options: { includeReadOnly?: boolean } = {}): string {
      const doc = current(COMMAND_MESSAGES.exportNoCourse);
      try {
        return builders().export_variables_csv(doc, options).csv;
      } catch (error) {
        core.refuse(error);
      }
    },

    importVariablesCsv(input: { text: string; preview?: boolean }) {
      const doc = current(COMMAND_MESSAGES.importNoCourse);
      let result: ReturnType<Builders['import_variables_csv']>;
      try {
        result = builders().import_variables_csv({ doc, log: core.log(), author: 'user' }, input);
      } catch (error) {
        core.refuse(error);
      }
      const batch = result.batch as OperationLogEntry | undefined;
      if (batch) core.applied(batch);
      return result;
    },

    previewStructureDelete(request: StructureDeleteRequest): StructureDeletePreview {
      const doc = core.doc();
      if (!doc) {
        const message = COMMAND_MESSAGES.deleteNoCourse;
        return { ok: false, message, problems: [{ path: '', message, hint: COMMAND_MESSAGES.deleteNoCourseHint }] };
      }
      const scratch = scratchOf(doc);
      try {
        if (request?.kind === 'section') builders().delete_section(scratch.session, { sectionId: request.sectionId });
        else builders().delete_slide(scratch.session, { slideId: (request as { slideId?: unknown })?.slideId });
        return { ok: true };
      } catch (error) {
        const message = authorFacingRefusal(error, doc).message;
        if (error instanceof BatchRejectedError)
          return { ok: false, message, problems: error.problems.map((p) => ({ ...p })) };
        return { ok: false, message, problems: [{ path: '', message, hint: COMMAND_MESSAGES.deleteOtherHint }] };
      }
    },

    previewFindReplace(request: FindReplaceRequest): FindReplacePreview {
      const doc = current(COMMAND_MESSAGES.previewNoCourse);
      const scope = request.scope ?? 'all';
      const matchCase = request.matchCase ?? true;
      const wholeWord = request.wholeWord ?? false;
      let plan: ReturnType<Builders['planReplaceText']>;
      let groups: DocumentOperation[][];
      try {
        plan = builders().planReplaceText(doc, {
          find: request.find,
          replace: request.replace,
          scope,
          matchCase,
          wholeWord,
        });
        groups = opsPerChange(plan.changes, plan.ops);
      } catch (error) {
        core.refuse(error);
      }
      const places = plan.changes.map((change, position): FindReplacePlace => ({
        key: [
          position,
          change.kind,
          change.slideId ?? '',
          change.layerId ?? '',
          change.questionId ?? '',
          change.id,
          change.field,
        ].join(':'),
        change: { ...change },
        ops: groups[position]!,
        locationLabel: locationOf(doc, change),
        kindLabel: KIND_LABELS[change.kind],
      }));
      const preview: FindReplacePreview = {
        find: request.find,
        replace: request.replace,
        scope,
        matchCase,
        wholeWord,
        label: plan.label,
        places,
        totalCount: plan.totalCount,
        skippedCount: plan.skippedCount,
        warnings: [...plan.warnings],
      };
      previewRevisions.set(preview, core.log().revision);
      return preview;
    },

    applyFindReplace(preview: FindReplacePreview, chosen: ReadonlySet<string>) {
      current(COMMAND_MESSAGES.applyNoCourse);
      // Operations planned on an older course would overwrite what changed since.
      const planned = previewRevisions.get(preview);
      if (planned !== undefined && planned !== core.log().revision) core.fail(PREVIEW_OUTDATED);
      const places = preview.places.filter((p) => chosen.has(p.key));
      if (places.length === 0) return { entry: undefined, totalMatches: 0, selectedCount: 0 };
      const ops = places.flatMap((p) => deepCopy(p.ops));
      const entry = core.edit(findReplaceLabel(preview.find, preview.replace, places.length), ops);
      return { entry, totalMatches: places.reduce((n, p) => n + p.change.count, 0), selectedCount: places.length };
    },
  };
}

export type DocumentCommands = ReturnType<typeof createDocumentCommands>;
