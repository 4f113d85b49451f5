// The course-tool catalogue: tool records, lookup by name and the one way a tool runs.
import { InvalidOperationError } from '../errors';
import type { JsonObject } from '../json';
import {
  AUTHOR_LIMIT,
  changedIds,
  cleanBatchText,
  LABEL_LIMIT,
  type OperationLog,
  type OperationLogEntry,
} from '../log';
import type { ProjectStore } from '../project/store';
import type { DocumentOperation } from '../types';
import type { QuestionFileReader } from '../builders/question-import';
import { cleanToolText } from './clean';
import { cleanRefusal, errorToRefusal, refusal, type ToolRefusal } from './refusal';
import { applyLimitRules, compileArguments, type InputSchema } from './schema';

export type ToolKind = 'read' | 'write';

export interface ToolSession {
  doc: JsonObject;
  log: OperationLog;
  store?: ProjectStore;
  author: string;
  readQuestionFile?: QuestionFileReader;
  /** Replaces the text part of a write's batch label; the editor never sets it. */
  batchLabel?: string;
  exportDestination?: unknown;
}

export interface ToolCall {
  tool: string;
  input: Record<string, unknown>;
}

export interface ToolExample {
  /** Calls run first, in order. */
  setup?: ToolCall | ToolCall[];
  input: Record<string, unknown>;
  output: unknown;
}

/** What a read tool's execute gives back. */
export interface ReadAnswer {
  data: unknown;
  summary: string;
}

/** A write's plan, committed by the framework as one batch. */
export interface WritePlan {
  label: string;
  ops: DocumentOperation[];
  changed?: string[];
  warnings?: string[];
  data?: unknown;
}

/** A write whose builder applied its batch itself. */
export interface WriteApplied {
  batch: OperationLogEntry;
  changed?: string[];
  warnings?: string[];
  label?: string;
  data?: unknown;
  summary?: string;
}

export type ExecuteResult = ReadAnswer | WritePlan | WriteApplied | WriteResult | ToolRefusal;

export interface ToolDefinition {
  name: string;
  title: string;
  kind: ToolKind;
  description: string;
  example: ToolExample;
  inputSchema: InputSchema;
  execute: (session: ToolSession, input: Record<string, unknown>) => ExecuteResult | Promise<ExecuteResult>;
}

export interface ReadResult {
  ok: true;
  data: unknown;
  summary: string;
}

export interface WriteResult {
  ok: true;
  batch: { id: string; author: string; label: string };
  changed: string[];
  warnings: string[];
  summary: string;
  data?: unknown;
}

export type ToolResult = ReadResult | WriteResult;
export type ToolOutcome = ToolResult | ToolRefusal;

export interface RegisteredTool {
  name: string;
  title: string;
  description: string;
  kind: ToolKind;
  example: ToolExample;
  inputSchema: InputSchema;
  run: (session: ToolSession, input?: unknown) => Promise<ToolOutcome>;
}

