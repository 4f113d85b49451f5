import { describe, expect, it } from 'vitest';
import { OperationLog } from '../src/log';
import { commitPlan, type EditPlan, type EditSession } from '../src/builders/frame';
import { moveObject, reorderObject, setObjectGeometry } from '../src/builders/geometry';
import { setTextTool, formatText } from '../src/builders/text';
import {
  editLayerProperties,
  editTrigger,
  renameCuePoint,
  reorderTrigger,
  setLayerFlag,
} from '../src/builders/triggers';
import { renameVariable, setVariableInitialValue } from '../src/builders/variables';
import { moveSlideTool } from '../src/builders/slides';
import { setCourseTitle } from '../src/builders/course-settings';
import { setMediaPlayback, setObjectStyle } from '../src/builders/appearance';
import { setObjectInitialState, setObjectScriptName } from '../src/builders/states';
import { setObjectTiming } from '../src/builders/animations';
import { updateCaptionCue, retimeCaptions } from '../src/builders/captions';
import { validCourse } from './fixtures';

/** A course with something of every kind these requests name. */
function course(): any {
  const d = validCourse();
  const s1 = d.slides[0];
  s1.cuePoints = [{ id: 'cp1', name: 'Start', timeSeconds: 1 }];
  s1.objects[0].shape.fill = { type: 'solid', color: '#FF0000' };
  s1.layers[0].objects[0].text = { plain: 'hi', paragraphs: [{ runs: [{ text: 'hi', style: { bold: true } }] }] };
  s1.objects[0].states = [
    { name: 'Normal', builtIn: 'normal' },
    { name: 'Hover', builtIn: 'hover' },
  ];
  s1.objects[0].initialState = 'Normal';
  s1.objects[0].scriptName = 'boxA';
  s1.objects[0].timing = { startSeconds: 1 };
  s1.triggers.push({ id: 'tr2', event: { type: 'timelineStart' }, actions: [{ type: 'nextSlide' }] });
  s1.layers[0].modal = true;
  d.slides[1].objects.push({
    id: 'vid',
    type: 'video',
    bounds: { x: 0, y: 0, width: 10, height: 10 },
    media: {
      assetId: 'clip',
      autoplay: true,
      captions: { cues: [{ id: 'cue1', startSeconds: 1, endSeconds: 2, text: 'Hello' }] },
    },
  });
  d.assets = [{ id: 'clip', type: 'video', uri: 'assets/clip.mp4' }];
  d.variables = [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 0 }];
  return d;
}

const session = (): EditSession => {
  const doc = course();
  return { doc, log: new OperationLog(doc), author: 'user' };
};

