// The variable and course-interface tools, with the CSV import of user variables.
import {
  addVariable,
  exposeActionGroup,
  importVariablesCsv,
  renameVariable,
  setInterfaceSettings,
  setVariableExposure,
  setVariableInitialValue,
} from '../../builders/variables';
import { unchangedResult, type ToolDefinition } from '../registry';
import { editSession, id, objectSchema, text } from './common';

const value = { type: ['string', 'number', 'boolean'] as const, description: 'a value of the variable’s type' };
const initial = { ...value, type: [...value.type] };

export const addVariableTool: ToolDefinition = {
  name: 'add_variable',
  title: 'Add variable',
  kind: 'write',
  description:
    'Adds a course variable: a user variable with an initial value of its type, or a read-only run-time variable (random with bounds, elapsed time with a scope, a question result). Names use letters, digits and underscores and start with a letter. Example: {"name": "Score", "type": "number", "initialValue": 0}',
  inputSchema: objectSchema(
    {
      name: text('the variable name, such as Score'),
      type: { type: 'string', enum: ['text', 'number', 'boolean'], description: 'the value type' },
      kind: { type: 'string', enum: ['user', 'random', 'elapsedTime', 'questionResult'], description: 'the kind' },
      initialValue: initial,
      defaultValue: initial,
      random: {
        type: 'object',
        properties: { min: { type: 'number' }, max: { type: 'number' } },
        required: ['min', 'max'],
        additionalProperties: false,
        description: 'bounds {min, max} of a random variable',
      },
      elapsedTimeScope: { type: 'string', enum: ['project', 'section', 'slide'], description: 'elapsed-time scope' },
      questionId: id('the question a questionResult variable reads'),
      questionProperty: { type: 'string', enum: ['points', 'correct'], description: 'what it reads' },
      description: text('what the variable is for'),
    },
    ['name', 'type'],
    [['initialValue', 'defaultValue', 'random', 'elapsedTimeScope', 'questionId']],
  ),
  example: {
    input: { name: 'Score', type: 'number', initialValue: 0 },
    output: { ok: true, batch: { id: 'batch-0' }, changed: ['new-variable-1'], summary: 'Add variable Score' },
  },
  execute(session, input) {
    const edit = addVariable(editSession(session), { ...input, name: input.name, type: input.type });
    return { ...edit, data: { variableId: edit.variableId } };
  },
};

export const renameVariableTool: ToolDefinition = {
  name: 'rename_variable',
  title: 'Rename variable',
  kind: 'write',
  description:
    'Renames a user variable; references by id stay. Example: {"variableId": "var-visitor", "name": "LearnerName"}',
  inputSchema: objectSchema({ variableId: id('the variable'), name: text('the new name') }, ['variableId', 'name']),
  example: {
    input: { variableId: 'var-visitor', name: 'LearnerName' },
    output: { ok: true, changed: ['var-visitor'], summary: 'Rename variable var-visitor to LearnerName' },
  },
  execute(session, input) {
    return renameVariable(editSession(session), { variableId: input.variableId, name: input.name });
  },
};

export const setVariableInitialValueTool: ToolDefinition = {
  name: 'set_variable_initial_value',
  title: 'Set variable initial value',
  kind: 'write',
  description:
    'Sets a user variable’s initial value, matching its type. Example: {"variableId": "var-visitor", "initialValue": "Guest"}',
  inputSchema: objectSchema(
    { variableId: id('the variable'), initialValue: initial, value: initial },
    ['variableId'],
    [['initialValue', 'value']],
  ),
  example: {
    input: { variableId: 'var-visitor', initialValue: 'Guest' },
    output: { ok: true, changed: ['var-visitor'], summary: 'Set initial value of variable var-visitor' },
  },
  execute(session, input) {
    return setVariableInitialValue(editSession(session), input as { variableId: unknown });
  },
};

