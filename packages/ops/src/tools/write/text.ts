// The text tools: setting, adding, replacing and formatting text, links, text boxes and text styles.
import { addText } from '../../builders/creation';
import { setTextBox } from '../../builders/object-format';
import { replaceText } from '../../builders/replace';
import { fixTextSlips } from '../../builders/text-checks';
import { applyTextStyle } from '../../builders/text-styles';
import { formatText, setHyperlink, setTextTool } from '../../builders/text';
import { unchangedResult, type ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, planAnswer, text } from './common';
import { placementField, placementOf, sideField } from './objects';

const where = { slideId: id('the slide'), layerId: id('the layer') };
const TEXT_KINDS: Record<string, string> = {
  title: 'style-heading-1',
  heading: 'style-heading-2',
  subtitle: 'style-subtitle',
  body: 'style-body',
  caption: 'style-caption',
};
const selection: FieldSchema = {
  type: 'object',
  properties: { start: { type: 'integer', minimum: 0 }, end: { type: 'integer', minimum: 0 } },
  required: ['start', 'end'],
  description: 'a character range {start, end}',
};
const nullable = (type: FieldSchema['type'], description: string, extra: Partial<FieldSchema> = {}): FieldSchema => ({
  type: [...(Array.isArray(type) ? type : [type!]), 'null'] as FieldSchema['type'],
  description,
  ...extra,
});

export const setTextToolDefinition: ToolDefinition = {
  name: 'set_text',
  title: 'Set text',
  kind: 'write',
  description:
    'Replaces the text of a text, shape or button object or of a text block, keeping its styling; %Name% and {{id}} become variable runs. Example: {"objectId": "title-1", "text": "Welcome, %VisitorName%"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      targetId: id('the object or block'),
      text: text('the new text'),
      flatten: { type: 'boolean', description: 'drop paragraph and run styling' },
    },
    ['text'],
    [['objectId', 'targetId']],
  ),
  example: {
    input: { objectId: 'title-1', text: 'Welcome, %VisitorName%' },
    output: { ok: true, summary: 'Set text on title-1' },
  },
  execute(session, input) {
    return setTextTool(editSession(session), input as { text: unknown });
  },
};

export const replaceTextTool: ToolDefinition = {
  name: 'replace_text',
  title: 'Replace text',
  kind: 'write',
  description:
    'Finds and replaces text across objects, blocks, questions and slide titles; preview only lists the places. Example: {"find": "fire exit", "replace": "emergency exit"}',
  inputSchema: objectSchema(
    {
      find: { type: 'string', minLength: 1, description: 'the text to find' },
      replace: text('the replacement'),
      scope: {
        type: 'string',
        enum: ['all', 'objects', 'blocks', 'questions', 'slide_titles'],
        description: 'where to look',
      },
      matchCase: { type: 'boolean', description: 'match letter case' },
      wholeWord: { type: 'boolean', description: 'match whole words only' },
      preview: { type: 'boolean', description: 'list the places without changing them' },
    },
    ['find', 'replace'],
  ),
  example: { input: { find: 'fire exit', replace: 'emergency exit' }, output: { ok: true, changed: ['title-1'] } },
  execute(session, input) {
    const r = replaceText(editSession(session), input as { find: unknown; replace: unknown });
    const data = { changes: r.changes, totalCount: r.totalCount, skippedCount: r.skippedCount, preview: r.preview };
    if (!('batch' in r) || !r.batch) return unchangedResult(session, r.label, r.warnings, data);
    return { batch: r.batch, changed: r.changed, warnings: r.warnings, data };
  },
};

export const fixTextSlipsTool: ToolDefinition = {
  name: 'fix_text_slips',
  title: 'Fix spacing and punctuation slips',
  kind: 'write',
  description: 'Fixes the fixable findings of check_text in one change: all of them, or the listed ids. Example: {}',
  inputSchema: objectSchema({
    ids: {
      type: 'array',
      minItems: 1,
      maxItems: 1000,
      items: { type: 'string', minLength: 1 },
      description: 'finding ids from check_text',
    },
  }),
  example: { input: {}, output: { ok: true, changed: ['done-1'] } },
  execute(session, input) {
    const r = fixTextSlips(editSession(session), input);
    if (!('batch' in r) || !r.batch) return unchangedResult(session, 'No spacing or punctuation slips to fix.');
    return { batch: r.batch, changed: r.changed };
  },
};

