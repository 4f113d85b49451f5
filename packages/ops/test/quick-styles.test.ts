import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import {
  applyObjectStyle,
  builtInQuickStyles,
  findQuickStyle,
  quickStyleFromSelection,
} from '../src/builders/quick-styles';
import { validCourse } from './fixtures';

describe('quick styles', () => {
  it('applies a built-in, adding it first and removing the own fill unless preserved', () => {
    const d = validCourse();
    d.theme = { colors: { accent1: '#2563EB' } };
    d.slides[0].objects[0].shape = { kind: 'rectangle', fill: { type: 'solid', color: '#FF0000' }, cornerRadiusPx: 3 };
    const p = applyObjectStyle(d, { objectId: 'a', styleId: 'theme button' });
    expect(p.label).toBe('Apply "Theme Button" quick style');
    expect(p.ops[0]).toMatchObject({ kind: 'set', prop: ['objectStyles'] });
    const log = new OperationLog(d);
    const before = JSON.stringify(d);
    log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
    expect(d.slides[0].objects[0]).toMatchObject({ styleId: 'obj-style-button', shape: { kind: 'rectangle' } });
    expect(d.slides[0].objects[0].shape.fill).toBeUndefined();
    const r = validateDocument(d);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
    const kept = applyObjectStyle(d, { objectId: 'a', styleId: 'obj-style-button', preserveOverrides: true });
    expect(kept.ops.map((o: any) => o.prop)).toEqual([['objectStyles'], ['styleId']]);
  });

  it('finds styles by id, normalised id or name and mixes the tint without an accent', () => {
    const d = validCourse();
    expect(findQuickStyle(d, 'style-dark-banner')?.style.id).toBe('obj-style-dark-banner');
    expect(findQuickStyle(d, 'Elevated Card')?.builtIn).toBe(true);
    const button = builtInQuickStyles(d).find((s) => s.id === 'obj-style-button')!;
    expect((button.shape as any).fill).toEqual({ type: 'solid', color: '#DCE8E6' });
    expect(() => applyObjectStyle(d, { objectIds: [], styleId: 'x' })).toThrow(
      'Select at least one object before applying an object quick style.',
    );
    expect(() => applyObjectStyle(d, { objectId: 'a', styleId: 'Neon' })).toThrow(
      /^Unknown object style "Neon"\. Try: choose one of "obj-style-accent-solid" \(Solid Accent\)/,
    );
  });
});

describe('quick style from the selection', () => {
  const commit = (d: any, p: any) => {
    const log = new OperationLog(d);
    const before = JSON.stringify(d);
    log.applyBatch({ author: 'user', label: p.label, ops: p.ops });
    const r = validateDocument(d);
    expect([...r.schemaErrors, ...r.semanticErrors]).toEqual([]);
    return { log, before };
  };

  it('creates a named style from the object, which then takes it and loses its own look', () => {
    const d = validCourse();
    d.slides[0].objects[0].shape = {
      kind: 'ellipse',
      fill: { type: 'solid', color: '#FF0000' },
      stroke: { widthPx: 2, color: '#00FF00' },
    };
    const p = quickStyleFromSelection(d, { objectId: 'a', name: ' Red Ring ' });
    expect(p.label).toBe('Create "Red Ring" quick style from selection');
    expect(p.style).toEqual({
      id: 'new-object-style-1',
      name: 'Red Ring',
      shape: { kind: 'ellipse', fill: { type: 'solid', color: '#FF0000' }, stroke: { widthPx: 2, color: '#00FF00' } },
    });
    const { log, before } = commit(d, p);
    expect(d.objectStyles).toEqual([p.style]);
    expect(d.slides[0].objects[0]).toMatchObject({ styleId: 'new-object-style-1', shape: { kind: 'ellipse' } });
    expect(d.slides[0].objects[0].shape.fill).toBeUndefined();
    log.undo();
    expect(JSON.stringify(d)).toBe(before);
  });

  it("updates the object's current style, adding a built-in with the object's look, and needs a target", () => {
    const d = validCourse();
    d.slides[0].objects[0].styleId = 'obj-style-button';
    d.slides[0].objects[0].shape = { kind: 'rectangle', fill: { type: 'solid', color: '#123456' } };
    const p = quickStyleFromSelection(d, { objectId: 'a' });
    expect(p.label).toBe('Update "Theme Button" quick style from selection');
    expect(p.ops[0]).toMatchObject({ kind: 'set', prop: ['objectStyles'] });
    commit(d, p);
    expect(d.objectStyles[0]).toMatchObject({
      id: 'obj-style-button',
      shape: { kind: 'rectangle', cornerRadiusPx: 8, fill: { type: 'solid', color: '#123456' } },
    });
    // A second update changes the document's copy in place.
    d.slides[0].objects[0].shape = { kind: 'rectangle', cornerRadiusPx: 20 };
    const again = quickStyleFromSelection(d, { objectId: 'a' });
    expect(again.ops[0]).toMatchObject({ kind: 'set', prop: ['objectStyles', 0] });
    commit(d, again);
    expect(d.objectStyles).toHaveLength(1);
    expect(d.objectStyles[0].shape.cornerRadiusPx).toBe(20);
    delete d.slides[0].objects[0].styleId;
    expect(() => quickStyleFromSelection(d, { objectId: 'a' })).toThrow(
      'Provide a styleId to update or a non-empty name to create a new object quick style from the selection.',
    );
    expect(() => quickStyleFromSelection(d, { objectId: 'a', styleId: 'nope' })).toThrow(
      /^Unknown object style "nope"\. Try: choose one of .*\(list_styles describes each\)\.$/,
    );
  });
});
