// The image tools, the question-file import and the course data export.
import { insertImage, insertImages } from '../../builders/creation';
import { styleBlock } from '../../builders/blocks';
import { insertImageFromBytes } from '../../builders/from-bytes';
import { importQtiQuestions } from '../../builders/question-import';
import { InvalidOperationError, reject } from '../../errors';
import { scriptKit } from '../../queries/script-kit';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, optionalId, text } from './common';
import { placementField, placementOf, sideField } from './objects';

function bytesOf(input: Record<string, unknown>): Uint8Array | undefined {
  if (input.bytes !== undefined)
    return input.bytes instanceof Uint8Array ? input.bytes : Uint8Array.from(input.bytes as number[]);
  if (typeof input.base64 !== 'string') return undefined;
  const clean = input.base64.replace(/\s+/g, '');
  if (clean.length % 4 === 1 || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean))
    throw new InvalidOperationError(
      'Invalid base64 image data. Try: provide valid base64-encoded PNG, JPEG, GIF, WebP, or SVG bytes.',
    );
  const binary = atob(clean);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

const bytesField: FieldSchema = { acceptsByteArray: true, description: 'the file bytes' };
const base64Field: FieldSchema = { type: 'string', description: 'the file as base64' };

export const insertImageTool: ToolDefinition = {
  name: 'insert_image',
  title: 'Insert image',
  kind: 'write',
  description:
    'Inserts an image from an asset or from the bytes of a picture file, placed by name and fitted to its proportions, or as an image block on a block slide; give it alternative text or mark it decorative. Example: {"slideId": "slide-2", "assetId": "asset-old", "placement": "below-text", "decorative": true}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      placement: placementField,
      assetId: id('an image asset'),
      bytes: bytesField,
      base64: base64Field,
      altText: text('alternative text'),
      decorative: { type: 'boolean', description: 'hidden from screen readers' },
      layerId: id('the layer'),
      side: sideField,
      afterBlockId: id('the block to add after, on a block slide'),
      fileName: { type: 'string', minLength: 1, description: 'the file name (default image.png)' },
      size: { type: 'string', enum: ['small', 'medium', 'large', 'full'], description: 'block picture size' },
      widthPercent: { type: 'number', minimum: 10, maximum: 100, description: 'block picture width in percent' },
      align: { type: 'string', enum: ['left', 'center', 'right'], description: 'block picture alignment' },
      maxHeightPx: { type: 'number', minimum: 40, maximum: 4000, description: 'largest block picture height' },
      name: text('the object name'),
    },
    ['slideId', 'placement'],
    [
      ['assetId', 'bytes', 'base64'],
      ['altText', 'decorative'],
    ],
  ),
  example: {
    input: { slideId: 'slide-2', assetId: 'asset-old', placement: 'below-text', decorative: true },
    output: { ok: true, data: { objectId: 'new-object-1' } },
  },
  async execute(session, input) {
    const bytes = bytesOf(input);
    if (!bytes && input.assetId === undefined)
      throw new InvalidOperationError('Either assetId, bytes, or base64 must be supplied for insert_image');
    const { bytes: _b, base64: _64, side: _s, fileName, ...rest } = input;
    const args = { ...rest, placement: placementOf(input) } as unknown as { slideId: unknown; assetId: unknown };
    if (bytes) {
      if (!session.store)
        throw reject('/bytes', 'This course has no project folder to store images in.', 'pass an existing assetId.');
      const edit = await insertImageFromBytes(editSession(session), session.store, {
        ...(args as object),
        slideId: input.slideId,
        bytes,
        name: typeof fileName === 'string' ? fileName : 'image.png',
      });
      const { batch, changed, warnings, objectId, assetId } = edit;
      return { batch, changed, warnings, data: { objectId, assetId } };
    }
    const edit = insertImage(editSession(session), args);
    return { batch: edit.batch, changed: edit.changed, warnings: edit.warnings, data: { objectId: edit.objectId } };
  },
};

export const insertImagesTool: ToolDefinition = {
  name: 'insert_images',
  title: 'Insert images',
  kind: 'write',
  description:
    'Arranges one to six image assets in a balanced grid in one change. Example: {"slideId": "slide-3", "assetIds": ["asset-map", "asset-old"], "altTexts": ["Floor plan", "Old floor plan"]}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      assetIds: {
        type: 'array',
        minItems: 1,
        maxItems: 6,
        items: { type: 'string', minLength: 1 },
        description: 'image assets',
      },
      layerId: id('the layer'),
      placement: { type: 'string', enum: ['grid'], description: 'grid (the default)' },
      altTexts: { type: 'array', items: { type: 'string' }, description: 'alternative text per image' },
      altText: text('alternative text for every image'),
      decorative: { type: 'boolean', description: 'hidden from screen readers' },
    },
    ['slideId', 'assetIds'],
  ),
  example: {
    input: { slideId: 'slide-3', assetIds: ['asset-map', 'asset-old'], altTexts: ['Floor plan', 'Old floor plan'] },
    output: { ok: true, summary: 'Insert 2 images on slide-3' },
  },
  execute(session, input) {
    const edit = insertImages(editSession(session), { ...input, placement: input.placement ?? 'grid' } as never);
    return { batch: edit.batch, changed: edit.changed, warnings: edit.warnings, data: { objectIds: edit.objectIds } };
  },
};

