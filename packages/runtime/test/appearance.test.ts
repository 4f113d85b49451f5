import { describe, expect, it } from 'vitest';
import {
  applyObjectStylePreset,
  applyScriptOverride,
  bindStateAppearance,
  inheritedFill,
  scriptedText,
  stateAppearance,
} from '../src/render/appearance';

const radial = {
  type: 'gradient',
  gradient: {
    kind: 'radial',
    stops: [
      { color: '#000000', position: 0 },
      { color: '#FFFFFF', position: 1 },
    ],
    center: { x: 0.5, y: 0.5 },
  },
};

describe('inheritedFill', () => {
  const cases: Array<[string, any, any, any]> = [
    ['no base: the overlay whole', undefined, { type: 'solid', color: '#FF0000' }, { type: 'solid', color: '#FF0000' }],
    [
      'solid over gradient replaces it whole',
      radial,
      { type: 'solid', color: '#FF0000' },
      { type: 'solid', color: '#FF0000' },
    ],
    [
      'radial over radial keeps the stops when only the centre is new',
      radial,
      { type: 'gradient', gradient: { kind: 'radial', center: { x: 0, y: 1 } } },
      { type: 'gradient', gradient: { kind: 'radial', stops: radial.gradient.stops, center: { x: 0, y: 1 } } },
    ],
    [
      'linear over radial replaces',
      radial,
      { type: 'gradient', gradient: { kind: 'linear', angleDeg: 90 } },
      { type: 'gradient', gradient: { kind: 'linear', angleDeg: 90 } },
    ],
    [
      'image over image merges field by field',
      { type: 'image', assetId: 'a', fit: 'cover' },
      { type: 'image', assetId: 'b' },
      { type: 'image', assetId: 'b', fit: 'cover' },
    ],
    [
      'solid over solid: the overlay',
      { type: 'solid', color: '#000000', opacity: 0.5 },
      { type: 'solid', color: '#FFFFFF' },
      { type: 'solid', color: '#FFFFFF' },
    ],
  ];
  for (const [name, base, over, expected] of cases) it(name, () => expect(inheritedFill(base, over)).toEqual(expected));
});

describe('presets and state appearance', () => {
  const styles = [
    {
      id: 'p',
      opacity: 0.5,
      textBox: { wrap: false, marginsPx: { left: 1, top: 2, right: 3, bottom: 4 } },
      image: { fit: 'contain', crop: { left: 0.1, top: 0.1 } },
      shape: { fill: radial, stroke: { color: '#000000', widthPx: 2 } },
    },
  ];
  it('takes only opacity, text box, image and shape from the preset, the object winning', () => {
    const o = {
      id: 'o',
      type: 'image',
      styleId: 'p',
      textBox: { marginsPx: { left: 9 } },
      image: { assetId: 'a', crop: { top: 0.2 } },
      shape: { stroke: { widthPx: 5 } },
    };
    const a = applyObjectStylePreset(o, styles);
    expect(a.opacity).toBe(0.5);
    expect(a.textBox).toEqual({ wrap: false, marginsPx: { left: 9, top: 2, right: 3, bottom: 4 } });
    expect(a.image).toEqual({ fit: 'contain', assetId: 'a', crop: { left: 0.1, top: 0.2 } });
    expect(a.shape).toEqual({ fill: radial, stroke: { color: '#000000', widthPx: 5 } });
    expect(applyObjectStylePreset({ id: 'x', type: 'shape', styleId: 'missing', opacity: 1 }, styles)).toEqual({
      id: 'x',
      type: 'shape',
      styleId: 'missing',
      opacity: 1,
    });
    expect(applyObjectStylePreset({ id: 'x', type: 'shape', styleId: 'p' }, styles).image).toBeUndefined();
  });

  it('normal state first, then the given state, then the breakpoint bounds', () => {
    const o = {
      id: 'o',
      type: 'shape',
      bounds: { x: 0, y: 0, width: 10, height: 10 },
      shape: { fill: radial },
      states: [
        { name: 'N', builtIn: 'normal', opacity: 0.9, shadow: { color: '#111111', blurPx: 2 } },
        { name: 'H', builtIn: 'hover', fill: { type: 'solid', color: '#00FF00' }, shadow: { blurPx: 6 } },
      ],
      breakpointOverrides: [{ breakpointId: 'bp', bounds: { x: 1, y: 1, width: 5, height: 5 } }],
    };
    const h = stateAppearance(o, o.states[1], { id: 'bp' });
    expect(h.shape).toEqual({ fill: { type: 'solid', color: '#00FF00' }, shadow: { color: '#111111', blurPx: 6 } });
    expect(h.opacity).toBe(0.9);
    expect(h.bounds).toEqual({ x: 1, y: 1, width: 5, height: 5 });
    expect(stateAppearance(o, null, null).shape.fill).toBe(radial);
  });
});

