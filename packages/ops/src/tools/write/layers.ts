// The layer, cue-point and object-timing tools.
import { setObjectTiming } from '../../builders/animations';
import {
  addCuePoint,
  addLayer,
  deleteCuePoint,
  deleteLayer,
  FEEDBACK_ROLES,
  LAYER_KINDS,
  renameCuePoint,
  setLayerFlag,
} from '../../builders/triggers';
import type { FieldSchema } from '../schema';
import type { ToolDefinition } from '../registry';
import { editSession, id, objectSchema, planAnswer, text } from './common';

const flag = (description: string): FieldSchema => ({ type: 'boolean', description });

export const addLayerTool: ToolDefinition = {
  name: 'add_layer',
  title: 'Add layer',
  kind: 'write',
  description:
    'Appends a layer (or a feedback layer or panel) to a slide with only the stated behaviour flags. Example: {"slideId": "slide-2", "name": "Hint", "hideOnTimelineEnd": true}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      name: text('the layer name'),
      kind: { type: 'string', enum: [...LAYER_KINDS], description: 'layer, feedback or panel' },
      feedbackRole: { type: 'string', enum: [...FEEDBACK_ROLES], description: 'role of a feedback layer' },
      initiallyVisible: flag('shown when the slide starts'),
      hideBaseLayer: flag('hide the base layer while shown'),
      hideOtherLayers: flag('hide other layers while shown'),
      pauseBaseTimeline: flag('pause the base timeline while shown'),
      modal: flag('block the rest of the slide'),
      preventBaseClicks: flag('ignore clicks on the base layer'),
      hideOnTimelineEnd: flag('hide when its timeline ends'),
      durationSeconds: { type: 'number', minimum: 0, maximum: 1_000_000, description: 'layer timeline length' },
    },
    ['slideId'],
  ),
  example: {
    input: { slideId: 'slide-2', name: 'Hint', hideOnTimelineEnd: true },
    output: {
      ok: true,
      summary: 'Add layer Hint (new-layer-1) on slide slide-2',
      data: { layerId: 'new-layer-1' },
    },
  },
  execute(session, input) {
    const edit = addLayer(editSession(session), { ...input, slideId: input.slideId });
    return { ...edit, data: { layerId: edit.layerId } };
  },
};

export const deleteLayerTool: ToolDefinition = {
  name: 'delete_layer',
  title: 'Delete layer',
  kind: 'write',
  description:
    'Removes a layer; refused while interactions, question feedback or results slides still point at it. Example: {"layerId": "layer-help"}',
  inputSchema: objectSchema({ layerId: id('the layer'), slideId: id('the slide') }, ['layerId']),
  example: { input: { layerId: 'layer-help' }, output: { ok: true, summary: 'Delete layer layer-help' } },
  execute(session, input) {
    return deleteLayer(editSession(session), { layerId: input.layerId, slideId: input.slideId });
  },
};

export const setLayerInitiallyVisibleTool: ToolDefinition = {
  name: 'set_layer_initially_visible',
  title: 'Set layer initially visible',
  kind: 'write',
  description:
    'Sets or clears (null) whether a layer shows when its slide starts. Example: {"layerId": "layer-help", "initiallyVisible": true}',
  inputSchema: objectSchema(
    {
      layerId: id('the layer'),
      initiallyVisible: { type: ['boolean', 'null'], description: 'true, false or null to clear' },
      slideId: id('the slide'),
    },
    ['layerId', 'initiallyVisible'],
  ),
  example: {
    input: { layerId: 'layer-help', initiallyVisible: true },
    output: { ok: true, changed: ['layer-help'] },
  },
  execute(session, input) {
    return planAnswer(
      session,
      setLayerFlag(session.doc, {
        layerId: input.layerId,
        slideId: input.slideId,
        flag: 'initiallyVisible',
        value: input.initiallyVisible,
      }),
    );
  },
};

