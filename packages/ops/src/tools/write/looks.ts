// The object style and animation tools.
import {
  copyObjectAnimations,
  setObjectAnimation,
  setObjectEmphasis,
  setObjectMotionPath,
} from '../../builders/animations';
import { setObjectStyle } from '../../builders/appearance';
import { applyCourseLook } from '../../builders/course-look';
import { applyObjectStyle } from '../../builders/quick-styles';
import { setDefaultFormatting } from '../../builders/theme';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { countWords, id, objectSchema, planAnswer } from './common';

const where = { slideId: id('the slide'), layerId: id('the layer') };
const nullable = (type: string | string[], description: string, extra: Partial<FieldSchema> = {}): FieldSchema =>
  ({ type: [...(Array.isArray(type) ? type : [type]), 'null'], description, ...extra }) as FieldSchema;
const easing = nullable('string', 'easing', { minLength: 1 });
const seconds = (description: string) => nullable('number', description, { minimum: 0, maximum: 86_400 });
const objectRef: FieldSchema = {
  type: 'object',
  properties: {
    objectId: { type: 'string', minLength: 1 },
    slideId: { type: 'string', minLength: 1 },
    layerId: { type: 'string', minLength: 1 },
  },
  required: ['objectId'],
  description: 'an object {objectId, slideId, layerId}',
};

export const setObjectStyleTool: ToolDefinition = {
  name: 'set_object_style',
  title: 'Format object',
  kind: 'write',
  description:
    'Formats a shape, button, image or vector object: fill, outline, shadow, glow, corner radius, crop, fit, opacity and rotation (null clears one). Example: {"objectId": "next-button", "fill": {"type": "solid", "color": "#1976D2"}, "cornerRadiusPx": 8}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      ...where,
      fill: nullable('object', 'a Fill such as {"type": "solid", "color": "#1976D2"}'),
      stroke: nullable('object', 'the outline {widthPx, color, dash}'),
      shadow: nullable('object', 'the shadow {color, blurPx, offsetXPx, offsetYPx}'),
      glow: nullable('object', 'the glow {color, radiusPx}'),
      cornerRadiusPx: nullable('number', 'corner radius in pixels', { minimum: 0 }),
      crop: nullable('object', 'crop {left, top, right, bottom} from 0 to 1'),
      fit: nullable('string', 'how a picture fits', { enum: ['cover', 'contain', 'stretch', 'none', null] }),
      opacity: nullable('number', 'opacity from 0 to 1', { minimum: 0, maximum: 1 }),
      rotationDeg: nullable('number', 'rotation in degrees'),
    },
    ['objectId'],
    [['fill', 'stroke', 'shadow', 'glow', 'cornerRadiusPx', 'crop', 'fit', 'opacity', 'rotationDeg']],
  ),
  example: {
    input: { objectId: 'next-button', fill: { type: 'solid', color: '#1976D2' }, cornerRadiusPx: 8 },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(session, setObjectStyle(session.doc, input as { objectId: string }));
  },
};

export const applyObjectStyleTool: ToolDefinition = {
  name: 'apply_object_style',
  title: 'Apply quick style',
  kind: 'write',
  description:
    'Sets (or clears with null) the quick style of an object, keeping its geometry and content. Example: {"objectId": "next-button", "styleId": "obj-style-button"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      styleId: { type: ['string', 'null'], minLength: 1, description: 'a quick style id or name, or null to clear' },
      ...where,
      preserveOverrides: { type: 'boolean', description: 'keep formatting set on the object itself' },
    },
    ['objectId', 'styleId'],
  ),
  example: {
    input: { objectId: 'next-button', styleId: 'obj-style-button' },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(session, applyObjectStyle(session.doc, input as never));
  },
};

