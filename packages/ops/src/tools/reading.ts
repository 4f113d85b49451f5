// The reading tools: they answer {ok, data, summary} and never apply a batch.
import { checkText } from '../builders/text-checks';
import { exportVariablesCsv } from '../builders/variables';
import { resourcesAndGlossary } from '../builders/course-settings';
import { isObject } from '../json';
import { assetList, assetListSummary } from '../queries/asset-list';
import { courseInterface, interfaceSummary } from '../queries/course-interface';
import { objectById, slideDetail, slideSummary } from '../queries/detail';
import { quote } from '../queries/course-text';
import { findText } from '../queries/find';
import { courseOutline, outlineSummary } from '../queries/outline';
import { styleList } from '../queries/style-list';
import { validationReport, validationSummary } from '../queries/validation-report';
import type { ToolDefinition } from './registry';
import type { InputSchema } from './schema';

const noFields: InputSchema = { type: 'object', properties: {}, additionalProperties: false };

export const getOutline: ToolDefinition = {
  name: 'get_outline',
  title: 'Course outline',
  kind: 'read',
  description:
    'Lists the sections and slides of the course with their ids, kinds, layouts and flags; depth 3 (the default) adds each slide\'s objects and blocks with short texts, depth 4 their children. The answer fits maxChars (default 24000) by leaving out snippets, then object lists, then slides, and says what it left out. Example: {"depth": 2}',
  inputSchema: {
    type: 'object',
    properties: {
      depth: {
        type: 'integer',
        enum: [1, 2, 3, 4],
        description: '1 sections and slides, 2 adds flags, 3 objects and blocks, 4 their children',
      },
      maxChars: { type: 'integer', minimum: 200, maximum: 100_000, description: 'character budget of the answer' },
    },
    additionalProperties: false,
  },
  example: {
    input: { depth: 2 },
    output: {
      ok: true,
      summary: 'Course outline for "Safety basics" (3 slides, 1 sections).',
      data: { slideCount: 3, sectionCount: 1, truncated: false },
    },
  },
  execute(session, input) {
    const options: { depth?: number; maxChars?: number } = {};
    if (typeof input.depth === 'number') options.depth = input.depth;
    if (typeof input.maxChars === 'number') options.maxChars = input.maxChars;
    const outline = courseOutline(session.doc, options);
    return { data: outline, summary: outlineSummary(outline) };
  },
};

export const getSlide: ToolDefinition = {
  name: 'get_slide',
  title: 'Slide detail',
  kind: 'read',
  description:
    'Shows one slide in detail: its objects with bounds, texts, alternative texts and states, its blocks with whether their text can be edited, its layers, and every trigger as a plain-English sentence. Example: {"slideId": "slide-1"}',
  inputSchema: {
    type: 'object',
    properties: { slideId: { type: 'string', minLength: 1, description: 'a slide id from get_outline' } },
    required: ['slideId'],
    additionalProperties: false,
  },
  example: {
    input: { slideId: 'slide-1' },
    output: { ok: true, summary: 'Slide "slide-1" (Welcome): 2 object(s), 0 block(s), 1 layer(s), 1 trigger(s).' },
  },
  execute(session, input) {
    const detail = slideDetail(session.doc, String(input.slideId));
    return { data: detail, summary: slideSummary(detail) };
  },
};

export const getObject: ToolDefinition = {
  name: 'get_object',
  title: 'Object detail',
  kind: 'read',
  description:
    'Shows one object or block by id, wherever it is (base slides, layers, blocks, widget panels, states), with its slide and layer. Example: {"objectId": "title-1"}',
  inputSchema: {
    type: 'object',
    properties: {
      objectId: { type: 'string', minLength: 1, description: 'an object or block id from get_slide or get_outline' },
    },
    required: ['objectId'],
    additionalProperties: false,
  },
  example: {
    input: { objectId: 'title-1' },
    output: { ok: true, summary: 'Object "title-1" (text) on slide "slide-1".' },
  },
  execute(session, input) {
    return objectById(session.doc, String(input.objectId));
  },
};