export const CATALOGUE_ORDER: readonly string[] = [
  'insert_slide_content',
  'configure_slide',
  'get_outline',
  'get_slide',
  'get_object',
  'find',
  'validate',
  'check_text',
  'history',
  'list_assets',
  'list_styles',
  'get_course_interface',
  'add_section',
  'add_slide',
  'move_slide',
  'delete_slide',
  'delete_section',
  'duplicate_slide',
  'duplicate_section',
  'move_object',
  'align_objects',
  'distribute_objects',
  'reorder_object',
  'delete_object',
  'duplicate_object',
  'paste_objects',
  'set_text',
  'replace_text',
  'fix_text_slips',
  'add_text',
  'add_shape',
  'add_button',
  'insert_image',
  'insert_images',
  'set_block_image_size',
  'add_question',
  'import_questions',
  'import_qti_questions',
  'set_object_timing',
  'set_slide_transition',
  'set_object_animation',
  'set_object_emphasis',
  'set_object_motion_path',
  'copy_object_animations',
  'set_object_geometry',
  'set_object_style',
  'set_layer_initially_visible',
  'set_object_initial_state',
  'add_object_state',
  'set_object_state_appearance',
  'rename_object_state',
  'delete_object_state',
  'set_object_script_name',
  'get_script_kit',
  'set_theme_color',
  'apply_theme',
  'link_theme_colors',
  'set_theme_fonts',
  'replace_font',
  'set_tracking',
  'set_course_title',
  'set_question_content',
  'set_quiz_passing_score',
  'add_layer',
  'delete_layer',
  'add_cue_point',
  'rename_cue_point',
  'delete_cue_point',
  'set_slide_narration',
  'edit_slide_narration',
  'remove_slide_narration',
  'add_trigger',
  'edit_trigger',
  'delete_trigger',
  'reorder_trigger',
  'check_triggers',
  'fix_trigger_finding',
  'add_variable',
  'rename_variable',
  'set_variable_initial_value',
  'set_variable_exposure',
  'set_interface_settings',
  'expose_action_group',
  'export_course_data',
  'export_variables_csv',
  'import_variables_csv',
  'create_question_bank',
  'rename_question_bank',
  'move_question_to_bank',
  'delete_question_bank',
  'add_random_draw_slide',
  'get_player',
  'set_player_options',
  'add_resource',
  'edit_resource',
  'delete_resource',
  'add_glossary_term',
  'edit_glossary_term',
  'delete_glossary_term',
  'apply_ops',
  'add_results_slide',
  'set_quiz_options',
  'create_course',
  'set_focus_order',
  'add_media_bookmark',
  'update_media_bookmark',
  'delete_media_bookmark',
  'set_media_playback',
  'apply_text_style',
  'insert_widget',
  'set_slides_duration',
  'set_default_formatting',
  'apply_object_style',
  'apply_course_look',
  'add_scrolling_panel',
  'add_slider',
  'add_dial',
  'add_text_entry',
  'add_hotspot',
  'add_marker',
  'set_object_scroll_overflow',
  'set_hyperlink',
  'format_text',
  'set_text_box',
  'undo',
];
const CATALOGUE_INDEX = new Map(CATALOGUE_ORDER.map((name, i) => [name, i]));

const BATCH_LABEL_LIMIT = 80;

export function sessionAuthor(session: ToolSession): string {
  const author = cleanBatchText(typeof session.author === 'string' ? session.author : '', AUTHOR_LIMIT);
  return author.trim() === '' ? 'agent' : author;
}

const isRefusal = (value: unknown): value is ToolRefusal =>
  typeof value === 'object' && value !== null && (value as { ok?: unknown }).ok === false;

function batchIndex(log: OperationLog, entry: OperationLogEntry): number {
  // The batch just committed is the newest entry; a long history need not be searched for it.
  const last = log.entries.length - 1;
  return log.entries[last] === entry ? last : Math.max(0, log.entries.indexOf(entry));
}

function withoutAuthor(label: string, author: string): string {
  const prefix = `${author}: `;
  return label.startsWith(prefix) ? label.slice(prefix.length) : label;
}

function writeResult(
  session: ToolSession,
  entry: OperationLogEntry,
  changed: string[],
  warnings: string[],
  summary: string,
  data?: unknown,
): WriteResult {
  const author = entry.author ?? sessionAuthor(session);
  const out: WriteResult = {
    ok: true,
    batch: {
      id: `batch-${batchIndex(session.log, entry)}`,
      author: cleanToolText(author),
      label: cleanToolText(entry.label),
    },
    changed: [...new Set(changed)],
    warnings: warnings.map((w) => cleanToolText(String(w))),
    summary: cleanToolText(summary),
  };
  if (data !== undefined) out.data = data;
  return out;
}

/** The answer of a write that found nothing to change: no batch is recorded. */
export function unchangedResult(
  session: ToolSession,
  summary: string,
  warnings: string[] = [],
  data?: unknown,
): WriteResult {
  const out: WriteResult = {
    ok: true,
    batch: { id: 'batch-none', author: cleanToolText(sessionAuthor(session)), label: '' },
    changed: [],
    warnings: warnings.map((w) => cleanToolText(w)),
    summary: cleanToolText(summary),
  };
  if (data !== undefined) out.data = data;
  return out;
}

/** Commits a tool's plan as one batch labelled "<author>: <label>". */
export function commitWritePlan(session: ToolSession, plan: WritePlan): WriteResult {
  const author = sessionAuthor(session);
  const entry = session.log.applyBatch({ author, label: `${author}: ${plan.label}`, ops: plan.ops }, session.doc);
  const changed = plan.changed && plan.changed.length > 0 ? plan.changed : changedIds(session.doc, entry.ops);
  return writeResult(session, entry, changed, plan.warnings ?? [], withoutAuthor(entry.label, author), plan.data);
}

function appliedResult(session: ToolSession, applied: WriteApplied): WriteResult {
  const entry = applied.batch;
  const author = entry.author ?? sessionAuthor(session);
  const changed = applied.changed && applied.changed.length > 0 ? applied.changed : changedIds(session.doc, entry.ops);
  const summary = applied.summary ?? withoutAuthor(entry.label, author);
  return writeResult(session, entry, changed, applied.warnings ?? [], summary, applied.data);
}