export const setDefaultFormattingTool: ToolDefinition = {
  name: 'set_default_formatting',
  title: 'Set default formatting',
  kind: 'write',
  description:
    'Sets or clears the formatting new shapes, buttons and texts get when they are created. Example: {"button": {"fill": {"type": "solid", "color": "#1976D2"}}}',
  inputSchema: objectSchema(
    {
      shape: nullable('object', 'formatting of new shapes'),
      button: nullable('object', 'formatting of new buttons'),
      text: nullable('object', 'formatting of new text boxes'),
      clear: { type: 'boolean', enum: [true], description: 'remove all default formatting' },
    },
    [],
    [['shape', 'button', 'text', 'clear']],
  ),
  example: {
    input: { button: { fill: { type: 'solid', color: '#1976D2' } } },
    output: { ok: true, summary: 'Set default button formatting' },
  },
  execute(session, input) {
    if (input.clear === true) return planAnswer(session, setDefaultFormatting(session.doc, null));
    const patch: Record<string, unknown> = {};
    for (const k of ['shape', 'button', 'text']) if (k in input) patch[k] = input[k];
    return planAnswer(session, setDefaultFormatting(session.doc, patch));
  },
};

export const applyCourseLookTool: ToolDefinition = {
  name: 'apply_course_look',
  title: 'Apply the course look',
  kind: 'write',
  description:
    'Restyles plain objects made before the theme styles on the given slides or the whole course; preview only reports them. Example: {"allSlides": true, "preview": true}',
  inputSchema: objectSchema({
    slideIds: {
      type: 'array',
      minItems: 1,
      maxItems: 10_000,
      items: { type: 'string', minLength: 1 },
      description: 'slides to restyle',
    },
    allSlides: { type: 'boolean', description: 'restyle every slide' },
    preview: { type: 'boolean', description: 'report without changing' },
  }),
  example: { input: { allSlides: true, preview: true }, output: { ok: true, data: { preview: true } } },
  execute(session, input) {
    // The whole course unless the call names slides.
    const scope = input.slideIds === undefined && input.allSlides === undefined ? { ...input, allSlides: true } : input;
    const { ops, label, changed, warnings, ...data } = applyCourseLook(session.doc, scope);
    const plan = { label: countWords(label), ops: input.preview === true ? [] : ops, changed, warnings };
    const { restyled, skipped, slidesSkipped, slideCount } = data;
    return planAnswer(session, plan, {
      preview: input.preview === true,
      restyledCount: restyled.length,
      slideCount,
      restyled,
      skipped: skipped.slice(0, 300),
      moreSkipped: Math.max(0, skipped.length - 300),
      slidesSkipped,
    });
  },
};

export const setObjectAnimationTool: ToolDefinition = {
  name: 'set_object_animation',
  title: 'Set object animation',
  kind: 'write',
  description:
    'Adds, changes or removes (effect null) the entrance or exit animation of an object. Example: {"objectId": "title-1", "kind": "entrance", "effect": "fade"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      kind: { type: 'string', enum: ['entrance', 'exit'], description: 'entrance or exit' },
      effect: nullable('string', 'the effect, or null to remove', { minLength: 1 }),
      direction: nullable('string', 'the direction', { minLength: 1 }),
      durationSeconds: seconds('duration in seconds'),
      delaySeconds: seconds('delay in seconds'),
      easing,
      ...where,
    },
    ['objectId', 'kind'],
    [['effect', 'direction', 'durationSeconds', 'delaySeconds', 'easing']],
  ),
  example: {
    input: { objectId: 'title-1', kind: 'entrance', effect: 'fade' },
    output: { ok: true, changed: ['title-1'] },
  },
  execute(session, input) {
    return planAnswer(session, setObjectAnimation(session.doc, input as { objectId: string; kind: unknown }));
  },
};