export const setVariableExposureTool: ToolDefinition = {
  name: 'set_variable_exposure',
  title: 'Set variable exposure',
  kind: 'write',
  description:
    'Declares whether outside interactions may read or write a variable, with a one-line description (null clears each). Example: {"variableId": "var-visitor", "read": true, "description": "The learner’s name"}',
  inputSchema: objectSchema(
    {
      variableId: id('the variable'),
      read: { type: ['boolean', 'null'], description: 'outside interactions may read it' },
      write: { type: ['boolean', 'null'], description: 'outside interactions may write it' },
      description: { type: ['string', 'null'], description: 'one line, at most 280 characters' },
    },
    ['variableId'],
    [['read', 'write', 'description']],
  ),
  example: {
    input: { variableId: 'var-visitor', read: true, description: 'The learner’s name' },
    output: { ok: true, changed: ['var-visitor'], summary: 'Set exposure of variable var-visitor' },
  },
  execute(session, input) {
    return setVariableExposure(editSession(session), input as { variableId: unknown });
  },
};

export const setInterfaceSettingsTool: ToolDefinition = {
  name: 'set_interface_settings',
  title: 'Set course interface settings',
  kind: 'write',
  description:
    'Sets whether every user variable is exposed and whether Preview shows unexposed variables and actions (null clears each). Example: {"developerModePreview": true}',
  inputSchema: objectSchema(
    {
      exposeAllUserVariables: { type: ['boolean', 'null'], description: 'expose every user variable' },
      developerModePreview: { type: ['boolean', 'null'], description: 'show unexposed items in Preview' },
    },
    [],
    [['exposeAllUserVariables', 'developerModePreview']],
  ),
  example: {
    input: { developerModePreview: true },
    output: { ok: true, changed: ['course-safety'], summary: 'Update course interface settings' },
  },
  execute(session, input) {
    return setInterfaceSettings(editSession(session), input);
  },
};

export const exposeActionGroupTool: ToolDefinition = {
  name: 'expose_action_group',
  title: 'Expose action group',
  kind: 'write',
  description:
    'Lets outside interactions run an action group under a handle, or unexposes it with null. Example: {"actionGroupId": "group-1", "exposedAs": "startTour"}',
  inputSchema: objectSchema(
    {
      actionGroupId: id('the action group'),
      exposedAs: { type: ['string', 'null'], maxLength: 128, description: 'the handle, or null to unexpose' },
    },
    ['actionGroupId', 'exposedAs'],
  ),
  example: {
    setup: {
      tool: 'apply_ops',
      input: {
        label: 'Add action group',
        ops: [
          {
            kind: 'set',
            target: { type: 'document' },
            prop: ['actionGroups'],
            after: [{ id: 'group-1', name: 'Tour', actions: [{ type: 'nextSlide' }] }],
          },
        ],
      },
    },
    input: { actionGroupId: 'group-1', exposedAs: 'startTour' },
    output: { ok: true, batch: { id: 'batch-1' }, changed: ['group-1'] },
  },
  execute(session, input) {
    return exposeActionGroup(editSession(session), { actionGroupId: input.actionGroupId, exposedAs: input.exposedAs });
  },
};

export const importVariablesCsvTool: ToolDefinition = {
  name: 'import_variables_csv',
  title: 'Import variables from CSV',
  kind: 'write',
  description:
    'Adds user variables and updates initial values of existing ones from CSV with the header name,type,initialValue; every bad row is listed and nothing is applied. preview shows the plan only. Example: {"text": "name,type,initialValue\\nScore,number,0\\n"}',
  inputSchema: objectSchema(
    { text: text('CSV text'), preview: { type: 'boolean', description: 'plan without applying' } },
    ['text'],
  ),
  example: {
    input: { text: 'name,type,initialValue\nScore,number,0\n' },
    output: {
      ok: true,
      changed: ['new-variable-1'],
      summary: 'Import 1 variable(s) from CSV (1 added, 0 updated)',
      data: { addedCount: 1, updatedCount: 0, totalCount: 1 },
    },
  },
  execute(session, input) {
    const { batch, label, changed, ...data } = importVariablesCsv(editSession(session), {
      text: input.text,
      preview: input.preview,
    });
    const summary = String(label);
    if (batch) return { batch: batch as never, changed: changed as string[], data, summary };
    return unchangedResult(session, summary, [], data);
  },
};

export const VARIABLE_TOOLS: ToolDefinition[] = [
  addVariableTool,
  renameVariableTool,
  setVariableInitialValueTool,
  setVariableExposureTool,
  setInterfaceSettingsTool,
  exposeActionGroupTool,
  importVariablesCsvTool,
];
