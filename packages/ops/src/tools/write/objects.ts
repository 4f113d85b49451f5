// The object, geometry and placement tools: shapes, buttons and slide content, and moving, sizing, ordering,
// copying and deleting objects.
import { duplicateObject, pasteObjects } from '../../builders/copy';
import { addButton, addShape, insertSlideContent, SHAPE_KINDS, SLIDE_CONTENT_KINDS } from '../../builders/creation';
import {
  alignObjects,
  deleteObject,
  distributeObjects,
  moveObject,
  reorderObject,
  setObjectGeometry,
} from '../../builders/geometry';
import type { FieldSchema } from '../schema';
import type { ToolDefinition } from '../registry';
import { editSession, id, objectSchema, planAnswer, text } from './common';

const xy = (description: string): FieldSchema => ({ type: 'number', description });
export const offsetField: FieldSchema = {
  type: 'object',
  properties: { x: { type: 'number' }, y: { type: 'number' } },
  additionalProperties: false,
  description: 'offset {x, y} in slide pixels',
};
export const boundsField: FieldSchema = {
  type: 'object',
  properties: { x: { type: 'number' }, y: { type: 'number' }, width: { type: 'number' }, height: { type: 'number' } },
  required: ['x', 'y', 'width', 'height'],
  additionalProperties: false,
  description: 'exact bounds {x, y, width, height} in slide pixels',
};
export const placementField: FieldSchema = {
  type: 'string',
  minLength: 1,
  maxLength: 1024,
  description: 'center, full-bleed, beside-text (beside-text:left, beside-text:right) or below-text',
};
export const sideField: FieldSchema = { type: 'string', enum: ['left', 'right'], description: 'side for beside-text' };
const idList = (min: number): FieldSchema => ({
  type: 'array',
  minItems: min,
  maxItems: 1000,
  items: { type: 'string', minLength: 1 },
  description: 'object ids',
});

/** "beside-text" with a side is the sided placement name. */
export function placementOf(input: Record<string, unknown>): unknown {
  if (input.placement === 'beside-text' && (input.side === 'left' || input.side === 'right'))
    return `beside-text:${input.side}`;
  return input.placement;
}

export const moveObjectTool: ToolDefinition = {
  name: 'move_object',
  title: 'Move object',
  kind: 'write',
  description:
    'Moves an object to a new x and/or y; a group’s children move with it. Example: {"objectId": "next-button", "x": 1000, "y": 620}',
  inputSchema: objectSchema(
    { objectId: id('the object'), x: xy('new left edge'), y: xy('new top edge') },
    ['objectId'],
    [['x', 'y']],
  ),
  example: {
    input: { objectId: 'next-button', x: 1000, y: 620 },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['next-button'], summary: 'Move object next-button' },
  },
  execute(session, input) {
    return moveObject(editSession(session), input as { objectId: string; x?: number; y?: number });
  },
};

export const alignObjectsTool: ToolDefinition = {
  name: 'align_objects',
  title: 'Align objects',
  kind: 'write',
  description:
    'Aligns objects of one fixed slide and layer to the union of their bounds, or a single object to the canvas. Example: {"objectIds": ["title-1", "next-button"], "mode": "left"}',
  inputSchema: objectSchema(
    {
      objectIds: idList(1),
      mode: { type: 'string', enum: ['left', 'center', 'right', 'top', 'middle', 'bottom'], description: 'edge' },
      slideId: id('the slide'),
      layerId: id('the layer'),
    },
    ['objectIds', 'mode'],
  ),
  example: {
    input: { objectIds: ['title-1', 'next-button'], mode: 'left' },
    output: { ok: true, summary: 'Align 2 objects left' },
  },
  execute(session, input) {
    return planAnswer(session, alignObjects(session.doc, input as never));
  },
};

export const distributeObjectsTool: ToolDefinition = {
  name: 'distribute_objects',
  title: 'Distribute objects',
  kind: 'write',
  description:
    'Spaces three or more objects evenly along an axis; the first and last stay. Example: {"objectIds": ["title-1", "new-object-1", "next-button"], "axis": "vertical"}',
  inputSchema: objectSchema(
    {
      objectIds: idList(3),
      axis: { type: 'string', enum: ['horizontal', 'vertical'], description: 'axis' },
      slideId: id('the slide'),
      layerId: id('the layer'),
    },
    ['objectIds', 'axis'],
  ),
  example: {
    setup: { tool: 'add_shape', input: { slideId: 'slide-1', kind: 'rectangle' } },
    input: { objectIds: ['title-1', 'new-object-1', 'next-button'], axis: 'vertical' },
    output: { ok: true, batch: { id: 'batch-1' }, summary: 'Distribute 3 objects vertically' },
  },
  execute(session, input) {
    return planAnswer(session, distributeObjects(session.doc, input as never));
  },
};