export const addTextTool: ToolDefinition = {
  name: 'add_text',
  title: 'Add text',
  kind: 'write',
  description:
    'Adds a text box placed by name (default center) in the text style of its kind (title, heading, subtitle, body, caption), or a text block on a block slide. Example: {"slideId": "slide-2", "text": "Exits are marked in green.", "kind": "caption"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      text: text('the text; %Name% or {{id}} insert variables'),
      layerId: id('the layer'),
      fontSizePt: { type: 'number', minimum: 1, maximum: 400, description: 'font size in points' },
      placement: placementField,
      side: sideField,
      kind: { type: 'string', enum: Object.keys(TEXT_KINDS), description: 'the kind of text (default body)' },
      style: { type: 'string', minLength: 1, maxLength: 256, description: 'a quick style id or name' },
      textStyle: { type: 'string', minLength: 1, maxLength: 256, description: 'a text style id' },
      afterBlockId: id('the block to add after, on a block slide'),
    },
    ['slideId', 'text'],
  ),
  example: {
    input: { slideId: 'slide-2', text: 'Exits are marked in green.', kind: 'caption' },
    output: { ok: true, summary: 'Add text on slide-2', data: { objectId: 'new-object-1' } },
  },
  execute(session, input) {
    const { kind, style, side: _side, ...rest } = input;
    const args: Record<string, unknown> = { ...rest, placement: placementOf(input) ?? 'center' };
    if (args.textStyle === undefined) args.textStyle = TEXT_KINDS[typeof kind === 'string' ? kind : 'body'];
    if (style !== undefined) args.quickStyle = style;
    const edit = addText(editSession(session), args as { slideId: unknown; text: unknown });
    return { ...edit, data: { objectId: edit.objectId } };
  },
};

export const formatTextTool: ToolDefinition = {
  name: 'format_text',
  title: 'Format text',
  kind: 'write',
  description:
    'Formats all the text of an object, one phrase (find, occurrence) or a character range: bold, italic, underline, strikethrough, font, size, colours, alignment, lists, spacing and indent; null removes a setting. Example: {"objectId": "title-1", "bold": true}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      ...where,
      find: { type: 'string', minLength: 1, maxLength: 2000, description: 'a phrase to format (case-sensitive)' },
      occurrence: { type: 'integer', minimum: 1, description: 'which occurrence of the phrase (default 1)' },
      selection,
      bold: nullable('boolean', 'bold'),
      italic: nullable('boolean', 'italic'),
      underline: nullable('boolean', 'underline'),
      strikethrough: nullable('boolean', 'strikethrough'),
      fontFamily: nullable('string', 'font family', { minLength: 1 }),
      fontSizePt: nullable('number', 'font size in points', { minimum: 1, maximum: 400 }),
      color: nullable(['string', 'object'], 'text colour'),
      highlightColor: nullable(['string', 'object'], 'highlight colour'),
      align: nullable('string', 'paragraph alignment', { enum: ['left', 'center', 'right', 'justify', null] }),
      list: nullable('string', 'list kind', { enum: ['bullet', 'numbered', null] }),
      lineSpacing: nullable('number', 'line spacing', { minimum: 0.5, maximum: 5 }),
      indentPx: nullable('number', 'indent in pixels'),
      spaceBeforePt: nullable('number', 'space before in points'),
      spaceAfterPt: nullable('number', 'space after in points'),
    },
    ['objectId'],
    [
      [
        'bold',
        'italic',
        'underline',
        'strikethrough',
        'fontFamily',
        'fontSizePt',
        'color',
        'highlightColor',
        'align',
        'list',
        'lineSpacing',
        'indentPx',
        'spaceBeforePt',
        'spaceAfterPt',
      ],
    ],
  ),
  example: { input: { objectId: 'title-1', bold: true }, output: { ok: true, changed: ['title-1'] } },
  execute(session, input) {
    return planAnswer(session, formatText(session.doc, input));
  },
};