export const importQtiQuestionsTool: ToolDefinition = {
  name: 'import_qti_questions',
  title: 'Import QTI questions',
  kind: 'write',
  description:
    'Reads an IMS QTI package (.zip) or item file (.xml) and adds one slide per question, or puts the questions into a bank with poolId; preview only reports them. Example: {"fileName": "bank.zip", "base64": ""}',
  inputSchema: objectSchema(
    {
      fileName: { type: 'string', minLength: 1, description: 'the file name' },
      bytes: bytesField,
      base64: base64Field,
      quizId: optionalId('the quiz, or null for standalone questions'),
      poolId: id('the question bank'),
      sectionId: id('the section'),
      afterSlideId: id('the slide to add after'),
      preview: { type: 'boolean', description: 'report without adding' },
    },
    ['fileName'],
    [['bytes', 'base64']],
  ),
  example: {
    input: { fileName: 'bank.zip', base64: '' },
    output: {
      ok: false,
      error: 'That change was not applied: Reading question files needs the Pelmar app, command line or MCP server.',
    },
  },
  async execute(session, input) {
    const r = await importQtiQuestions({ ...editSession(session), readQuestionFile: session.readQuestionFile }, input);
    const { batch, changed, ...data } = r;
    if (!batch) return { data, summary: String(r.label ?? 'Preview of the question file') } as never;
    return { batch: batch as never, changed: changed as string[], data };
  },
};

export const exportCourseDataTool: ToolDefinition = {
  name: 'export_course_data',
  title: 'Export course data',
  kind: 'read',
  description:
    'Exports the course, its schema, assets index, history, outline, triggers and variables to a new folder the host authorises; the editor has no such folder. Example: {"destination": "exports/safety"}',
  inputSchema: objectSchema({ destination: { type: 'string', minLength: 1, description: 'the new export folder' } }, [
    'destination',
  ]),
  example: {
    input: { destination: 'exports/safety' },
    output: {
      ok: false,
      error: 'Export requires a source project and a host-authorized new destination.',
      hint: 'Try: ask the person to use Export course data in Pelmar, then read the exported folder.',
    },
  },
  execute() {
    throw new InvalidOperationError(
      'Export requires a source project and a host-authorized new destination. Try: ask the person to use Export course data in Pelmar, then read the exported folder.',
    );
  },
};

export const setBlockImageSizeTool: ToolDefinition = {
  name: 'set_block_image_size',
  title: 'Set block image size',
  kind: 'write',
  description:
    'Styles an image, gallery, video or media block: size (small, medium, large, full) or width percent, alignment, largest height and phone-width behaviour (null clears one). Example: {"slideId": "slide-2", "blockId": "map-1", "size": "medium"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      blockId: id('the block'),
      size: {
        type: ['string', 'null'],
        enum: ['small', 'medium', 'large', 'full', null],
        description: 'the picture size',
      },
      widthPercent: {
        type: ['number', 'null'],
        minimum: 10,
        maximum: 100,
        description: 'width in percent of the block',
      },
      align: { type: ['string', 'null'], enum: ['left', 'center', 'right', null], description: 'alignment' },
      maxHeightPx: { type: ['number', 'null'], minimum: 40, maximum: 4000, description: 'largest height in pixels' },
      narrow: { type: ['string', 'null'], enum: ['full', 'keep', null], description: 'on a phone-width column' },
    },
    ['slideId', 'blockId'],
  ),
  example: {
    input: { slideId: 'slide-2', blockId: 'map-1', size: 'medium' },
    // The example course has no block slides; a canvas object is no block.
    output: {
      ok: false,
      error: 'That change was not applied: /blockId: Block "map-1" does not exist on slide "slide-2".',
    },
  },
  execute(session, input) {
    return styleBlock(editSession(session), input as { slideId: unknown; blockId: unknown });
  },
};

export const getScriptKitTool: ToolDefinition = {
  name: 'get_script_kit',
  title: 'Course script kit',
  kind: 'read',
  description:
    'Gives the course script kit: pelmar.d.ts (the course script API with this course\'s slides, object script names and states, layers and variables), README.md and SKILL.md (the rules for scripts); files picks some. Example: {"files": ["pelmar.d.ts"]}',
  inputSchema: objectSchema({
    files: {
      type: 'array',
      maxItems: 10,
      items: { type: 'string', minLength: 1 },
      description: 'file names to return',
    },
  }),
  example: {
    input: { files: ['pelmar.d.ts'] },
    output: { ok: true, summary: 'Script kit for API version 1 (1 file).' },
  },
  execute(session, input) {
    const kit = scriptKit(session.doc, Array.isArray(input.files) ? (input.files as string[]) : undefined);
    const n = kit.files.length;
    return { data: kit, summary: `Script kit for API version ${kit.apiVersion} (${n} ${n === 1 ? 'file' : 'files'}).` };
  },
};

export const IMAGE_TOOLS: readonly ToolDefinition[] = [
  insertImageTool,
  insertImagesTool,
  setBlockImageSizeTool,
  importQtiQuestionsTool,
  getScriptKitTool,
  exportCourseDataTool,
];