export const find: ToolDefinition = {
  name: 'find',
  title: 'Find text',
  kind: 'read',
  description:
    'Finds text anywhere in the course (titles, object and block texts, names, alternative texts, states, layers, questions, quizzes, assets), ignoring case and runs of spaces, with a snippet around each match and whether the text can be edited in place. Example: {"text": "fire exit"}',
  inputSchema: {
    type: 'object',
    properties: { text: { type: 'string', description: 'the text to look for' } },
    required: ['text'],
    additionalProperties: false,
  },
  example: { input: { text: 'fire exit' }, output: { ok: true, summary: 'Found 1 match(es) for "fire exit".' } },
  execute(session, input) {
    const matches = findText(session.doc, String(input.text));
    return { data: matches, summary: `Found ${matches.length} match(es) for ${quote(input.text)}.` };
  },
};

export const validate: ToolDefinition = {
  name: 'validate',
  title: 'Validate course',
  kind: 'read',
  description:
    'Checks the course against its schema and rules and lists each problem with a JSON pointer and advice, play-order warnings (sections out of step with the slide list, slides Next never reaches) and the counts of import findings. Example: {}',
  inputSchema: noFields,
  example: { input: {}, output: { ok: true, summary: 'Course is valid (0 problems).', data: { valid: true } } },
  execute(session) {
    const report = validationReport(session.doc);
    return { data: report, summary: validationSummary(report) };
  },
};

export const checkTextTool: ToolDefinition = {
  name: 'check_text',
  title: 'Check text',
  kind: 'read',
  description:
    'Finds spacing and punctuation slips in the course texts (edge spaces, a space before punctuation, doubled marks or words, a missing space after a full stop, double spaces); fix_text_slips fixes them by id. Example: {}',
  inputSchema: noFields,
  example: { input: {}, output: { ok: true, summary: 'Found 1 spacing or punctuation slip(s).' } },
  execute(session) {
    const findings = checkText(session.doc);
    return {
      data: { findings },
      summary:
        findings.length === 0
          ? 'No spacing or punctuation slips found.'
          : `Found ${findings.length} spacing or punctuation slip(s).`,
    };
  },
};

export const history: ToolDefinition = {
  name: 'history',
  title: 'Edit history',
  kind: 'read',
  description:
    'Lists the batches of the operation history with their index, author, label, time, the ids they touched and whether they are undone. Example: {}',
  inputSchema: noFields,
  example: { input: {}, output: { ok: true, summary: '0 batch(es) in history (0 active, 0 undone).', data: [] } },
  execute(session) {
    const entries = session.log.history();
    const undone = entries.filter((e) => e.undone).length;
    return {
      data: entries,
      summary: `${entries.length} batch(es) in history (${entries.length - undone} active, ${undone} undone).`,
    };
  },
};

export const listAssets: ToolDefinition = {
  name: 'list_assets',
  title: 'List assets',
  kind: 'read',
  description:
    'Lists the course assets with size, dimensions, alternative-text status and where each is used (objects, blocks, backgrounds, narration, theme and course places), optionally only unused ones or only images, sorted by name, size or uses. Example: {"unusedOnly": true}',
  inputSchema: {
    type: 'object',
    properties: {
      unusedOnly: { type: 'boolean' },
      imagesOnly: { type: 'boolean' },
      sortBy: { type: 'string', enum: ['name', 'size', 'uses'] },
    },
    additionalProperties: false,
  },
  example: { input: { unusedOnly: true }, output: { ok: true, summary: 'Listed 1 unused asset(s) out of 2 total.' } },
  execute(session, input) {
    const options: Parameters<typeof assetList>[1] = {};
    if (input.unusedOnly === true) options.unusedOnly = true;
    if (input.imagesOnly === true) options.imagesOnly = true;
    if (typeof input.sortBy === 'string') options.sortBy = input.sortBy as 'name';
    const result = assetList(session.doc, options);
    return { data: result, summary: assetListSummary(result, input.unusedOnly === true) };
  },
};

