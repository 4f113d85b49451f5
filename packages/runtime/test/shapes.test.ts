import { describe, expect, it } from 'vitest';
import {
  applyCssFill,
  cssImageUrl,
  fillImageCss,
  geometryPath,
  renderShape,
  roundedRectPath,
  starPath,
} from '../src/render/shapes';
import { options, profileWith } from './helpers';

const shape = (extra: Record<string, unknown>) => ({
  id: 's',
  type: 'shape',
  bounds: { x: 0, y: 0, width: 100, height: 50 },
  ...extra,
});

describe('shape geometry', () => {
  it('clamps rounded corners and draws stars and lines', () => {
    expect(roundedRectPath(40, 20, 30)).toContain('A10 10');
    expect(geometryPath('line', 0, 30)).toBe('M0 0L0 30');
    expect(geometryPath('line', 50, 30)).toBe('M0 15L50 15');
    const star = starPath(100, 100);
    const points = [...star.matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map((m) => [Number(m[1]), Number(m[2])]);
    expect(points).toHaveLength(10);
    expect(Math.min(...points.map((p) => p[0]!))).toBe(0);
    expect(Math.max(...points.map((p) => p[0]!))).toBe(100);
    expect(Math.min(...points.map((p) => p[1]!))).toBe(0);
    expect(Math.max(...points.map((p) => p[1]!))).toBe(100);
    expect(points[0]).toEqual([50, 0]);
  });

  it('places images by fit and escapes addresses', () => {
    expect(fillImageCss('tile')).toEqual({ size: 'auto', repeat: 'repeat', position: 'top left' });
    expect(fillImageCss('stretch').size).toBe('100% 100%');
    expect(cssImageUrl('a"b\\c\n')).toBe('url("a\\22 b\\5c c\\a ")');
  });
});

describe('fills', () => {
  it('paints linear gradients in CSS angles and refuses partial stops', () => {
    const el = document.createElement('div');
    applyCssFill(
      el,
      {
        type: 'gradient',
        gradient: {
          kind: 'linear',
          angleDeg: 0,
          stops: [
            { color: '#ff0000', position: 0 },
            { color: '#0000ff', position: 1 },
          ],
        },
      },
      options(),
    );
    expect(el.style.backgroundImage).toBe('linear-gradient(90deg, #ff0000 0%, #0000ff 100%)');
    applyCssFill(
      el,
      {
        type: 'gradient',
        gradient: {
          kind: 'linear',
          stops: [
            { color: 'red', position: 0 },
            { color: '#0000ff', position: 1 },
          ],
        },
      },
      options(),
    );
    expect(el.style.backgroundImage).toBe('none');
    applyCssFill(
      el,
      {
        type: 'gradient',
        gradient: {
          kind: 'radial',
          stops: [
            { color: '#ff0000', position: 0.333333 },
            { color: '#0000ff', position: 1 },
          ],
        },
      },
      options(),
    );
    expect(el.style.backgroundImage).toBe('radial-gradient(circle at 50% 50%, #ff0000 33.33%, #0000ff 100%)');
  });

  it('draws a 0° linear gradient from left to right in SVG', () => {
    const el = renderShape(
      shape({
        shape: {
          kind: 'star',
          fill: {
            type: 'gradient',
            gradient: {
              kind: 'linear',
              angleDeg: 0,
              stops: [
                { color: '#ff0000', position: 0 },
                { color: '#0000ff', position: 1 },
              ],
            },
          },
        },
      }),
      options(),
    );
    const g = el.querySelector('linearGradient')!;
    expect([g.getAttribute('x1'), g.getAttribute('y1'), g.getAttribute('x2'), g.getAttribute('y2')]).toEqual([
      '0',
      '25',
      '100',
      '25',
    ]);
    expect(el.querySelector('path')!.getAttribute('fill')).toBe(`url(#${g.id})`);
  });

  it('reports missing and unresolved image assets', async () => {
    const events: any[] = [];
    const el = document.createElement('div');
    applyCssFill(el, { type: 'image', assetId: 'nope' }, options({}, { emit: (e) => events.push(e) }));
    applyCssFill(
      el,
      { type: 'image', assetId: 'a1', fit: 'cover' },
      options({ assets: [{ id: 'a1', type: 'image' }] }, { emit: (e) => events.push(e), assets: () => null }),
    );
    await new Promise((r) => setTimeout(r, 0));
    expect(events.map((e) => [e.assetId, e.reason])).toEqual([
      ['nope', 'missing'],
      ['a1', 'unresolved'],
    ]);
    expect(el.style.backgroundSize).toBe('cover');
  });
});

describe('shape elements', () => {
  it('draws a dashed rectangle as a CSS box with an SVG stroke', () => {
    const el = renderShape(
      shape({
        shape: { kind: 'rectangle', fill: { type: 'solid', color: '#ffffff' }, stroke: { widthPx: 2, dash: 'dash' } },
      }),
      options(),
    );
    expect(el.style.backgroundColor).toBe('#ffffff');
    const path = el.querySelector('path')!;
    expect(path.getAttribute('stroke-dasharray')).toBe('4 2');
    expect(path.getAttribute('fill')).toBe('none');
    expect(path.getAttribute('stroke')).toBe('#000000');
  });

  it('never fills an open line, even when its style states a fill', () => {
    const el = renderShape(
      shape({ shape: { kind: 'line', fill: { type: 'solid', color: '#ff0000' }, stroke: { widthPx: 1 } } }),
      options(),
    );
    expect(el.querySelector('path')!.getAttribute('fill')).toBe('none');
  });

  it('marks path shapes without bounds instead of drawing them', () => {
    const el = renderShape({ id: 's', type: 'shape', shape: { kind: 'star' } }, options());
    expect(el.getAttribute('data-ccf-unrendered-shape')).toBe('missing bounds');
    expect(el.querySelector('svg')).toBeNull();
  });

  it('turns an unpainted textless role-button shape into a hotspot', () => {
    const named = renderShape(
      shape({ name: 'Details', accessibility: { role: 'button' }, shape: { fill: { type: 'none' } } }),
      options(),
    );
    expect(named.getAttribute('role')).toBe('button');
    expect(named.tabIndex).toBe(0);
    expect(named.getAttribute('aria-label')).toBe('Details');
    let clicks = 0;
    named.addEventListener('click', () => {
      clicks += 1;
    });
    named.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
    expect(clicks).toBe(1);
    const unnamed = renderShape(shape({ accessibility: { role: 'button' } }), options());
    expect(unnamed.hasAttribute('aria-label')).toBe(false);
    const byId = renderShape(
      shape({ accessibility: { role: 'button' } }),
      options({}, {}, profileWith({ 'accessibleName.whenAbsent': 'id' })),
    );
    expect(byId.getAttribute('aria-label')).toBe('s');
  });

  it('gives buttons only spans as content, even for lists', () => {
    const el = renderShape(
      {
        id: 'b',
        type: 'button',
        bounds: { x: 0, y: 0, width: 100, height: 40 },
        text: {
          plain: 'a',
          paragraphs: [{ runs: [{ text: 'a', style: { linkUrl: 'https://x.example' } }], list: { type: 'bullet' } }],
        },
      },
      options(),
    );
    expect(el.tagName).toBe('BUTTON');
    expect(el.querySelectorAll('*:not(span):not(svg):not(svg *)')).toHaveLength(0);
    expect(el.querySelector('[href]')).toBeNull();
  });

  it('names a button by its object only when its drawn or kept text is blank', () => {
    const button = (plain: string) => ({ ...shape({ name: 'Go on' }), type: 'button', text: { plain } });
    const cases: Array<[string, string, string | null]> = [
      ['Next', 'Next', null],
      ['  ', 'Next', 'Go on'],
      ['Next', '  ', null],
      ['  ', '  ', 'Go on'],
    ];
    for (const [drawn, repainted, label] of cases) {
      const el = renderShape(button(drawn), options());
      expect(el.querySelector('.dm-shape-text')?.tagName, drawn).toBe('SPAN');
      expect(el.getAttribute('aria-label'), drawn).toBe(drawn.trim() ? null : 'Go on');
      // A repaint that keeps the drawn text decides from that text, not from the new state's.
      renderShape(button(repainted), options({}, { target: el, preserveText: true }));
      expect(el.getAttribute('aria-label'), `${drawn} then ${repainted}`).toBe(label);
      expect(el.querySelectorAll('.dm-shape-text')).toHaveLength(1);
    }
  });

  it('keeps the text element when repainting for a new state', () => {
    const obj = shape({ text: { plain: 'keep' }, shape: { fill: { type: 'solid', color: '#111111' } } });
    const el = renderShape(obj, options());
    const text = el.querySelector('.dm-shape-text');
    renderShape(
      { ...obj, shape: { fill: { type: 'solid', color: '#222222' } } },
      options({}, { target: el, preserveText: true }),
    );
    expect(el.querySelector('.dm-shape-text')).toBe(text);
    expect(el.style.backgroundColor).toBe('#222222');
  });

  it('labels pictures and groups by their alternative text', () => {
    const picture = renderShape(
      shape({ accessibility: { altText: 'Logo' }, shape: { fill: { type: 'solid', color: '#111111' } } }),
      options(),
    );
    expect([picture.getAttribute('role'), picture.getAttribute('aria-label')]).toEqual(['img', 'Logo']);
    const group = renderShape(shape({ accessibility: { altText: 'Card' }, text: { plain: 'hi' } }), options());
    expect(group.getAttribute('role')).toBe('group');
  });
});
