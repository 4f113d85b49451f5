// The object state and script-name tools.
import {
  addObjectState,
  BUILT_IN_STATES,
  deleteObjectState,
  objectState,
  renameObjectState,
  setObjectInitialState,
  setObjectScriptName,
  setObjectStateAppearance,
} from '../../builders/states';
import { reconcileText, unknownTokenWarning, variablesOf } from '../../builders/text-model';
import type { JsonObject } from '../../json';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { id, objectSchema, planAnswer } from './common';

const where = { slideId: id('the slide'), layerId: id('the layer') };
const stateName: FieldSchema = { type: 'string', minLength: 1, maxLength: 80, description: 'the state name' };
const hover = { tool: 'add_object_state', input: { objectId: 'next-button', builtIn: 'hover' } };
const place = (input: Record<string, unknown>) => ({
  objectId: input.objectId as string,
  ...(input.slideId !== undefined ? { slideId: input.slideId as string } : {}),
  ...(input.layerId !== undefined ? { layerId: input.layerId as string } : {}),
});

export const setObjectInitialStateTool: ToolDefinition = {
  name: 'set_object_initial_state',
  title: 'Set initial state',
  kind: 'write',
  description: 'Sets the state an object starts in. Example: {"objectId": "next-button", "stateName": "Hover"}',
  inputSchema: objectSchema({ objectId: id('the object'), stateName, ...where }, ['objectId', 'stateName']),
  example: {
    setup: hover,
    input: { objectId: 'next-button', stateName: 'Hover' },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(
      session,
      setObjectInitialState(session.doc, { ...place(input), stateName: input.stateName as string }),
    );
  },
};

export const addObjectStateTool: ToolDefinition = {
  name: 'add_object_state',
  title: 'Add object state',
  kind: 'write',
  description:
    'Adds a built-in state the player switches by itself (hover, down, selected, visited, focus, disabled, hidden and the drag states) or a named custom state set by triggers; it starts looking like Normal. Example: {"objectId": "next-button", "builtIn": "hover"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      builtIn: { type: 'string', enum: Object.keys(BUILT_IN_STATES), description: 'a built-in state' },
      name: { ...stateName, description: 'the name of a custom state' },
      ...where,
    },
    ['objectId'],
    [['builtIn', 'name']],
  ),
  example: { input: { objectId: 'next-button', builtIn: 'hover' }, output: { ok: true, changed: ['next-button'] } },
  execute(session, input) {
    return planAnswer(
      session,
      addObjectState(session.doc, { ...place(input), builtIn: input.builtIn, name: input.name }),
    );
  },
};

export const setObjectStateAppearanceTool: ToolDefinition = {
  name: 'set_object_state_appearance',
  title: 'Set state appearance',
  kind: 'write',
  description:
    'Sets how an object looks in one of its states: fill, stroke, shadow, glow, opacity, image or text (null returns a field to the object\'s own value). Example: {"objectId": "next-button", "stateName": "Hover", "opacity": 0.8}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      stateName,
      fill: { type: ['string', 'object', 'null'], description: 'a colour or a fill' },
      stroke: { type: ['object', 'null'], description: 'the outline' },
      shadow: { type: ['object', 'null'], description: 'the shadow' },
      glow: { type: ['object', 'null'], description: 'the glow' },
      opacity: { type: ['number', 'null'], minimum: 0, maximum: 1, description: 'opacity from 0 to 1' },
      image: { type: ['string', 'null'], description: 'an image asset id' },
      text: { type: ['string', 'null'], maxLength: 20_000, description: 'the text shown in this state' },
      ...where,
    },
    ['objectId', 'stateName'],
    [['fill', 'stroke', 'shadow', 'glow', 'opacity', 'image', 'text']],
  ),
  example: {
    setup: hover,
    input: { objectId: 'next-button', stateName: 'Hover', opacity: 0.8 },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    const appearance: Record<string, unknown> = {};
    for (const k of ['fill', 'stroke', 'shadow', 'glow', 'opacity', 'image', 'text'])
      if (k in input) appearance[k] = input[k];
    // The tool takes an asset id and plain text; the state keeps {assetId} and rich text.
    if (typeof appearance.image === 'string') appearance.image = { assetId: appearance.image };
    const warnings: string[] = [];
    if (typeof appearance.text === 'string') {
      const variables = variablesOf(session.doc);
      const unknown: string[] = [];
      const old = objectState(session.doc, { ...place(input), stateName: input.stateName as string });
      appearance.text = reconcileText(old.text, appearance.text, variables, unknown).text as unknown as JsonObject;
      for (const token of new Set(unknown)) warnings.push(unknownTokenWarning(token, variables));
    }
    const plan = setObjectStateAppearance(session.doc, {
      ...place(input),
      stateName: input.stateName as string,
      appearance,
    });
    return planAnswer(session, { ...plan, warnings: [...(plan.warnings ?? []), ...warnings] });
  },
};

export const renameObjectStateTool: ToolDefinition = {
  name: 'rename_object_state',
  title: 'Rename object state',
  kind: 'write',
  description:
    'Renames a custom state and every trigger that sets, watches or tests it, and the initial state. Example: {"objectId": "next-button", "stateName": "Lit", "newName": "Glowing"}',
  inputSchema: objectSchema({ objectId: id('the object'), stateName, newName: stateName, ...where }, [
    'objectId',
    'stateName',
    'newName',
  ]),
  example: {
    setup: { tool: 'add_object_state', input: { objectId: 'next-button', name: 'Lit' } },
    input: { objectId: 'next-button', stateName: 'Lit', newName: 'Glowing' },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(
      session,
      renameObjectState(session.doc, {
        ...place(input),
        stateName: input.stateName as string,
        newName: input.newName as string,
      }),
    );
  },
};

export const deleteObjectStateTool: ToolDefinition = {
  name: 'delete_object_state',
  title: 'Delete object state',
  kind: 'write',
  description:
    'Deletes a state of an object; refused while a trigger sets, watches or tests it. Example: {"objectId": "next-button", "stateName": "Hover"}',
  inputSchema: objectSchema({ objectId: id('the object'), stateName, ...where }, ['objectId', 'stateName']),
  example: {
    setup: hover,
    input: { objectId: 'next-button', stateName: 'Hover' },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(
      session,
      deleteObjectState(session.doc, { ...place(input), stateName: input.stateName as string }),
    );
  },
};

export const setObjectScriptNameTool: ToolDefinition = {
  name: 'set_object_script_name',
  title: 'Set script name',
  kind: 'write',
  description:
    'Sets or clears (null) the name course scripts use to reach an object: letters, digits and underscores, starting with a letter, unique on the slide. Example: {"objectId": "next-button", "scriptName": "NextButton"}',
  inputSchema: objectSchema(
    {
      objectId: id('the object'),
      // Longer names reach the builder, which refuses them with a suggestion.
      scriptName: { type: ['string', 'null'], maxLength: 4096, description: 'the script name, or null to clear' },
      ...where,
    },
    ['objectId', 'scriptName'],
  ),
  example: {
    input: { objectId: 'next-button', scriptName: 'NextButton' },
    output: { ok: true, changed: ['next-button'] },
  },
  execute(session, input) {
    return planAnswer(session, setObjectScriptName(session.doc, { ...place(input), scriptName: input.scriptName }));
  },
};

export const STATE_TOOLS: readonly ToolDefinition[] = [
  setObjectInitialStateTool,
  addObjectStateTool,
  setObjectStateAppearanceTool,
  renameObjectStateTool,
  deleteObjectStateTool,
  setObjectScriptNameTool,
];
