import { describe, expect, it } from 'vitest';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';
import { expectOneUndoableBatch, run, session } from './tool-harness';

/** The Next button with a custom state "Lit" that two triggers set, and an image for states. */
function statedCourse(): any {
  const doc = exampleCourse();
  doc.assets.push({ id: 'asset-glow', type: 'image', uri: 'assets/glow.png' });
  doc.slides[0].objects[1].states = [{ name: 'Normal', builtIn: 'normal' }, { name: 'Lit' }];
  doc.slides[0].objects[0].animations = { entrance: { effect: 'fade' } };
  doc.slides[0].triggers.push(
    {
      id: 't-set',
      event: { type: 'click', objectId: 'title-1' },
      actions: [{ type: 'setState', objectId: 'next-button', state: 'Lit' }],
    },
    {
      id: 't-set2',
      event: { type: 'timelineStart' },
      actions: [{ type: 'setState', objectId: 'next-button', state: 'Lit' }],
    },
  );
  return doc;
}
const button = (s: ToolSession) => (s.doc as any).slides[0].objects[1];

describe('animation, state and script-name writes', () => {
  it.each([
    [
      'set_object_animation',
      { objectId: 'title-1', kind: 'entrance', effect: 'wipe', direction: 'left', durationSeconds: 0.5 },
    ],
    ['set_object_animation', { objectId: 'title-1', kind: 'entrance', effect: null }],
    ['set_object_emphasis', { objectId: 'title-1', effect: 'pulse', playOnTimelineStart: true }],
    ['set_object_motion_path', { objectId: 'title-1', preset: 'arc' }],
    ['copy_object_animations', { source: { objectId: 'title-1' }, targets: [{ objectId: 'next-button' }] }],
    ['set_object_initial_state', { objectId: 'next-button', stateName: 'Lit' }],
    ['add_object_state', { objectId: 'title-1', builtIn: 'hover' }],
    [
      'set_object_state_appearance',
      { objectId: 'next-button', stateName: 'Lit', image: 'asset-glow', opacity: 0.5, text: 'Go on' },
    ],
    ['rename_object_state', { objectId: 'next-button', stateName: 'Lit', newName: 'Glow' }],
    ['delete_object_state', { objectId: 'next-button', stateName: 'Normal' }],
    ['set_object_script_name', { objectId: 'map-1', scriptName: 'MapImage' }],
  ])('%s applies one batch that undo gives back exactly', (name, input) =>
    expectOneUndoableBatch(session(statedCourse()), name, input),
  );

  it.each([
    [
      'set_object_animation',
      { objectId: 'title-1', kind: 'entrance', effect: 'fade', direction: 'left' },
      'Fade has no direction.',
    ],
    [
      'set_object_animation',
      { objectId: 'title-1', kind: 'entrance', effect: 'fly', direction: 'horizontalIn' },
      'Fly cannot use direction "horizontalIn".',
    ],
    [
      'set_object_animation',
      { objectId: 'title-1', kind: 'entrance', effect: null, durationSeconds: 1 },
      'Cannot set other fields while removing the entrance animation.',
    ],
    [
      'set_object_animation',
      { objectId: 'title-1', kind: 'exit', durationSeconds: 1 },
      'Object "title-1" has no exit animation yet.',
    ],
    ['set_object_emphasis', { objectId: 'title-1', durationSeconds: 1 }, 'A new emphasis needs an effect.'],
    ['set_object_motion_path', { objectId: 'title-1', remove: true }, 'remove needs motionPathId.'],
    ['set_object_motion_path', { objectId: 'title-1', name: 'Path' }, 'A new motion path needs a preset or points.'],
    [
      'copy_object_animations',
      { source: { objectId: 'title-1' }, targets: [{ objectId: 'title-1' }] },
      'The source object cannot also be a target.',
    ],
    [
      'copy_object_animations',
      { source: { objectId: 'title-1' }, targets: [{ objectId: 'map-1' }, { objectId: 'map-1' }] },
      'Object "map-1" is listed twice',
    ],
    [
      'set_object_initial_state',
      { objectId: 'next-button', stateName: 'Gone' },
      'State "Gone" does not exist on object "next-button".',
    ],
    [
      'set_object_state_appearance',
      { objectId: 'next-button', stateName: 'Lit', image: 'asset-nope' },
      'Image asset "asset-nope" is not in the course',
    ],
    [
      'rename_object_state',
      { objectId: 'next-button', stateName: 'Normal', newName: 'Plain' },
      '"Normal" is the built-in Normal state and keeps its name',
    ],
    ['delete_object_state', { objectId: 'next-button', stateName: 'Lit' }, 'State "Lit" is used by an interaction'],
  ])('%s refuses %j and changes nothing', async (name, input, error) => {
    const s = session(statedCourse());
    const before = JSON.stringify(s.doc);
    const r = await run(s, name, input);
    expect(r).toMatchObject({ ok: false });
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(/^Try: /);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    ['Hero Image', 'Script name "Hero Image" is not allowed.', /^Try: use "HeroImage" instead\.$/],
    ['9lives', 'Script name "9lives" is not allowed.', 'Try: use "Var9lives" instead.'],
    ['A'.repeat(129), 'Script name is longer than 128 characters.', /^Try: use "A{1,128}" instead\.$/],
    ['Title', 'Another object on this slide already has the script name "Title".', 'Try: use "Title2" instead.'],
  ])('set_script_name refuses %j with a suggestion', async (scriptName, error, hint) => {
    const doc = statedCourse();
    doc.slides[0].objects[0].scriptName = 'Title';
    const r = await run(session(doc), 'set_object_script_name', { objectId: 'next-button', scriptName });
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    expect(r.hint).toMatch(hint);
  });

  it('add_object_state hover on an object without states adds Normal and Hover', async () => {
    const s = session(statedCourse());
    expect(await run(s, 'add_object_state', { objectId: 'map-1', builtIn: 'hover' })).toMatchObject({
      summary: 'Add states "Normal" and "Hover" to Map',
    });
    expect((s.doc as any).slides[1].objects[0].states.map((st: any) => st.name)).toEqual(['Normal', 'Hover']);
  });

  it('renaming a custom state used by two triggers changes both in the same batch', async () => {
    const s = session(statedCourse());
    expect(
      await run(s, 'rename_object_state', { objectId: 'next-button', stateName: 'Lit', newName: 'Glow' }),
    ).toMatchObject({
      changed: ['next-button', 't-set', 't-set2'],
    });
    expect((s.doc as any).slides[0].triggers.slice(1).map((t: any) => t.actions[0].state)).toEqual(['Glow', 'Glow']);
    expect(s.log.entries).toHaveLength(1);
  });

  it('state appearance takes an asset id and plain text with variable tokens', async () => {
    const s = session(statedCourse());
    const r = await run(s, 'set_object_state_appearance', {
      objectId: 'next-button',
      stateName: 'Lit',
      image: 'asset-glow',
      text: 'Go %VisitorName% %Nope%',
    });
    expect(r.warnings).toEqual([expect.stringContaining('Variable token "%Nope%" did not match any course variable')]);
    const lit = button(s).states[1];
    expect(lit.image).toEqual({ assetId: 'asset-glow' });
    expect(lit.text.paragraphs[0].runs).toContainEqual({ variableId: 'var-visitor' });
  });
});