export const addCuePointTool: ToolDefinition = {
  name: 'add_cue_point',
  title: 'Add cue point',
  kind: 'write',
  description:
    'Adds a named point on a slide’s timeline that interactions can wait for or seek to. Example: {"slideId": "slide-2", "timeSeconds": 4.5, "name": "Show exits"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      timeSeconds: { type: 'number', minimum: 0, description: 'seconds from the slide start' },
      name: text('the cue point name'),
    },
    ['slideId', 'timeSeconds'],
  ),
  example: {
    input: { slideId: 'slide-2', timeSeconds: 4.5, name: 'Show exits' },
    output: { ok: true, summary: 'Add cue point Show exits (new-cue-point-1) at 4.5s on slide slide-2' },
  },
  execute(session, input) {
    return addCuePoint(editSession(session), {
      slideId: input.slideId,
      timeSeconds: input.timeSeconds,
      name: input.name,
    });
  },
};

export const renameCuePointTool: ToolDefinition = {
  name: 'rename_cue_point',
  title: 'Rename cue point',
  kind: 'write',
  description: 'Sets or clears (null) a cue point’s name. Example: {"cuePointId": "new-cue-point-1", "name": "Exits"}',
  inputSchema: objectSchema(
    {
      cuePointId: id('the cue point'),
      name: { type: ['string', 'null'], description: 'the new name, or null to clear' },
      slideId: id('the slide'),
    },
    ['cuePointId', 'name'],
  ),
  example: {
    setup: { tool: 'add_cue_point', input: { slideId: 'slide-2', timeSeconds: 4.5, name: 'Show exits' } },
    input: { cuePointId: 'new-cue-point-1', name: 'Exits' },
    output: { ok: true, summary: 'Rename cue point new-cue-point-1 to Exits' },
  },
  execute(session, input) {
    return renameCuePoint(editSession(session), {
      cuePointId: input.cuePointId,
      slideId: input.slideId,
      name: input.name,
    });
  },
};

export const deleteCuePointTool: ToolDefinition = {
  name: 'delete_cue_point',
  title: 'Delete cue point',
  kind: 'write',
  description:
    'Removes a cue point; refused while trigger events or seek actions refer to it. Example: {"cuePointId": "new-cue-point-1"}',
  inputSchema: objectSchema({ cuePointId: id('the cue point'), slideId: id('the slide') }, ['cuePointId']),
  example: {
    setup: { tool: 'add_cue_point', input: { slideId: 'slide-2', timeSeconds: 4.5, name: 'Show exits' } },
    input: { cuePointId: 'new-cue-point-1' },
    output: { ok: true, summary: 'Delete cue point new-cue-point-1' },
  },
  execute(session, input) {
    return deleteCuePoint(editSession(session), { cuePointId: input.cuePointId, slideId: input.slideId });
  },
};

const clearable = (type: FieldSchema['type'], description: string, extra: FieldSchema = {}): FieldSchema => ({
  type: [type as 'number', 'null'],
  description,
  ...extra,
});

export const setObjectTimingTool: ToolDefinition = {
  name: 'set_object_timing',
  title: 'Set object timing',
  kind: 'write',
  description:
    'Edits when an object appears on the slide timeline and how long it stays (null clears each field); a duration and untilEnd exclude each other. Example: {"objectId": "map-1", "startSeconds": 2, "untilEnd": true}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      slideId: id('the slide'),
      layerId: id('the layer'),
      startSeconds: clearable('number', 'appearance time in seconds', { minimum: 0 }),
      durationSeconds: clearable('number', 'how long it shows', { minimum: 0 }),
      untilEnd: clearable('boolean', 'shown until the slide ends'),
      alwaysShow: clearable('boolean', 'shown regardless of the timeline'),
    },
    ['objectId'],
    [['startSeconds', 'durationSeconds', 'untilEnd', 'alwaysShow']],
  ),
  example: {
    input: { objectId: 'map-1', startSeconds: 2, untilEnd: true },
    output: { ok: true, changed: ['map-1'], summary: 'Edit object timing (map-1)' },
  },
  execute(session, input) {
    return planAnswer(session, setObjectTiming(session.doc, input as never));
  },
};

export const LAYER_TOOLS: ToolDefinition[] = [
  addLayerTool,
  deleteLayerTool,
  setLayerInitiallyVisibleTool,
  addCuePointTool,
  renameCuePointTool,
  deleteCuePointTool,
  setObjectTimingTool,
];
