// The interactive object and widget tools: widgets, scrolling panels, input controls, hotspots and markers.
import {
  addDial,
  addHotspot,
  addMarker,
  addScrollingPanel,
  addSlider,
  addTextEntry,
  setObjectScrollOverflow,
} from '../../builders/inputs';
import { insertWidget } from '../../builders/widget-templates';
import type { ToolDefinition } from '../registry';
import type { FieldSchema } from '../schema';
import { editSession, id, objectSchema, planAnswer, text } from './common';
import { placementField, placementOf, sideField } from './objects';

const base = {
  slideId: id('the slide'),
  placement: placementField,
  label: { type: 'string', minLength: 1, description: 'the accessible name' } as FieldSchema,
  layerId: id('the layer'),
  side: sideField,
  name: text('the object name'),
};
const bound = {
  variableId: id('the variable to bind'),
  variableName: { type: 'string', minLength: 1, description: 'a new variable to create and bind' } as FieldSchema,
};
const number = (description: string): FieldSchema => ({ type: 'number', description });

/** The builders read one placement; a side joins beside-text. */
function args(input: Record<string, unknown>): Record<string, unknown> {
  const { side: _side, ...rest } = input;
  return { ...rest, placement: placementOf(input) };
}

function control<T extends { objectId: string }>(
  name: string,
  title: string,
  description: string,
  extra: Record<string, FieldSchema>,
  example: Record<string, unknown>,
  summary: string,
  build: (session: ReturnType<typeof editSession>, input: Record<string, unknown>) => T & { batch: never },
  required: string[] = ['slideId', 'placement', 'label'],
): ToolDefinition {
  return {
    name,
    title,
    kind: 'write',
    description: `${description} Example: ${JSON.stringify(example)}`,
    inputSchema: objectSchema({ ...base, ...extra }, required),
    example: { input: example, output: { ok: true, summary } },
    execute(session, input) {
      const edit = build(editSession(session), args(input));
      const { batch, changed, warnings, ...data } = edit as unknown as Record<string, unknown>;
      return { batch: batch as never, changed: changed as string[], warnings: warnings as string[], data };
    },
  };
}

export const insertWidgetTool: ToolDefinition = {
  name: 'insert_widget',
  title: 'Insert widget',
  kind: 'write',
  description:
    'Builds an interactive widget (cards, tabs, accordion, carousel, clickToReveal, stackCards, certificate) from objects, states, layers and triggers at a placement, or as a widget block on a block slide. Example: {"slideId": "slide-2", "family": "accordion", "label": "Exit rules", "placement": "center"}',
  inputSchema: objectSchema(
    {
      slideId: id('the slide'),
      family: {
        type: 'string',
        enum: ['cards', 'tabs', 'accordion', 'carousel', 'clickToReveal', 'stackCards', 'certificate'],
        description: 'the widget family',
      },
      label: { type: 'string', minLength: 1, description: 'the widget title' },
      layerId: id('the layer'),
      placement: placementField,
      side: sideField,
      afterBlockId: id('the block to add after, on a block slide'),
      name: text('the widget name'),
      items: {
        type: 'array',
        minItems: 1,
        maxItems: 8,
        items: { type: 'object', description: 'an item' },
        description: 'the items',
      },
    },
    ['slideId', 'family', 'label'],
  ),
  example: {
    input: { slideId: 'slide-2', family: 'accordion', label: 'Exit rules', placement: 'center' },
    output: { ok: true, summary: 'Insert accordion widget "Exit rules" on slide-2' },
  },
  execute(session, input) {
    const { batch, changed, warnings, ...data } = insertWidget(editSession(session), args(input) as never);
    return { batch, changed, warnings, data };
  },
};

export const addScrollingPanelTool = control(
  'add_scrolling_panel',
  'Add scrolling panel',
  'Adds a group that scrolls (clipped, keyboard and pointer scrolling) holding optional text.',
  {
    text: text('text inside the panel'),
    contentHeightPx: { type: 'number', minimum: 1, maximum: 10_000, description: 'height of the scrolled content' },
  },
  { slideId: 'slide-2', placement: 'center', label: 'Exit rules', text: 'Walk, do not run.' },
  'Add scrolling panel on slide-2',
  addScrollingPanel as never,
);

