// The trigger tools: add, edit, delete and reorder triggers, check their order and apply a verified fix.
import { addTrigger, deleteTrigger, editTrigger, reorderTrigger } from '../../builders/triggers';
import { UnknownEntityError } from '../../errors';
import { isObject } from '../../json';
import { applyTriggerFix, checkTriggerOrder } from '../../triggers/fixes';
import type { TriggerFinding } from '../../triggers/findings';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, text } from './common';

const where = {
  slideId: id('the slide to look in'),
  layerId: id('the layer to look in'),
};
const eventField: FieldSchema = {
  type: 'object',
  description: 'an Event object such as {"type":"click","objectId":"..."}',
};
const actionsField: FieldSchema = {
  type: 'array',
  minItems: 1,
  maxItems: 200,
  items: { type: 'object', description: 'an Action object' },
  description: 'the actions, run top to bottom',
};

const exampleSlide = { slideId: 'slide-1' };

export const addTriggerTool: ToolDefinition = {
  name: 'add_trigger',
  title: 'Add trigger',
  kind: 'write',
  description:
    'Appends a trigger (an event, optional conditions and actions) to a slide or one of its layers; conditions are stored as one "if" action around the actions. Example: {"slideId": "slide-1", "event": {"type": "timelineEnd"}, "actions": [{"type": "showLayer", "layerId": "layer-help"}]}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      layerId: id('the layer, when the trigger belongs to one'),
      name: { type: 'string', description: 'a name for the trigger' },
      enabled: { type: 'boolean', description: 'false keeps the trigger but stops it running' },
      event: { ...eventField },
      conditions: { type: ['object', 'array'], description: 'one Condition or a list of them (all must hold)' },
      actions: actionsField,
    },
    ['slideId', 'event', 'actions'],
  ),
  example: {
    input: {
      slideId: 'slide-1',
      event: { type: 'timelineEnd' },
      actions: [{ type: 'showLayer', layerId: 'layer-help' }],
    },
    output: {
      ok: true,
      summary: 'Add trigger new-trigger-1 on slide slide-1',
      changed: ['new-trigger-1', 'slide-1'],
      data: { triggerId: 'new-trigger-1' },
    },
  },
  execute(session, input) {
    const edit = addTrigger(editSession(session), input);
    return { ...edit, data: { triggerId: edit.triggerId } };
  },
};

export const editTriggerTool: ToolDefinition = {
  name: 'edit_trigger',
  title: 'Edit trigger',
  kind: 'write',
  description:
    'Replaces the stated parts of a trigger: event, conditions (null clears), actions, name or enabled (null clears). New actions keep the current condition unless conditions is given. Example: {"triggerId": "trigger-1", "name": "Go on"}',
  inputSchema: objectSchema(
    {
      triggerId: id('the trigger'),
      ...where,
      name: { type: ['string', 'null'], description: 'a name, or null to clear' },
      enabled: { type: ['boolean', 'null'], description: 'true, false or null to clear' },
      event: { ...eventField },
      conditions: {
        type: ['object', 'array', 'null'],
        description: 'one Condition or a list, or null to clear',
      },
      actions: actionsField,
    },
    ['triggerId'],
    [['event', 'conditions', 'actions', 'name', 'enabled']],
  ),
  example: {
    input: { triggerId: 'trigger-1', name: 'Go on' },
    output: { ok: true, summary: 'Edit trigger trigger-1', changed: ['trigger-1', 'slide-1'] },
  },
  execute(session, input) {
    return editTrigger(editSession(session), input as never);
  },
};

export const deleteTriggerTool: ToolDefinition = {
  name: 'delete_trigger',
  title: 'Delete trigger',
  kind: 'write',
  description: 'Removes a trigger and any import-loss notes attached to it. Example: {"triggerId": "trigger-1"}',
  inputSchema: objectSchema({ triggerId: id('the trigger'), ...where }, ['triggerId']),
  example: {
    input: { triggerId: 'trigger-1' },
    output: { ok: true, summary: 'Delete trigger trigger-1', changed: ['trigger-1', 'slide-1'] },
  },
  execute(session, input) {
    return deleteTrigger(editSession(session), input as never);
  },
};