describe('script overrides', () => {
  const base = {
    id: 'o',
    type: 'text',
    bounds: { x: 1, y: 2, width: 3, height: 4 },
    text: {
      plain: 'old',
      direction: 'rtl',
      paragraphs: [
        { align: 'center', runs: [{ text: 'a' }, { text: 'b', style: { bold: true } }] },
        { align: 'left', runs: [] },
      ],
    },
  };
  it('a width alone keeps x, y and height', () => {
    expect(applyScriptOverride(base, { width: 9 }).bounds).toEqual({ x: 1, y: 2, width: 9, height: 4 });
    expect(applyScriptOverride({ id: 'n', type: 'text' }, { width: 9 }).bounds).toBeUndefined();
    expect(applyScriptOverride(base, undefined)).toBe(base);
  });
  it('two lines become two centred paragraphs with one bold run each', () => {
    expect(applyScriptOverride(base, { text: 'one\ntwo' }).text).toEqual({
      plain: 'one\ntwo',
      direction: 'rtl',
      paragraphs: [
        { align: 'center', runs: [{ text: 'one', style: { bold: true } }] },
        { align: 'center', runs: [{ text: 'two', style: { bold: true } }] },
      ],
    });
    expect(scriptedText({ plain: 'x' }, 'y')).toEqual({ plain: 'y' });
  });
});

describe('bindStateAppearance', () => {
  const make = (o: any, initial: string | null) => {
    let name = initial;
    const subs = new Set<() => void>();
    const repaints: any[] = [];
    let bp: any = null;
    const states = {
      get: (id: string) => (id === o.id ? (o.states.find((s: any) => s.name === name) ?? null) : null),
      name: () => name,
      subscribe: (_id: string, cb: () => void) => (subs.add(cb), () => subs.delete(cb)),
    };
    const frame = document.createElement('div');
    frame.setAttribute('data-ccf-object', o.id);
    const span = document.createElement('span');
    span.style.fontSize = '13px';
    frame.append(span);
    document.body.append(frame);
    const release = bindStateAppearance(
      o,
      frame,
      null,
      [],
      { states, getBreakpoint: () => bp, repaint: (a, c) => repaints.push([a.opacity ?? null, c]) },
      () => undefined,
    );
    return {
      frame,
      span,
      repaints,
      release,
      go(n: string | null) {
        name = n;
        for (const s of [...subs]) s();
      },
      setBp(b: any) {
        bp = b;
        for (const s of [...subs]) s();
      },
    };
  };
  const obj = {
    id: 'o',
    type: 'shape',
    bounds: { x: 1, y: 2, width: 30, height: 40 },
    breakpointOverrides: [{ breakpointId: 'small', fontSizePt: 20 }],
    states: [
      { name: 'N', builtIn: 'normal' },
      { name: 'Faded', opacity: 0.4 },
      { name: 'Gone', builtIn: 'hidden' },
      { name: 'Red', fill: { type: 'solid', color: '#FF0000' } },
    ],
  };
  it('an opacity-only state changes opacity; the same signature draws nothing again', () => {
    const t = make(obj, 'N');
    expect(t.frame.getAttribute('data-ccf-state')).toBe('N');
    t.go('Faded');
    expect(t.frame.style.opacity).toBe('0.4');
    expect(t.repaints).toHaveLength(0);
    t.go('Gone');
    t.go('Gone');
    expect(t.frame.hidden).toBe(true);
    expect(t.repaints).toHaveLength(0);
    t.go('Red');
    t.go('Red');
    expect(t.repaints).toEqual([[null, { text: false, image: false }]]);
    t.release();
    t.go('N');
    expect(t.frame.getAttribute('data-ccf-state')).toBe('Red');
  });
  it('after the first paint, news of the same state leaves a moved frame where it is', () => {
    const t = make(obj, 'N');
    // As a motion path leaves it.
    t.frame.style.left = '99px';
    t.go('N');
    expect(t.frame.style.left).toBe('99px');
    expect(t.repaints).toHaveLength(0);
    t.go('Faded');
    expect(t.frame.style.left).toBe('1px');
    expect(t.repaints).toHaveLength(0);
  });
  it('a hidden state hides and inerts; leaving it restores the earlier flags', () => {
    const t = make(obj, 'N');
    t.go('Gone');
    expect([t.frame.hidden, t.frame.hasAttribute('inert')]).toEqual([true, true]);
    t.go('N');
    expect([t.frame.hidden, t.frame.hasAttribute('inert')]).toEqual([false, false]);
  });
  it('without a breakpoint text size, a repaint keeps the sizes given after drawing', () => {
    const t = make({ ...obj, breakpointOverrides: [] }, 'N');
    // As shrink-to-fit gives them once the frame is in the page.
    t.span.style.fontSize = '9px';
    t.go('Red');
    expect(t.repaints).toHaveLength(1);
    expect(t.span.style.fontSize).toBe('9px');
  });
  it('a breakpoint font size applies in px and leaving it restores each inline size', () => {
    const t = make(obj, 'N');
    t.setBp({ id: 'small' });
    expect(parseFloat(t.span.style.fontSize)).toBeCloseTo((20 * 96) / 72, 4);
    t.setBp(null);
    expect(t.span.style.fontSize).toBe('13px');
    expect(t.frame.style.fontSize).toBe('');
  });
});
