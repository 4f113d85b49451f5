import { describe, expect, it } from 'vitest';
import { validateDocument } from '@dunmarrow/zoz';
import { OperationLog } from '../src/log';
import { applyObjectStyle, builtInQuickStyles, findQuickStyle } from '../src/builders/quick-styles';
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
    expect(() => applyObjectStyle(d, { objectIds: [], styleId: 'x' })).toThrow('Select at least one object before applying an object quick style.');
    expect(() => applyObjectStyle(d, { objectId: 'a', styleId: 'Neon' })).toThrow(/^Unknown object style "Neon"\. Try: choose one of "obj-style-accent-solid" \(Solid Accent\)/);
  });
});
