import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { UnknownEntityError } from '../src/errors';
import {
  convertToFixed,
  countOverrides,
  editBreakpointGeometry,
  enableResponsive,
  moveAtBreakpoint,
  resetBreakpointOverride,
  setBreakpointVisibility,
} from '../src/builders/breakpoints';
import type { EditPlan } from '../src/builders/frame';
import { validCourse } from './fixtures';

// Checked against the real course validation: breakpoint references must resolve.
function responsive(): { doc: any; log: OperationLog; run: (p: EditPlan) => void } {
  const doc = validCourse();
  const log = new OperationLog(doc);
  const run = (p: EditPlan) => {
    log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
  };
  run(enableResponsive(doc));
  return { doc, log, run };
}
const bp = 'bp-phone';

describe('responsive breakpoints', () => {
  it('enables once, keeping custom breakpoints and adding only missing presets', () => {
    const { doc } = responsive();
    expect(doc.canvas.breakpoints.map((b: any) => b.id)).toEqual([
      'bp-desktop',
      'bp-tablet-landscape',
      'bp-tablet',
      'bp-phone-landscape',
      'bp-phone',
    ]);
    expect(doc.canvas.breakpoints[4]).toEqual({
      id: 'bp-phone',
      name: 'Phone',
      minWidth: 0,
      maxWidth: 567,
      canvasWidth: 390,
      canvasHeight: 844,
    });
    expect(enableResponsive(doc)).toMatchObject({ label: 'Enable responsive breakpoints', ops: [] });
    doc.canvas.breakpoints.splice(1, 1);
    doc.canvas.breakpoints.push({ id: 'bp-watch', name: 'Watch', minWidth: 0, maxWidth: 200 });
    const again = enableResponsive(doc);
    expect(again.label).toBe('Add responsive device breakpoints');
    expect((again.ops[0] as any).after.breakpoints.map((b: any) => b.id)).toEqual([
      'bp-desktop',
      'bp-tablet',
      'bp-phone-landscape',
      'bp-phone',
      'bp-watch',
      'bp-tablet-landscape',
    ]);
  });

  it('creates an override on the first edit of an unchanged value and nothing on the second', () => {
    const { doc, run } = responsive();
    const first = editBreakpointGeometry(doc, { breakpointId: bp, objectId: 'a', x: 10 });
    expect(first.label).toBe('Edit breakpoint bounds.x (a @ Phone)');
    run(first);
    expect(doc.slides[0].objects[0].breakpointOverrides).toEqual([
      { breakpointId: bp, bounds: { x: 10, y: 20, width: 100, height: 50 } },
    ]);
    expect(editBreakpointGeometry(doc, { breakpointId: bp, objectId: 'a', x: 10 }).ops).toEqual([]);
    expect(() => editBreakpointGeometry(doc, { breakpointId: bp, objectId: 'a', width: -1 })).toThrow(
      'Invalid width value: must be greater than or equal to 0.',
    );
  });

  it('hides, then resetting visibility leaves no entry', () => {
    const { doc, run } = responsive();
    const hide = setBreakpointVisibility(doc, { breakpointId: bp, objectId: 'b', hidden: true });
    expect(hide.label).toBe('Hide on breakpoint (b @ Phone)');
    run(hide);
    run(setBreakpointVisibility(doc, { breakpointId: bp, objectId: 'b' }));
    expect(doc.slides[0].objects[1].breakpointOverrides).toBeUndefined();
    expect(() => setBreakpointVisibility(doc, { breakpointId: bp, objectId: 'b', hidden: 'yes' })).toThrow(
      'Invalid breakpoint hidden value: expected true, false, or undefined.',
    );
  });

  it('moves a group and its children at a breakpoint, and resets bounds only', () => {
    const { doc, log } = responsive();
    const ops = moveAtBreakpoint(doc, { type: 'object', id: 'g', slideId: 's1' }, bp, { x: 5.005, y: -1 });
    log.applyBatch({ author: 'user', label: 'Move at breakpoint', ops });
    const g = doc.slides[0].objects[2];
    expect(g.breakpointOverrides[0].bounds).toEqual({ x: 305.01, y: 299, width: 200, height: 100 });
    expect(g.children.map((c: any) => c.breakpointOverrides[0].bounds.x)).toEqual([305.01, 455.01]);
    expect(countOverrides(doc)).toBe(3);
    log.applyBatch({
      author: 'user',
      label: 'r',
      ops: setBreakpointVisibility(doc, { breakpointId: bp, objectId: 'g', hidden: false }).ops,
    });
    log.applyBatch({
      author: 'user',
      label: 'r',
      ops: resetBreakpointOverride(doc, { breakpointId: bp, objectId: 'g', aspect: 'bounds' }).ops,
    });
    expect(g.breakpointOverrides).toEqual([{ breakpointId: bp, hidden: false }]);
    expect(() => moveAtBreakpoint(doc, { type: 'object', id: 'g', slideId: 's1' }, bp, { x: NaN, y: 0 })).toThrow(
      'Invalid canvas movement.',
    );
  });

  it('converts back to fixed removing every override, master objects included', () => {
    const { doc, log, run } = responsive();
    run(editBreakpointGeometry(doc, { breakpointId: bp, objectId: 'deep', y: 3 }));
    doc.master = {
      objects: [
        {
          id: 'm1',
          type: 'shape',
          bounds: { x: 0, y: 0, width: 1, height: 1 },
          shape: { kind: 'rectangle' },
          breakpointOverrides: [{ breakpointId: bp, hidden: true }],
        },
      ],
    };
    log.bindDocument(doc);
    const before = JSON.stringify(doc);
    const p = convertToFixed(doc);
    expect(p.changed).toEqual(['course-1', 'deep', 'm1']);
    run(p);
    expect(doc.canvas).toEqual({ layout: 'fixed', width: 1000, height: 600 });
    expect(countOverrides(doc)).toBe(0);
    expect(doc.master.objects[0].breakpointOverrides).toBeUndefined();
    const r = validateDocument(doc);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    log.undo();
    expect(JSON.stringify(doc)).toBe(before);
  });

  it.each([
    [(d: any) => editBreakpointGeometry(d, { breakpointId: '', objectId: 'a', x: 1 }), 'Breakpoint ID is required.'],
    [
      (d: any) => editBreakpointGeometry(d, { breakpointId: 'bp-x', objectId: 'a', x: 1 }),
      'Unknown ZOZ entity {"type":"breakpoint","id":"bp-x"}: Breakpoint "bp-x" does not exist on doc.canvas.breakpoints.',
    ],
  ])('refusal %#', (fn, message) => {
    const { doc } = responsive();
    expect(() => fn(doc)).toThrow(message);
  });

  it('refuses on fixed and flow courses', () => {
    const fixed = validCourse();
    expect(() => setBreakpointVisibility(fixed, { breakpointId: bp, objectId: 'a', hidden: true })).toThrow(
      'Course canvas is not responsive; enable responsive breakpoints first.',
    );
    fixed.canvas = { layout: 'flow' };
    expect(() => enableResponsive(fixed)).toThrow(
      'Flow-layout courses reflow automatically and do not use fixed canvas breakpoints.',
    );
    const { doc } = responsive();
    doc.slides[1].layout = 'blocks';
    expect(() => convertToFixed(doc)).toThrow(
      'Cannot convert to fixed canvas while the course contains block-layout slides.',
    );
    expect(() => editBreakpointGeometry(responsive().doc, { breakpointId: 'nope', objectId: 'a' })).toThrow(
      UnknownEntityError,
    );
  });
});
