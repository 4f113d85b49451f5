import { describe, expect, it } from 'vitest';
import { OperationLog } from '../../src/log';
import { createToolRegistry } from '../../src/tools/catalogue';
import type { ToolSession } from '../../src/tools/registry';
import { exampleCourse } from './example-course';

const registry = createToolRegistry();

function session(doc = exampleCourse()): ToolSession {
  return { doc, log: new OperationLog(doc), author: 'assistant:Test' };
}

const run = (s: ToolSession, name: string, input: unknown) => registry.runTool(name, s, input);

describe('structure and variable writes', () => {
  // Each applies one batch labelled by the author; undo restores the exact previous text.
  it.each([
    ['add_section', { title: 'Evacuation', afterSectionId: 'section-1' }, 'Add section Evacuation'],
    ['add_slide', { title: 'Exits', layout: 'two-columns', afterSlideId: 'slide-2' }, 'Add slide Exits'],
    ['move_slide', { slideId: 'slide-1', toIndex: 2 }, 'Move slide slide-1'],
    ['delete_slide', { slideId: 'slide-3' }, 'Delete slide slide-3'],
    ['delete_section', { sectionId: 'section-1' }, 'Delete section section-1'],
    ['duplicate_slide', { slideId: 'slide-1' }, 'Duplicate slide slide-1'],
    ['duplicate_section', { sectionId: 'section-1' }, 'Duplicate section section-1'],
    ['configure_slide', { slideId: 'slide-1', action: 'size', width: 800, height: 600 }, 'Apply size on slide-1'],
    ['set_slides_duration', { slideIds: ['slide-2'], durationSeconds: null }, null],
    ['set_slide_transition', { slideId: 'slide-1', effect: 'push' }, 'Set slide transition to push (slide-1)'],
    ['set_focus_order', { slideId: 'slide-1', objectIds: ['next-button'] }, 'Set focus order (slide-1)'],
    ['create_course', { layoutModel: 'blocks', title: 'Fresh' }, 'Create course "Fresh" (blocks, 16:9)'],
    ['set_course_title', { title: 'Fire safety' }, 'Update course title'],
    ['add_variable', { name: 'Tries', type: 'number', initialValue: 3 }, 'Add variable Tries'],
    ['rename_variable', { variableId: 'var-visitor', name: 'Learner' }, 'Rename variable var-visitor to Learner'],
    ['set_variable_exposure', { variableId: 'var-visitor', write: true }, 'Set exposure of variable var-visitor'],
    ['set_interface_settings', { exposeAllUserVariables: true }, 'Update course interface settings'],
    [
      'import_variables_csv',
      { text: 'name,type,initialValue\nVisitorName,text," Ann"\nDone,boolean,TRUE\n' },
      'Import 2 variable(s) from CSV (1 added, 1 updated)',
    ],
  ])('%s validates, labels by author and undoes exactly', async (name, input, label) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r: any = await run(s, name, input);
    if (label === null) {
      // Nothing differs: no batch is recorded.
      expect(r).toMatchObject({ ok: true, batch: { id: 'batch-none' }, changed: [] });
      expect(s.log.entries).toHaveLength(0);
      return;
    }
    expect(r, JSON.stringify(r)).toMatchObject({
      ok: true,
      batch: { id: 'batch-0', author: 'assistant:Test', label: `assistant:Test: ${label}` },
      summary: label,
    });
    expect(JSON.stringify(s.doc)).not.toBe(before);
    expect((await run(s, 'undo', {})).ok).toBe(true);
    expect(JSON.stringify(s.doc)).toBe(before);
  });

  it.each([
    [
      'add_section',
      { title: 'X', afterSectionId: 'nope' },
      'Section nope does not exist',
      'Try: choose a section id from get_outline.',
    ],
    [
      'move_slide',
      { slideId: 'slide-1', sectionId: 'section-1', toIndex: 0, sectionIndex: 1 },
      'toIndex 0 and sectionIndex 1 disagree.',
      undefined,
    ],
    [
      'move_slide',
      { slideId: 'slide-1', toIndex: 9 },
      'Index 9 is outside this collection',
      'Try: use an integer from 0 to 2.',
    ],
    [
      'set_slides_duration',
      { slideIds: ['slide-1', 'slide-1'], durationSeconds: 3 },
      'Duplicate slide ID "slide-1" in slideIds.',
      'Try: list each slide ID at most once.',
    ],
    [
      'set_slide_transition',
      { slideId: 'slide-1' },
      'Missing required field for set_slide_transition: at least one of (effect, direction, durationSeconds, applyToAll) must be provided.',
      undefined,
    ],
    [
      'set_focus_order',
      { slideId: 'slide-1', objectIds: ['map-1'] },
      'Object "map-1" is not on slide "slide-1".',
      undefined,
    ],
    [
      'create_course',
      { layoutModel: 'fixed', slideSize: 'custom', width: 99, height: 600 },
      'Custom slide size requires a finite width between 100 and 10000 pixels.',
      'Try: pass width (for example 1920) and height (for example 1080).',
    ],
    ['set_course_title', { title: '   ' }, 'Course title must be a non-empty string.', undefined],
    [
      'add_variable',
      { name: 'Score 2', type: 'number', initialValue: 0 },
      'Variable name "Score 2" is not allowed.',
      'Try: use "Score2" instead.',
    ],
    [
      'add_variable',
      { name: '2x', type: 'number', initialValue: 0 },
      'Variable name "2x" is not allowed.',
      'Try: use "Var2x" instead.',
    ],
    [
      'add_variable',
      { name: '__proto__', type: 'text', initialValue: '' },
      'Variable name "__proto__" is not allowed.',
      'Try: use "Var__proto__" instead.',
    ],
    [
      'set_variable_exposure',
      { variableId: 'var-visitor', description: 'two\nlines' },
      'Variable exposure description must be single-line plain text',
      undefined,
    ],
    [
      'set_variable_exposure',
      { variableId: 'var-visitor', description: 'x'.repeat(281) },
      'Variable exposure description exceeds 280 characters (got 281)',
      undefined,
    ],
    [
      'import_variables_csv',
      { text: 'name,type,initialValue\nA,number,\nB,boolean,maybe\nA,text,x\n' },
      'Row 2: number variable requires a finite numeric initialValue (got empty cell).',
      undefined,
    ],
    [
      'import_variables_csv',
      { text: 'name,type,initialValue\nC,text,"x"y\n' },
      'unexpected character after closing quote',
      undefined,
    ],
    ['import_variables_csv', { text: 'name,type,initialValue\nC,text,"x\n' }, 'quote', undefined],
    [
      'import_variables_csv',
      { text: 'name,type,initialValue\nVisitorName,number,1\n' },
      'Row 2: existing variable "VisitorName" (var-visitor) has type "text", which does not match CSV type "number".',
      undefined,
    ],
  ])('%s refuses %j', async (name, input, error, hint) => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r: any = await run(s, name, input);
    expect(r.ok).toBe(false);
    expect(r.error).toContain(error);
    if (hint) expect(r.hint).toBe(hint);
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(s.log.entries).toHaveLength(0);
  });

  it('creates the section list on a course without one', async () => {
    const doc = exampleCourse();
    delete doc.sections;
    const s = session(doc);
    expect(await run(s, 'add_section', { title: 'Only' })).toMatchObject({ ok: true });
    expect(doc.sections).toEqual([{ id: 'new-section-1', title: 'Only', slideIds: [] }]);
  });

  it('puts a slide moved into a section without an index last in it and after its last slide', async () => {
    const doc = exampleCourse();
    doc.sections.push({ id: 'section-2', title: 'Later', slideIds: ['slide-3'] });
    const s = session(doc);
    expect(await run(s, 'move_slide', { slideId: 'slide-1', sectionId: 'section-2' })).toMatchObject({ ok: true });
    expect(doc.slides.map((x: any) => x.id)).toEqual(['slide-2', 'slide-3', 'slide-1']);
    expect(doc.sections).toEqual([
      { id: 'section-1', title: 'Getting started', slideIds: ['slide-2'] },
      { id: 'section-2', title: 'Later', slideIds: ['slide-3', 'slide-1'] },
    ]);
  });

  it('names the interactions that still jump to a slide being deleted', async () => {
    const doc = exampleCourse();
    doc.slides[0].triggers.push({
      id: 'jump-1',
      event: { type: 'click', objectId: 'title-1' },
      actions: [{ type: 'goToSlide', slideId: 'slide-3' }],
    });
    const s = session(doc);
    const r: any = await run(s, 'delete_slide', { slideId: 'slide-3' });
    expect(r.ok).toBe(false);
    expect(r.hint).toMatch(/ Referencing interactions: .*jump-1.*\. Update or remove them in the same batch first\.$/);
    expect(doc.slides).toHaveLength(3);
  });

  it('sizes a preset course by the given width and mints ids never issued before', async () => {
    const s = session();
    expect(await run(s, 'create_course', { layoutModel: 'fixed', slideSize: '16:9', width: 1920 })).toMatchObject({
      ok: true,
      changed: ['course-safety', 'new-slide-1'],
      data: { startSlideId: 'new-slide-1' },
    });
    expect(s.doc.canvas).toEqual({ layout: 'fixed', width: 1920, height: 720 });
    expect(s.doc.sections).toBeUndefined();
    expect(s.doc.variables).toBeUndefined();
    // A second new course in the same history gets the next free ids.
    const r: any = await run(s, 'create_course', { layoutModel: 'fixed', title: 'Again' });
    expect(r).toMatchObject({ ok: true, changed: ['course-safety', 'new-slide-2'] });
    expect(s.doc.startSlideId).toBe('new-slide-2');
    expect((s.doc as any).slides[0].objects.map((o: any) => o.id)).toEqual(['new-object-3', 'new-object-4']);
    expect(s.doc.id).toBe('course-safety');
  });

  it('applies no part of a raw batch whose second operation fails validation', async () => {
    const s = session();
    const before = JSON.stringify(s.doc);
    const r: any = await run(s, 'apply_ops', {
      label: 'Two edits',
      ops: [
        { kind: 'set', target: { type: 'slide', id: 'slide-1' }, prop: ['title'], after: 'Renamed' },
        { kind: 'set', target: { type: 'slide', id: 'slide-2' }, prop: ['kind'], after: 'no-such-kind' },
      ],
    });
    expect(r.ok).toBe(false);
    expect(r.problems.length).toBeGreaterThan(0);
    expect(r.problems[0].path).toMatch(/^\/slides\/1/);
    expect(JSON.stringify(s.doc)).toBe(before);
    expect(s.log.entries).toHaveLength(0);
  });

  it('checks the variable names a raw batch introduces, pointing into the operation', async () => {
    const s = session();
    const r: any = await run(s, 'apply_ops', {
      label: 'Add variable',
      ops: [
        {
          kind: 'insert',
          target: { type: 'document' },
          prop: ['variables'],
          index: 1,
          value: { id: 'v2', name: 'Hero Score', type: 'number', kind: 'user', defaultValue: 0 },
        },
      ],
    });
    expect(r).toMatchObject({ ok: false, problems: [{ path: '/ops/0/value/name' }] });
    expect(r.hint).toBe('Try: use "HeroScore" instead.');
  });
});