export const setTextBoxTool: ToolDefinition = {
  name: 'set_text_box',
  title: 'Set text box',
  kind: 'write',
  description:
    'Sets the text-box settings of a text, shape or button object: vertical alignment, autofit, wrap and margins (null removes one; clear removes all). Example: {"objectId": "title-1", "verticalAlign": "middle"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      ...where,
      verticalAlign: nullable('string', 'vertical alignment', { enum: ['top', 'middle', 'bottom', null] }),
      autoFit: nullable('string', 'autofit', { enum: ['none', 'shrinkText', 'resizeShape', null] }),
      wrap: nullable('boolean', 'wrap text'),
      marginsPx: nullable('object', 'margins {left, top, right, bottom} in pixels'),
      clear: { type: 'boolean', enum: [true], description: 'remove every text-box setting' },
    },
    ['objectId'],
    [['verticalAlign', 'autoFit', 'wrap', 'marginsPx', 'clear']],
  ),
  example: { input: { objectId: 'title-1', verticalAlign: 'middle' }, output: { ok: true, changed: ['title-1'] } },
  execute(session, input) {
    const settings: Record<string, unknown> = {};
    for (const k of ['verticalAlign', 'autoFit', 'wrap', 'marginsPx']) if (k in input) settings[k] = input[k];
    if (input.clear === true && Object.keys(settings).length > 0)
      throw new Error('Pass either clear or text box settings, not both.');
    return planAnswer(
      session,
      setTextBox(session.doc, {
        objectId: input.objectId as string,
        slideId: input.slideId as string | undefined,
        layerId: input.layerId as string | undefined,
        textBox: input.clear === true ? null : settings,
      }),
    );
  },
};

export const setHyperlinkTool: ToolDefinition = {
  name: 'set_hyperlink',
  title: 'Set hyperlink',
  kind: 'write',
  description:
    'Sets, updates or clears a link on text runs or on the object, to a web address or a slide, with per-state styles. Example: {"objectId": "title-1", "url": "https://example.org/safety"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      ...where,
      url: nullable('string', 'the web address', { maxLength: 8192 }),
      targetSlideId: nullable('string', 'the slide to go to', { minLength: 1 }),
      targetKind: { type: 'string', enum: ['run', 'object'], description: 'link the text runs or the object' },
      selection,
      openInNewWindow: { type: 'boolean', description: 'open in a new window' },
      states: { type: 'object', description: 'styles for normal, hover, visited and focus' },
      clear: { type: 'boolean', description: 'remove the link' },
    },
    ['objectId'],
    [['url', 'targetSlideId', 'states', 'clear']],
  ),
  example: {
    input: { objectId: 'title-1', url: 'https://example.org/safety' },
    output: { ok: true, changed: ['title-1'] },
  },
  execute(session, input) {
    return planAnswer(session, setHyperlink(session.doc, input as { objectId: unknown }));
  },
};

export const applyTextStyleTool: ToolDefinition = {
  name: 'apply_text_style',
  title: 'Apply text style',
  kind: 'write',
  description:
    'Sets (or clears with null) the text style of all or the listed paragraphs of an object, keeping run overrides and variables. Example: {"objectId": "title-1", "styleId": "style-heading-1"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      styleId: { type: ['string', 'null'], minLength: 1, description: 'a text style id or name, or null to clear' },
      ...where,
      paragraphIndices: { type: 'array', items: { type: 'integer', minimum: 0 }, description: 'paragraphs to style' },
    },
    ['objectId', 'styleId'],
  ),
  example: { input: { objectId: 'title-1', styleId: 'style-heading-1' }, output: { ok: true, changed: ['title-1'] } },
  execute(session, input) {
    return planAnswer(session, applyTextStyle(session.doc, input as { objectId: string; styleId: string | null }));
  },
};

export const TEXT_TOOLS: readonly ToolDefinition[] = [
  setTextToolDefinition,
  replaceTextTool,
  fixTextSlipsTool,
  addTextTool,
  formatTextTool,
  setTextBoxTool,
  setHyperlinkTool,
  applyTextStyleTool,
];