const messageOf = (fn: () => unknown): string => {
  try {
    fn();
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error('expected a refusal');
};

describe('requests that change nothing record nothing', () => {
  // Applying builders refuse themselves; the sentence says the course already is that way and gives a hint.
  it.each<[string, (s: EditSession) => unknown, string]>([
    [
      'moving an object to where it is',
      (s) => moveObject(s, { objectId: 'a', x: 10, y: 20 }),
      '/: Object "a" is already at x 10, y 20. Try: pass a position that differs from the current one.',
    ],
    [
      'moving an object by nothing on one axis',
      (s) => moveObject(s, { objectId: 'a', y: 20 }),
      'Object "a" is already at x 10, y 20.',
    ],
    [
      'setting a text to its text',
      (s) => setTextTool(s, { objectId: 'l-obj', text: 'hi' }),
      '/text: Object "l-obj" already has this text. Try: pass a text that differs from the current one.',
    ],
    [
      'moving a trigger to its own index',
      (s) => reorderTrigger(s, { triggerId: 'tr1', toIndex: 0 }),
      '/toIndex: Interaction "tr1" is already at index 0. Try: use another integer from 0 to 1.',
    ],
    [
      'editing a trigger to the event it has',
      (s) => editTrigger(s, { triggerId: 'tr1', event: { type: 'click', objectId: 'a' } }),
      'Nothing to change: the course already matches this request (Edit trigger tr1). Try: choose a value that differs from the current one.',
    ],
    [
      'renaming a cue point to its name',
      (s) => renameCuePoint(s, { cuePointId: 'cp1', name: 'Start' }),
      '/name: Cue point "cp1" is already named "Start". Try: pass a different name, or null to clear it.',
    ],
    [
      'renaming a variable to its name',
      (s) => renameVariable(s, { variableId: 'v1', name: 'Score' }),
      'Nothing to change: the course already matches this request (Rename variable v1 to Score).',
    ],
    [
      'setting a variable to its initial value',
      (s) => setVariableInitialValue(s, { variableId: 'v1', value: 0 }),
      'Nothing to change: the course already matches this request (Set initial value of variable v1).',
    ],
    ['moving a slide to its own place', (s) => moveSlideTool(s, { slideId: 's1', toIndex: 0 }), 'Nothing to change'],
    [
      'moving an object to its own stacking place',
      (s) => reorderObject(s, { objectId: 'a', toIndex: 0 }),
      'Nothing to change',
    ],
  ])('%s', (_name, request, sentence) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const message = messageOf(() => request(s));
    expect(message).toContain(sentence);
    expect(message).toMatch(/already/);
    expect(message).toMatch(/ Try: /);
    expect({ entries: s.log.entries.length, revision: s.log.revision, doc: JSON.stringify(s.doc) }).toEqual({
      entries: 0,
      revision: 0,
      doc: before,
    });
  });

  // Planning builders return their label with nothing to do; the frame refuses to write that as a batch.
  it.each<[string, (d: any) => EditPlan]>([
    ['object geometry to its bounds', (d) => setObjectGeometry(d, { objectId: 'b', x: 200, width: 50 } as never)],
    ['object fill to its fill', (d) => setObjectStyle(d, { objectId: 'a', fill: { type: 'solid', color: '#FF0000' } })],
    ['layer flag to its value', (d) => setLayerFlag(d, { layerId: 'L1', flag: 'modal', value: true })],
    ['layer name to its name', (d) => editLayerProperties(d, { layerId: 'L1', name: 'Popup' })],
    ['initial state to the initial state', (d) => setObjectInitialState(d, { objectId: 'a', stateName: 'Normal' })],
    ['script name to its script name', (d) => setObjectScriptName(d, { objectId: 'a', scriptName: 'boxA' })],
    ['object timing to its timing', (d) => setObjectTiming(d, { objectId: 'a', startSeconds: 1 })],
    ['course title to its title', (d) => setCourseTitle(d, { title: d.title })],
    [
      'caption cue to its own values',
      (d) => updateCaptionCue(d, { objectId: 'vid' }, { cueId: 'cue1', text: 'Hello', startSeconds: 1 }),
    ],
    ['captions retimed by zero', (d) => retimeCaptions(d, { objectId: 'vid' }, { offsetSeconds: 0 })],
  ])('%s', (_name, build) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const edit = build(s.doc);
    expect(edit.ops).toEqual([]);
    expect(edit.changed).toEqual([]);
    expect(() => commitPlan(s, edit)).toThrow(
      `Nothing to change: the course already matches this request (${edit.label}). Try: choose a value that differs from the current one.`,
    );
    expect({ entries: s.log.entries.length, revision: s.log.revision, doc: JSON.stringify(s.doc) }).toEqual({
      entries: 0,
      revision: 0,
      doc: before,
    });
  });

  it.each<[string, (d: any) => unknown, string]>([
    [
      'media playback to its values',
      (d) => setMediaPlayback(d, { objectId: 'vid', autoplay: true }),
      'Video "vid" already has these playback values. Try: get_object to read them, then supply a different value.',
    ],
    [
      'text formatting it already has',
      (d) => formatText(d, { objectId: 'l-obj', bold: true } as never),
      'The text of "l-obj" already has this formatting; nothing changed.',
    ],
  ])('planning builders with an own refusal: %s', (_name, build, sentence) => {
    const s = session();
    expect(messageOf(() => build(s.doc))).toContain(sentence);
  });

  it('refuses a plan whose operations only set values to what they are, and writes one that changes something', () => {
    const s = session();
    const same: EditPlan = {
      label: 'Rename Box A',
      ops: [
        { kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['name'], after: 'Box A' },
        {
          kind: 'set',
          target: { type: 'object', id: 'a', slideId: 's1' },
          prop: ['bounds'],
          after: { height: 50, width: 100, y: 20, x: 10 },
        },
        { kind: 'set', target: { type: 'object', id: 'a', slideId: 's1' }, prop: ['altText'] },
        { kind: 'move', target: { type: 'slide', id: 's1' }, prop: ['objects'], fromIndex: 1, toIndex: 1 },
      ],
      changed: ['a'],
      warnings: [],
    };
    expect(() => commitPlan(s, same)).toThrow(
      'Nothing to change: the course already matches this request (Rename Box A).',
    );
    expect(s.log.entries).toEqual([]);
    const real = {
      ...same,
      ops: [
        ...same.ops,
        {
          kind: 'set' as const,
          target: { type: 'object' as const, id: 'a', slideId: 's1' },
          prop: ['name'],
          after: 'Box B',
        },
      ],
    };
    expect(commitPlan(s, real).batch.label).toBe('user: Rename Box A');
    expect((s.doc as any).slides[0].objects[0].name).toBe('Box B');
  });
});
