// The course settings and player tools: tracking, player options, Resources and the glossary.
import {
  addGlossaryTerm,
  addResource,
  deleteGlossaryTerm,
  deleteResource,
  editGlossaryTerm,
  editResource,
  setPlayerOptions,
  setTracking,
} from '../../builders/course-settings';
import type { JsonObject } from '../../json';
import type { FieldSchema } from '../schema';
import type { ToolDefinition, ToolSession } from '../registry';
import { objectSchema, planAnswer } from './common';

const nullable = (type: FieldSchema['type'], description: string, extra: FieldSchema = {}): FieldSchema => ({
  type: [...(Array.isArray(type) ? type : [type!]), 'null'],
  description,
  ...extra,
});
const position: FieldSchema = { type: 'integer', minimum: 0, description: 'place in the list' };
const entryKey = {
  id: { type: 'string', minLength: 1, description: 'the entry id' } as FieldSchema,
  index: { type: 'integer', minimum: 0, description: 'the entry index from get_player' } as FieldSchema,
};

/** The ids the log has issued or retired count as taken, so an undone entry's id is never reissued. */
function takenBelow(session: ToolSession, kind: string): string[] {
  const next = session.log.nextAuthoredId(session.doc, kind);
  const n = Number(/-(\d+)$/.exec(next)?.[1] ?? '1');
  return n > 1 ? [`new-${kind}-${n - 1}`] : [];
}

export const setTrackingTool: ToolDefinition = {
  name: 'set_tracking',
  title: 'Set tracking',
  kind: 'write',
  description:
    'Updates how the course reports completion and success and how it resumes (null clears each field). Example: {"criterion": "slidesViewed", "slidesViewedPercent": 80}',
  inputSchema: objectSchema(
    {
      criterion: nullable('string', 'completion criterion', {
        enum: [
          'slidesViewed',
          'quizCompleted',
          'quizPassed',
          'slidesViewedOrQuizPassed',
          'slidesViewedAndQuizPassed',
          'manual',
          'other',
          null,
        ],
      }),
      nativeCriterion: nullable('string', 'the criterion as the source tool named it'),
      slidesViewedPercent: nullable('number', 'percent of slides viewed', { minimum: 0, maximum: 100 }),
      slidesViewedCount: nullable('integer', 'number of slides viewed', { minimum: 1 }),
      completionQuizId: nullable('string', 'quiz that completes the course', { minLength: 1 }),
      reportedQuizId: nullable('string', 'quiz whose score is reported', { minLength: 1 }),
      successRequirePass: nullable('boolean', 'success requires passing'),
      resumeMode: nullable('string', 'resume behaviour', { enum: ['always', 'prompt', 'never', null] }),
    },
    [],
    [
      [
        'criterion',
        'nativeCriterion',
        'slidesViewedPercent',
        'slidesViewedCount',
        'completionQuizId',
        'reportedQuizId',
        'successRequirePass',
        'resumeMode',
      ],
    ],
  ),
  example: {
    input: { criterion: 'slidesViewed', slidesViewedPercent: 80 },
    output: { ok: true, changed: ['course-safety'] },
  },
  execute(session, input) {
    return planAnswer(session, setTracking(session.doc, input as never));
  },
};

const switches = [
  'playbar',
  'playPause',
  'previous',
  'next',
  'submit',
  'seekBar',
  'volume',
  'captions',
  'menuButton',
  'fullscreen',
  'replay',
  'hidePlaybarInQuiz',
  'tooltips',
  'playbackSpeed',
];

export const setPlayerOptionsTool: ToolDefinition = {
  name: 'set_player_options',
  title: 'Set player options',
  kind: 'write',
  description:
    'Sets player controls, the sidebar and the caption style; null on any field returns it to Auto. Example: {"controls": {"seekBar": false}, "sidebar": {"initiallyOpen": true}}',
  inputSchema: objectSchema(
    {
      controls: nullable('object', 'true, false or null per control', {
        properties: Object.fromEntries(switches.map((k) => [k, nullable('boolean', k)])),
        additionalProperties: false,
      }),
      sidebar: nullable('object', '{initiallyOpen, tabOrder, showResources, showGlossary}', {
        properties: {
          initiallyOpen: nullable('boolean', 'open at start'),
          tabOrder: nullable('array', 'tab order', {
            items: { type: 'string', enum: ['outline', 'resources', 'glossary'] },
            maxItems: 3,
          }),
          showResources: nullable('boolean', 'show the Resources tab'),
          showGlossary: nullable('boolean', 'show the Glossary tab'),
        },
        additionalProperties: false,
      }),
      captionStyle: nullable('object', 'caption text look', {
        properties: {
          textColor: nullable('string', 'colour such as #FFFFFF'),
          backgroundColor: nullable('string', 'colour such as #000000'),
          backgroundOpacity: nullable('number', 'from 0 to 1'),
          fontFamily: nullable('string', 'font family', { maxLength: 256 }),
          fontSize: nullable('string', 'size', { enum: ['small', 'medium', 'large', null] }),
          textShadow: nullable('boolean', 'shadow behind the text'),
          position: nullable('string', 'where captions sit', { enum: ['bottom', 'top', null] }),
        },
        additionalProperties: false,
      }),
    },
    [],
    [['controls', 'sidebar', 'captionStyle']],
  ),
  example: {
    input: { controls: { seekBar: false }, sidebar: { initiallyOpen: true } },
    output: { ok: true, changed: ['course-safety'] },
  },
  execute(session, input) {
    return planAnswer(session, setPlayerOptions(session.doc, input));
  },
};