export const setObjectEmphasisTool: ToolDefinition = {
  name: 'set_object_emphasis',
  title: 'Set object emphasis',
  kind: 'write',
  description:
    'Adds (without emphasisId), edits or removes (effect null) an emphasis; it plays from a trigger, or at timeline start with playOnTimelineStart. Example: {"objectId": "next-button", "effect": "pulse", "playOnTimelineStart": true}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      effect: nullable('string', 'pulse, bounce or spin, or null to remove', {
        enum: ['pulse', 'bounce', 'spin', null],
      }),
      durationSeconds: seconds('duration in seconds'),
      intensity: { type: 'string', enum: ['low', 'medium', 'high'], description: 'how strong' },
      easing,
      emphasisId: id('the emphasis to edit'),
      playOnTimelineStart: { type: 'boolean', description: 'play when the timeline starts' },
      ...where,
    },
    ['objectId'],
    [['effect', 'durationSeconds', 'intensity', 'easing']],
  ),
  example: {
    input: { objectId: 'next-button', effect: 'pulse', playOnTimelineStart: true },
    output: { ok: true, data: { emphasisId: 'new-emphasis-1' } },
  },
  execute(session, input) {
    const plan = setObjectEmphasis(session.doc, input as { objectId: string }, session.log);
    return planAnswer(session, plan, plan.emphasisId !== undefined ? { emphasisId: plan.emphasisId } : undefined);
  },
};

export const setObjectMotionPathTool: ToolDefinition = {
  name: 'set_object_motion_path',
  title: 'Set motion path',
  kind: 'write',
  description:
    'Adds (a preset or points), edits or removes a motion path of an object; it plays from a trigger, or at timeline start with playOnTimelineStart. Example: {"objectId": "map-1", "preset": "line-right"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      preset: {
        type: 'string',
        enum: ['line-left', 'line-right', 'line-up', 'line-down', 'arc'],
        description: 'a preset path',
      },
      points: {
        type: 'array',
        items: { type: 'object', description: 'a point {x, y}' },
        description: 'explicit points',
      },
      name: { type: 'string', minLength: 1, description: 'the path name' },
      durationSeconds: seconds('duration in seconds'),
      easing,
      remove: { type: 'boolean', enum: [true], description: 'remove the path' },
      motionPathId: id('the path to edit'),
      distance: { type: 'number', description: 'how far a preset moves, in pixels' },
      playOnTimelineStart: { type: 'boolean', description: 'play when the timeline starts' },
      ...where,
    },
    ['objectId'],
    [['preset', 'points', 'name', 'durationSeconds', 'easing', 'remove']],
  ),
  example: {
    input: { objectId: 'map-1', preset: 'line-right' },
    output: { ok: true, data: { motionPathId: 'new-motion-path-1' } },
  },
  execute(session, input) {
    const plan = setObjectMotionPath(session.doc, input as { objectId: string }, session.log);
    return planAnswer(session, plan, plan.motionPathId !== undefined ? { motionPathId: plan.motionPathId } : undefined);
  },
};

export const copyObjectAnimationsTool: ToolDefinition = {
  name: 'copy_object_animations',
  title: 'Copy animations',
  kind: 'write',
  description:
    'Replaces each target\'s entrance, exit, emphasis and motion paths by copies of the source\'s. Example: {"source": {"objectId": "title-1"}, "targets": [{"objectId": "next-button"}]}',
  inputSchema: objectSchema(
    {
      source: objectRef,
      targets: { type: 'array', minItems: 1, maxItems: 1000, items: objectRef, description: 'the objects to copy to' },
    },
    ['source', 'targets'],
  ),
  example: {
    setup: { tool: 'set_object_animation', input: { objectId: 'title-1', kind: 'entrance', effect: 'fade' } },
    input: { source: { objectId: 'title-1' }, targets: [{ objectId: 'next-button' }] },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(session, copyObjectAnimations(session.doc, input as never, session.log));
  },
};

export const LOOK_TOOLS: readonly ToolDefinition[] = [
  setObjectStyleTool,
  applyObjectStyleTool,
  setDefaultFormattingTool,
  applyCourseLookTool,
  setObjectAnimationTool,
  setObjectEmphasisTool,
  setObjectMotionPathTool,
  copyObjectAnimationsTool,
];
