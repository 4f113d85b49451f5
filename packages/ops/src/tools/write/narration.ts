// The slide narration tools.
import { editSlideNarration, removeSlideNarration, setSlideNarration } from '../../builders/animations';
import { reject } from '../../errors';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, planAnswer } from './common';

const seconds = (description: string, nullable = false): FieldSchema => ({
  type: nullable ? ['number', 'null'] : 'number',
  minimum: 0,
  maximum: 86_400,
  description,
});

function bytesOf(input: Record<string, unknown>): Uint8Array | undefined {
  if (input.bytes !== undefined)
    return input.bytes instanceof Uint8Array ? input.bytes : Uint8Array.from(input.bytes as number[]);
  if (typeof input.base64 !== 'string') return undefined;
  const clean = input.base64.replace(/\s+/g, '');
  if (clean.length % 4 === 1 || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean))
    throw reject('/base64', 'The base64 text is not valid.', 'pass the audio file as standard base64 text.');
  const binary = atob(clean);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

const WAV =
  'UklGRnQAAABXQVZFZm10IBAAAAABAAEAQB8AAEAfAAABAAgAZGF0YVAAAACAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgICAgA==';
const narrated = { tool: 'set_slide_narration', input: { slideId: 'slide-1', base64: WAV, fileName: 'welcome.wav' } };

export const setSlideNarrationTool: ToolDefinition = {
  name: 'set_slide_narration',
  title: 'Set slide narration',
  kind: 'write',
  description: `Adds or replaces a slide's narration from an audio asset or the bytes of an MP3, WAV or Ogg file, with optional captions and transcript; the slide is lengthened to fit unless fitSlide is false. Example: ${JSON.stringify(narrated.input)}`,
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      assetId: id('an audio asset'),
      bytes: { acceptsByteArray: true, description: 'the audio file bytes' },
      base64: { type: 'string', description: 'the audio file as base64' },
      audioId: id('the narration entry to replace'),
      fileName: { type: 'string', minLength: 1, description: 'the audio file name' },
      narrationSeconds: seconds('the length of the narration'),
      startSeconds: seconds('when the narration starts'),
      volume: { type: 'number', minimum: 0, maximum: 1, description: 'volume from 0 to 1' },
      captionsVtt: { type: 'string', maxLength: 200_000, description: 'WebVTT captions' },
      transcript: { type: 'string', maxLength: 100_000, description: 'the transcript' },
      fitSlide: { type: 'boolean', description: 'lengthen the slide to fit (default true)' },
    },
    ['slideId'],
    [['assetId', 'bytes', 'base64']],
  ),
  example: { input: narrated.input, output: { ok: true, summary: 'Add narration on slide-1' } },
  async execute(session, input) {
    const bytes = bytesOf(input);
    const { base64: _b, bytes: _r, captionsVtt, ...rest } = input;
    const args: Record<string, unknown> = { ...rest };
    if (bytes) args.bytes = bytes;
    if (typeof captionsVtt === 'string') {
      args.captionsBytes = new TextEncoder().encode(captionsVtt);
      args.captionsFileName = 'captions.vtt';
    }
    const edit = await setSlideNarration(editSession(session), args as { slideId: unknown }, session.store);
    const { batch, changed, warnings, ...data } = edit;
    return { batch, changed, warnings, data };
  },
};

export const editSlideNarrationTool: ToolDefinition = {
  name: 'edit_slide_narration',
  title: 'Edit slide narration',
  kind: 'write',
  description:
    'Changes only the stated narration settings of a slide: start, volume or transcript (null clears). Example: {"slideId": "slide-1", "volume": 0.8}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      startSeconds: seconds('when the narration starts', true),
      volume: { type: ['number', 'null'], minimum: 0, maximum: 1, description: 'volume from 0 to 1' },
      transcript: { type: ['string', 'null'], maxLength: 100_000, description: 'the transcript' },
      audioId: id('the narration entry'),
      fitSlide: { type: 'boolean', description: 'lengthen the slide to fit (default true)' },
    },
    ['slideId'],
    [['startSeconds', 'volume', 'transcript']],
  ),
  example: { setup: narrated, input: { slideId: 'slide-1', volume: 0.8 }, output: { ok: true } },
  execute(session, input) {
    return planAnswer(session, editSlideNarration(session.doc, input as { slideId: string }));
  },
};

export const removeSlideNarrationTool: ToolDefinition = {
  name: 'remove_slide_narration',
  title: 'Remove slide narration',
  kind: 'write',
  description:
    'Removes a slide\'s narration entry; the audio file stays among the course assets and the slide keeps its length. Example: {"slideId": "slide-1"}',
  inputSchema: objectSchema({ slideId: id('the slide'), audioId: id('the narration entry') }, ['slideId']),
  example: { setup: narrated, input: { slideId: 'slide-1' }, output: { ok: true } },
  execute(session, input) {
    return planAnswer(session, removeSlideNarration(session.doc, input as { slideId: string }));
  },
};

export const NARRATION_TOOLS: readonly ToolDefinition[] = [
  setSlideNarrationTool,
  editSlideNarrationTool,
  removeSlideNarrationTool,
];