export const reorderTriggerTool: ToolDefinition = {
  name: 'reorder_trigger',
  title: 'Reorder trigger',
  kind: 'write',
  description:
    'Moves a trigger within its list; triggers on the same event run from the top down, and toIndex 0 runs first. Example: {"triggerId": "new-trigger-1", "toIndex": 0}',
  inputSchema: objectSchema(
    {
      triggerId: id('the trigger'),
      ...where,
      toIndex: { type: 'integer', minimum: 0, description: 'the new place, 0 first' },
    },
    ['triggerId', 'toIndex'],
  ),
  example: {
    setup: {
      tool: 'add_trigger',
      input: { slideId: 'slide-1', event: { type: 'timelineEnd' }, actions: [{ type: 'nextSlide' }] },
    },
    input: { triggerId: 'new-trigger-1', toIndex: 0 },
    output: { ok: true, summary: 'Reorder trigger new-trigger-1', changed: ['new-trigger-1', 'slide-1'] },
  },
  execute(session, input) {
    return reorderTrigger(editSession(session), input as never);
  },
};

function checkSummary(findings: readonly TriggerFinding[], slideId: string | undefined): string {
  if (findings.length === 0) return `No trigger findings${slideId !== undefined ? ` on slide ${slideId}` : ''}.`;
  const slides = new Set(findings.map((f) => f.slideId)).size;
  const count = (c: string) => findings.filter((f) => f.certainty === c).length;
  return `${findings.length} trigger finding(s) on ${slides} slide(s): ${count('mistake')} mistake(s), ${count('checkThis')} to check, ${count('tidy')} tidy.`;
}

export const checkTriggersTool: ToolDefinition = {
  name: 'check_triggers',
  title: 'Check trigger order',
  kind: 'read',
  description:
    'Plays each event\'s triggers as the player would and reports order mistakes (triggers that undo each other, chains, dead conditions, jumps that stop later triggers, variable-change surprises, loops, copies) with a trace and only the fixes that were tried and verified. Example: {"slideId": "slide-1"}',
  inputSchema: objectSchema({ slideId: id('only this slide') }),
  example: {
    input: exampleSlide,
    output: { ok: true, data: { findings: [] }, summary: 'No trigger findings on slide slide-1.' },
  },
  execute(session, input) {
    const slideId = input.slideId as string | undefined;
    const slides = Array.isArray(session.doc.slides) ? session.doc.slides : [];
    if (slideId !== undefined && !slides.some((s) => isObject(s) && s.id === slideId))
      throw new UnknownEntityError({ type: 'slide', id: slideId });
    const findings = checkTriggerOrder(session.doc, slideId !== undefined ? { slideId } : {});
    return { data: { findings }, summary: checkSummary(findings, slideId) };
  },
};

export const fixTriggerFindingTool: ToolDefinition = {
  name: 'fix_trigger_finding',
  title: 'Fix a trigger finding',
  kind: 'write',
  description:
    'Checks the triggers again and applies one verified fix of a finding from check_triggers as one change. Example: {"findingId": "jumpStopsRest:slide-1:click;objectId=next-button:new-trigger-1,trigger-1", "fixId": "moveJumpToEnd"}',
  inputSchema: objectSchema(
    { findingId: text('a findingId from check_triggers'), fixId: text("one of the finding's fixIds") },
    ['findingId', 'fixId'],
  ),
  example: {
    setup: {
      tool: 'add_trigger',
      input: {
        slideId: 'slide-1',
        event: { type: 'click', objectId: 'next-button' },
        actions: [{ type: 'setVariable', variableId: 'var-visitor', operator: 'assign', value: { literal: 'x' } }],
      },
    },
    input: {
      findingId: 'jumpStopsRest:slide-1:click;objectId=next-button:new-trigger-1,trigger-1',
      fixId: 'moveJumpToEnd',
    },
    output: {
      ok: true,
      changed: ['trigger-1', 'slide-1'],
      summary: 'Move the jump to the end when the learner clicks Next',
    },
  },
  execute(session, input) {
    return applyTriggerFix(editSession(session), input);
  },
};

export const TRIGGER_TOOLS: readonly ToolDefinition[] = [
  addTriggerTool,
  editTriggerTool,
  deleteTriggerTool,
  reorderTriggerTool,
  checkTriggersTool,
  fixTriggerFindingTool,
];