export const reorderObjectTool: ToolDefinition = {
  name: 'reorder_object',
  title: 'Reorder object',
  kind: 'write',
  description:
    'Moves an object within its slide or layer list (z-order; index 0 is the bottom). Example: {"objectId": "title-1", "toIndex": 1}',
  inputSchema: objectSchema(
    { objectId: id('the object'), toIndex: { type: 'integer', minimum: 0, description: 'new index' } },
    ['objectId', 'toIndex'],
  ),
  example: {
    input: { objectId: 'title-1', toIndex: 1 },
    output: { ok: true, summary: 'Reorder object title-1' },
  },
  execute(session, input) {
    return reorderObject(editSession(session), input as { objectId: string; toIndex: number });
  },
};

export const deleteObjectTool: ToolDefinition = {
  name: 'delete_object',
  title: 'Delete object',
  kind: 'write',
  description:
    'Deletes an object and drops it from layers’ hidden-object lists; refused while interactions still point at it. Example: {"objectId": "map-1"}',
  inputSchema: objectSchema({ objectId: id('the object') }, ['objectId']),
  example: { input: { objectId: 'map-1' }, output: { ok: true, summary: 'Delete object map-1' } },
  execute(session, input) {
    return deleteObject(editSession(session), { objectId: String(input.objectId) });
  },
};

export const duplicateObjectTool: ToolDefinition = {
  name: 'duplicate_object',
  title: 'Duplicate object',
  kind: 'write',
  description:
    'Copies an object or content block right after the original with new ids and internal references remapped, optionally offset. Example: {"objectId": "next-button", "offset": {"x": 0, "y": -60}}',
  inputSchema: objectSchema(
    { objectId: id('the object'), slideId: id('the slide'), layerId: id('the layer'), offset: offsetField },
    ['objectId'],
  ),
  example: {
    input: { objectId: 'next-button', offset: { x: 0, y: -60 } },
    output: { ok: true, summary: 'Duplicate object next-button', data: { objectId: 'new-object-1' } },
  },
  execute(session, input) {
    const edit = duplicateObject(editSession(session), input as { objectId: unknown });
    return { ...edit, data: { objectId: edit.newId } };
  },
};

export const pasteObjectsTool: ToolDefinition = {
  name: 'paste_objects',
  title: 'Paste objects',
  kind: 'write',
  description:
    'Copies objects or blocks of one slide onto another slide or layer, appended, with references remapped across the copied set. Example: {"source": {"slideId": "slide-1", "objectIds": ["next-button"]}, "target": {"slideId": "slide-2"}}',
  inputSchema: objectSchema(
    {
      source: {
        type: 'object',
        properties: { slideId: id('source slide'), objectIds: idList(1) },
        required: ['slideId', 'objectIds'],
        additionalProperties: false,
        description: 'the slide and objects to copy',
      },
      target: {
        type: 'object',
        properties: { slideId: id('target slide'), layerId: id('target layer') },
        required: ['slideId'],
        additionalProperties: false,
        description: 'the slide or layer to paste onto',
      },
      offset: offsetField,
    },
    ['source', 'target'],
  ),
  example: {
    input: { source: { slideId: 'slide-1', objectIds: ['next-button'] }, target: { slideId: 'slide-2' } },
    output: { ok: true, summary: 'Paste 1 object onto slide-2' },
  },
  execute(session, input) {
    return pasteObjects(editSession(session), { source: input.source, target: input.target, offset: input.offset });
  },
};

export const setObjectGeometryTool: ToolDefinition = {
  name: 'set_object_geometry',
  title: 'Set object geometry',
  kind: 'write',
  description:
    'Changes only the stated axes of an object’s base bounds. Example: {"objectId": "map-1", "width": 640, "height": 320}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      slideId: id('the slide'),
      layerId: id('the layer'),
      x: xy('left edge'),
      y: xy('top edge'),
      width: xy('width'),
      height: xy('height'),
    },
    ['objectId'],
    [['x', 'y', 'width', 'height']],
  ),
  example: {
    input: { objectId: 'map-1', width: 640, height: 320 },
    output: { ok: true, changed: ['map-1'], summary: 'Edit object geometry (map-1)' },
  },
  execute(session, input) {
    return planAnswer(session, setObjectGeometry(session.doc, input as never));
  },
};

const styleFields = {
  name: text('the object name'),
  style: { type: 'string', minLength: 1, maxLength: 256, description: 'a quick style id or name' } as FieldSchema,
  textStyle: { type: 'string', minLength: 1, maxLength: 256, description: 'a text style id' } as FieldSchema,
};