export const addResourceTool: ToolDefinition = {
  name: 'add_resource',
  title: 'Add resource',
  kind: 'write',
  description:
    'Adds a Resources entry linking a web address (http, https or mailto) or a course file. Example: {"title": "Fire code", "url": "https://example.org/fire-code.pdf"}',
  inputSchema: objectSchema(
    {
      title: { type: 'string', maxLength: 500, description: 'the entry title' },
      url: { type: 'string', maxLength: 2048, description: 'http, https or mailto address' },
      assetId: { type: 'string', minLength: 1, description: 'a course file' },
      description: { type: 'string', maxLength: 2000, description: 'what it is' },
      position,
    },
    ['title'],
    [['url', 'assetId']],
  ),
  example: {
    input: { title: 'Fire code', url: 'https://example.org/fire-code.pdf' },
    output: { ok: true, summary: 'Add resource "Fire code"', data: { resourceId: 'new-resource-1' } },
  },
  execute(session, input) {
    const plan = addResource(session.doc, input as JsonObject, takenBelow(session, 'resource'));
    return planAnswer(session, plan, { resourceId: plan.resourceId });
  },
};

export const editResourceTool: ToolDefinition = {
  name: 'edit_resource',
  title: 'Edit resource',
  kind: 'write',
  description:
    'Changes or moves a Resources entry chosen by id or index; unstated fields stay. Example: {"index": 0, "title": "Fire code 2026"}',
  inputSchema: objectSchema(
    {
      ...entryKey,
      title: { type: 'string', maxLength: 500, description: 'the entry title' },
      url: nullable('string', 'http, https or mailto address', { maxLength: 2048 }),
      assetId: nullable('string', 'a course file'),
      description: nullable('string', 'what it is', { maxLength: 2000 }),
      position,
    },
    [],
    [
      ['id', 'index'],
      ['title', 'url', 'assetId', 'description', 'position'],
    ],
  ),
  example: {
    setup: { tool: 'add_resource', input: { title: 'Fire code', url: 'https://example.org/fire-code.pdf' } },
    input: { index: 0, title: 'Fire code 2026' },
    output: { ok: true, batch: { id: 'batch-1' } },
  },
  execute(session, input) {
    return planAnswer(session, editResource(session.doc, input as JsonObject));
  },
};

export const deleteResourceTool: ToolDefinition = {
  name: 'delete_resource',
  title: 'Delete resource',
  kind: 'write',
  description:
    'Removes a Resources entry chosen by id or index; a linked file stays among the course assets. Example: {"index": 0}',
  inputSchema: objectSchema(entryKey, [], [['id', 'index']]),
  example: {
    setup: { tool: 'add_resource', input: { title: 'Fire code', url: 'https://example.org/fire-code.pdf' } },
    input: { index: 0 },
    output: { ok: true, summary: 'Delete resource "Fire code"' },
  },
  execute(session, input) {
    return planAnswer(session, deleteResource(session.doc, input as JsonObject));
  },
};

export const addGlossaryTermTool: ToolDefinition = {
  name: 'add_glossary_term',
  title: 'Add glossary term',
  kind: 'write',
  description:
    'Adds a glossary term with a plain-text definition; terms are unique ignoring case. Example: {"term": "Fire warden", "definition": "The person who checks each room is empty."}',
  inputSchema: objectSchema(
    {
      term: { type: 'string', maxLength: 500, description: 'the term' },
      definition: { type: 'string', maxLength: 10_000, description: 'plain-text definition' },
      position,
    },
    ['term', 'definition'],
  ),
  example: {
    input: { term: 'Fire warden', definition: 'The person who checks each room is empty.' },
    output: { ok: true, data: { termId: 'new-glossary-1' } },
  },
  execute(session, input) {
    const plan = addGlossaryTerm(session.doc, input as JsonObject, takenBelow(session, 'glossary'));
    return planAnswer(session, plan, { termId: plan.termId });
  },
};

export const editGlossaryTermTool: ToolDefinition = {
  name: 'edit_glossary_term',
  title: 'Edit glossary term',
  kind: 'write',
  description:
    'Changes or moves a glossary term chosen by id or index. Example: {"id": "term-1", "definition": "Where everyone gathers after leaving."}',
  inputSchema: objectSchema(
    {
      ...entryKey,
      term: { type: 'string', maxLength: 500, description: 'the term' },
      definition: { type: 'string', maxLength: 10_000, description: 'plain-text definition' },
      position,
    },
    [],
    [
      ['id', 'index'],
      ['term', 'definition', 'position'],
    ],
  ),
  example: {
    input: { id: 'term-1', definition: 'Where everyone gathers after leaving.' },
    output: { ok: true, changed: ['term-1'] },
  },
  execute(session, input) {
    return planAnswer(session, editGlossaryTerm(session.doc, input as JsonObject));
  },
};

export const deleteGlossaryTermTool: ToolDefinition = {
  name: 'delete_glossary_term',
  title: 'Delete glossary term',
  kind: 'write',
  description: 'Removes a glossary term chosen by id or index. Example: {"id": "term-1"}',
  inputSchema: objectSchema(entryKey, [], [['id', 'index']]),
  example: { input: { id: 'term-1' }, output: { ok: true, summary: 'Delete glossary term "Muster point"' } },
  execute(session, input) {
    return planAnswer(session, deleteGlossaryTerm(session.doc, input as JsonObject));
  },
};

export const SETTINGS_TOOLS: ToolDefinition[] = [
  setTrackingTool,
  setPlayerOptionsTool,
  addResourceTool,
  editResourceTool,
  deleteResourceTool,
  addGlossaryTermTool,
  editGlossaryTermTool,
  deleteGlossaryTermTool,
];