function finish(session: ToolSession, kind: ToolKind, value: ExecuteResult): ToolOutcome {
  if (isRefusal(value)) return cleanRefusal(value);
  const v = value as unknown as Record<string, unknown>;
  if (kind === 'write' && Array.isArray(v.ops) && typeof v.label === 'string')
    return commitWritePlan(session, value as WritePlan);
  if (
    kind === 'write' &&
    typeof v.batch === 'object' &&
    v.batch !== null &&
    Array.isArray((v.batch as { ops?: unknown }).ops)
  ) {
    return appliedResult(session, value as WriteApplied);
  }
  if (v.ok === true && typeof v.batch === 'object') {
    const r = value as unknown as WriteResult;
    return {
      ...r,
      warnings: (r.warnings ?? []).map((w) => cleanToolText(String(w))),
      summary: cleanToolText(String(r.summary ?? '')),
    };
  }
  const answer = value as ReadAnswer;
  return { ok: true, data: answer.data, summary: cleanToolText(String(answer.summary ?? '')) };
}

/** The registered record of a tool: its schema after the limit rules, and `run` in place of `execute`. */
export function registerTool(definition: ToolDefinition): RegisteredTool {
  const inputSchema = applyLimitRules(definition.name, definition.inputSchema);
  const { name, kind } = definition;
  const checkInput = compileArguments(name, inputSchema);
  const run = async (session: ToolSession, input: unknown = {}): Promise<ToolOutcome> => {
    const refused = checkInput(input);
    if (refused) return refusal(refused.error, refused.hint);
    try {
      let batchLabel: string | undefined;
      if (session.batchLabel !== undefined) {
        batchLabel = cleanBatchText(session.batchLabel, BATCH_LABEL_LIMIT);
        if (batchLabel.trim() === '')
          throw new InvalidOperationError('Batch label must be non-empty text. Try: provide a short label.');
      }
      const cursor = session.log.cursor;
      // A tool that answers at once is finished in the same turn.
      const answer = definition.execute(session, input as Record<string, unknown>);
      const result = finish(session, kind, answer instanceof Promise ? await answer : answer);
      if (result.ok && 'batch' in result && batchLabel !== undefined && session.log.cursor > cursor) {
        const entry = session.log.entries[session.log.cursor - 1]!;
        const author = entry.author ?? sessionAuthor(session);
        entry.label = cleanBatchText(`${author}: ${batchLabel}`, LABEL_LIMIT);
        result.batch.label = cleanToolText(entry.label);
      }
      return result;
    } catch (error) {
      return errorToRefusal(error);
    }
  };
  return {
    name,
    title: definition.title,
    description: definition.description,
    kind,
    example: definition.example,
    inputSchema,
    run,
  };
}

export class ToolRegistry {
  readonly tools: readonly RegisteredTool[];
  private readonly byName: Map<string, RegisteredTool>;

  constructor(tools: readonly RegisteredTool[]) {
    const byName = new Map<string, RegisteredTool>();
    for (const tool of tools) {
      if (!CATALOGUE_INDEX.has(tool.name)) throw new Error(`${tool.name} is not a catalogue tool.`);
      if (byName.has(tool.name)) throw new Error(`${tool.name} is registered twice.`);
      byName.set(tool.name, tool);
    }
    this.tools = [...tools].sort((a, b) => CATALOGUE_INDEX.get(a.name)! - CATALOGUE_INDEX.get(b.name)!);
    this.byName = byName;
  }

  get(name: string): RegisteredTool | undefined {
    return typeof name === 'string' ? this.byName.get(name) : undefined;
  }

  names(): string[] {
    return this.tools.map((t) => t.name);
  }

  /** The {name, kind} list the assistant workspace set-up writes, in catalogue order. */
  list(): Array<{ name: string; kind: ToolKind }> {
    return this.tools.map((t) => ({ name: t.name, kind: t.kind }));
  }

  runTool(name: string, session: ToolSession, input: unknown = {}): Promise<ToolOutcome> {
    const tool = this.get(name);
    if (!tool) {
      return Promise.resolve(
        refusal(
          `Unknown tool ${JSON.stringify(String(name))}.`,
          `Try: choose one of the registered tools: ${this.names().join(', ')}.`,
        ),
      );
    }
    return tool.run(session, input);
  }
}