export const setObjectScrollOverflowTool: ToolDefinition = {
  name: 'set_object_scroll_overflow',
  title: 'Set scrolling',
  kind: 'write',
  description:
    'Sets or clears (null) whether a group scrolls its content. Example: {"objectId": "group-1", "scrollOverflow": true}',
  inputSchema: objectSchema(
    {
      objectId: id('the group'),
      scrollOverflow: { type: ['boolean', 'null'], description: 'true, false or null to clear' },
      slideId: id('the slide'),
      layerId: id('the layer'),
    },
    ['objectId', 'scrollOverflow'],
  ),
  example: {
    setup: {
      tool: 'apply_ops',
      input: {
        label: 'Add group',
        ops: [
          {
            kind: 'insert',
            target: { type: 'slide', id: 'slide-2' },
            prop: ['objects'],
            index: 1,
            value: { id: 'group-1', type: 'group', bounds: { x: 10, y: 500, width: 200, height: 100 }, children: [] },
          },
        ],
      },
    },
    input: { objectId: 'group-1', scrollOverflow: true },
    output: { ok: true, summary: 'Enable scrolling panel (group-1)' },
  },
  execute(session, input) {
    return planAnswer(session, setObjectScrollOverflow(session.doc, input as never));
  },
};

export const addSliderTool = control(
  'add_slider',
  'Add slider',
  'Adds a slider bound to a number variable (an existing one, or a new one named by variableName).',
  {
    ...bound,
    min: number('the smallest value'),
    max: number('the largest value'),
    step: { type: 'number', minimum: 0, description: 'the step' },
    initialValue: number('the starting value'),
    orientation: { type: 'string', enum: ['horizontal', 'vertical'], description: 'the direction' },
  },
  { slideId: 'slide-2', placement: 'center', label: 'Confidence', variableName: 'Confidence', min: 0, max: 10 },
  'Add slider on slide-2',
  addSlider as never,
);

export const addDialTool = control(
  'add_dial',
  'Add dial',
  'Adds a rotary dial bound to a number variable.',
  {
    ...bound,
    min: number('the smallest value'),
    max: number('the largest value'),
    step: { type: 'number', minimum: 0, description: 'the step' },
    initialValue: number('the starting value'),
    startAngleDeg: number('the angle of the smallest value'),
    endAngleDeg: number('the angle of the largest value'),
  },
  { slideId: 'slide-2', placement: 'center', label: 'Volume', variableName: 'Volume' },
  'Add dial on slide-2',
  addDial as never,
);

export const addTextEntryTool = control(
  'add_text_entry',
  'Add input field',
  'Adds an input field stored in a text variable (a number variable with numeric).',
  {
    ...bound,
    initialValue: { type: ['string', 'number'], description: 'the starting value' },
    placeholderText: text('the placeholder'),
    multiline: { type: 'boolean', description: 'several lines' },
    numeric: { type: 'boolean', description: 'numbers only' },
    maxLength: { type: 'integer', minimum: 1, description: 'the longest answer' },
  },
  { slideId: 'slide-2', placement: 'center', label: 'Your name', variableId: 'var-visitor' },
  'Add input field on slide-2',
  addTextEntry as never,
);

export const addHotspotTool = control(
  'add_hotspot',
  'Add hotspot',
  'Adds an invisible clickable area named by its label; give it an action with add_trigger.',
  { shapeKind: { type: 'string', enum: ['rectangle', 'roundedRectangle', 'ellipse'], description: 'the area shape' } },
  { slideId: 'slide-2', placement: 'center', label: 'Exit door' },
  'Add hotspot on slide-2',
  addHotspot as never,
);

export const addMarkerTool = control(
  'add_marker',
  'Add marker',
  'Adds a pin that shows a callout on click (or hover).',
  {
    calloutText: { type: 'string', minLength: 1, description: 'the callout text' },
    revealOn: { type: 'string', enum: ['click', 'hover'], description: 'when the callout shows' },
  },
  { slideId: 'slide-2', placement: 'center', label: 'Exit', calloutText: 'The nearest exit' },
  'Add marker on slide-2',
  addMarker as never,
  ['slideId', 'placement', 'label', 'calloutText'],
);

export const WIDGET_TOOLS: readonly ToolDefinition[] = [
  insertWidgetTool,
  addScrollingPanelTool,
  setObjectScrollOverflowTool,
  addSliderTool,
  addDialTool,
  addTextEntryTool,
  addHotspotTool,
  addMarkerTool,
];