export const addShapeTool: ToolDefinition = {
  name: 'add_shape',
  title: 'Add shape',
  kind: 'write',
  description:
    'Adds a shape placed by name (default center) with the default or named quick style, optionally holding text. Example: {"slideId": "slide-1", "kind": "roundedRectangle", "text": "Stay calm", "placement": "below-text"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      kind: { type: 'string', enum: [...SHAPE_KINDS], description: 'the shape kind' },
      layerId: id('a layer of the slide'),
      placement: placementField,
      side: sideField,
      bounds: boundsField,
      text: text('text inside the shape; %Name% or {{id}} insert variables'),
      altText: text('alternative text'),
      decorative: { type: 'boolean', description: 'hidden from screen readers' },
      ...styleFields,
    },
    ['slideId', 'kind'],
  ),
  example: {
    input: { slideId: 'slide-1', kind: 'roundedRectangle', text: 'Stay calm', placement: 'below-text' },
    output: { ok: true, summary: 'Add roundedRectangle shape on slide-1', data: { objectId: 'new-object-1' } },
  },
  execute(session, input) {
    const args: Record<string, unknown> = { ...input, placement: placementOf(input) };
    if (args.placement === undefined && args.bounds === undefined) args.placement = 'center';
    delete args.side;
    const edit = addShape(editSession(session), args as { slideId: unknown });
    return { ...edit, data: { objectId: edit.objectId } };
  },
};

export const addButtonTool: ToolDefinition = {
  name: 'add_button',
  title: 'Add button',
  kind: 'write',
  description:
    'Adds a button with its label centred, in the Theme Button quick style or the named one, placed by name (default center). Example: {"slideId": "slide-2", "label": "Continue", "placement": "below-text"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      label: text('the button label (its accessible name)'),
      layerId: id('a layer of the slide'),
      placement: placementField,
      side: sideField,
      bounds: boundsField,
      ...styleFields,
    },
    ['slideId', 'label'],
  ),
  example: {
    input: { slideId: 'slide-2', label: 'Continue', placement: 'below-text' },
    output: { ok: true, summary: 'Add button on slide-2', data: { objectId: 'new-object-1' } },
  },
  execute(session, input) {
    const args: Record<string, unknown> = { ...input, placement: placementOf(input) };
    if (args.placement === undefined && args.bounds === undefined) args.placement = 'center';
    delete args.side;
    const edit = addButton(editSession(session), args as { slideId: unknown; label: unknown });
    return { ...edit, data: { objectId: edit.objectId } };
  },
};

export const insertSlideContentTool: ToolDefinition = {
  name: 'insert_slide_content',
  title: 'Insert slide content',
  kind: 'write',
  description:
    'Inserts a symbol, caption, hyperlink, live slide number, inert web object or table of literal cells on a fixed slide, in a named area. Example: {"slideId": "slide-3", "kind": "table", "placement": "below-text", "cells": [["Exit", "Floor"], ["North", "1"]], "headerRow": true}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      kind: { type: 'string', enum: [...SLIDE_CONTENT_KINDS], description: 'what to insert' },
      placement: placementField,
      layerId: id('a layer of the slide'),
      name: { type: 'string', minLength: 1, maxLength: 200, description: 'the object name' },
      text: text('the text or accessible name'),
      url: { type: 'string', maxLength: 8192, description: 'an HTTP or HTTPS address' },
      linkSlideId: id('the slide a hyperlink goes to'),
      openInNewWindow: { type: 'boolean', description: 'open the link in a new window' },
      cells: {
        type: 'array',
        minItems: 1,
        maxItems: 50,
        items: { type: 'array', items: { type: 'string' } },
        description: 'table rows of cell texts',
      },
      headerRow: { type: 'boolean', description: 'the first row is a header' },
      caption: text('table caption'),
    },
    ['slideId', 'kind', 'placement'],
  ),
  example: {
    input: {
      slideId: 'slide-3',
      kind: 'table',
      placement: 'below-text',
      cells: [
        ['Exit', 'Floor'],
        ['North', '1'],
      ],
      headerRow: true,
    },
    output: { ok: true, summary: 'Insert table on slide-3', data: { objectId: 'new-object-1' } },
  },
  execute(session, input) {
    const edit = insertSlideContent(editSession(session), { ...input, slideId: input.slideId, kind: input.kind });
    return { ...edit, data: { objectId: edit.objectId } };
  },
};

export const OBJECT_TOOLS: ToolDefinition[] = [
  insertSlideContentTool,
  moveObjectTool,
  alignObjectsTool,
  distributeObjectsTool,
  reorderObjectTool,
  deleteObjectTool,
  duplicateObjectTool,
  pasteObjectsTool,
  addShapeTool,
  addButtonTool,
  setObjectGeometryTool,
];