export const listStyles: ToolDefinition = {
  name: 'list_styles',
  title: 'List styles',
  kind: 'read',
  description:
    'Lists the theme colours and fonts, the quick styles and text styles on offer (course ones and built-ins, with when to use them), the fonts shipped with every course and the styles the tools use by default. Example: {}',
  inputSchema: noFields,
  example: { input: {}, output: { ok: true, summary: 'Listed 8 quick style(s) and 6 text style(s).' } },
  execute(session) {
    return styleList(session.doc);
  },
};

export const getCourseInterface: ToolDefinition = {
  name: 'get_course_interface',
  title: 'Course interface',
  kind: 'read',
  description:
    'Describes what interactions can use: every variable with where it is read and written, the sections and slides with their layers and jump targets, the exposed action groups, the supported trigger actions with their fields, the canvas, theme and language, accessibility rules and a short guide. Pages slides with slideOffset and slideLimit and fits maxChars. Example: {"slideLimit": 2}',
  inputSchema: {
    type: 'object',
    properties: {
      maxVariableUsages: {
        type: 'integer',
        minimum: 1,
        maximum: 1000,
        description: 'read and write locations listed per variable',
      },
      slideOffset: { type: 'integer', minimum: 0, maximum: 100_000 },
      slideLimit: { type: 'integer', minimum: 1, maximum: 10_000 },
      maxChars: {
        type: 'integer',
        minimum: 200,
        maximum: 500_000,
        description: 'character budget of the answer (at least 1000 is used)',
      },
    },
    additionalProperties: false,
  },
  example: {
    input: { slideLimit: 2 },
    output: { ok: true, summary: 'Course interface for "Safety basics" (1 variables, 3 slides, 1 sections).' },
  },
  execute(session, input) {
    const options: Record<string, number> = {};
    for (const key of ['maxVariableUsages', 'slideOffset', 'slideLimit', 'maxChars'])
      if (typeof input[key] === 'number') options[key] = input[key] as number;
    const ci = courseInterface(session.doc, options);
    return { data: ci, summary: interfaceSummary(ci) };
  },
};

export const exportVariablesCsvTool: ToolDefinition = {
  name: 'export_variables_csv',
  title: 'Export variables as CSV',
  kind: 'read',
  description:
    'Writes the user variables (and with includeReadOnly the others too) as CSV text with the columns name, type and initialValue; nothing is saved. Example: {"includeReadOnly": false}',
  inputSchema: { type: 'object', properties: { includeReadOnly: { type: 'boolean' } }, additionalProperties: false },
  example: {
    input: { includeReadOnly: false },
    output: {
      ok: true,
      summary: 'Exported 1 variable(s) to CSV.',
      data: { csv: 'name,type,initialValue\nVisitorName,text,\n', count: 1 },
    },
  },
  execute(session, input) {
    const result = exportVariablesCsv(session.doc, { includeReadOnly: input.includeReadOnly });
    return { data: result, summary: `Exported ${result.count} variable(s) to CSV.` };
  },
};

export const getPlayer: ToolDefinition = {
  name: 'get_player',
  title: 'Player settings',
  kind: 'read',
  description:
    'Shows the player controls, sidebar and caption style that are set (absent means Auto) and the Resources and Glossary lists with their indexes. Example: {}',
  inputSchema: noFields,
  example: { input: {}, output: { ok: true, summary: 'Player: 0 resource(s), 1 glossary term(s).' } },
  execute(session) {
    const player = isObject(session.doc.player) ? session.doc.player : {};
    const data: Record<string, unknown> = {};
    for (const key of ['controls', 'sidebar', 'captionStyle']) if (player[key] !== undefined) data[key] = player[key];
    const lists = resourcesAndGlossary(session.doc);
    data.resources = lists.resources;
    data.glossary = lists.glossary;
    return {
      data,
      summary: `Player: ${lists.resources.length} resource(s), ${lists.glossary.length} glossary term(s).`,
    };
  },
};

export const READING_TOOLS: readonly ToolDefinition[] = [
  getOutline,
  getSlide,
  getObject,
  find,
  validate,
  checkTextTool,
  history,
  listAssets,
  listStyles,
  getCourseInterface,
  exportVariablesCsvTool,
  getPlayer,
];
