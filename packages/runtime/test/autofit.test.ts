import { describe, expect, it } from 'vitest';
import { bindAutoFit, refreshAutoFit } from '../src/render/autofit';
import { options, profileWith } from './helpers';

/** A box whose content height follows its font size, standing in for layout that happy-dom lacks. */
function sizedBox(contentAt16: number, height = 50) {
  const box = document.createElement('div');
  box.style.fontSize = '16px';
  const span = document.createElement('span');
  span.style.fontSize = '20px';
  span.style.lineHeight = '24px';
  box.append(span);
  const scale = () => parseFloat(box.style.fontSize) / 16;
  Object.defineProperties(box, {
    clientWidth: { get: () => 100 },
    clientHeight: { get: () => height },
    scrollWidth: { get: () => 100 },
    scrollHeight: { get: () => contentAt16 * scale() },
  });
  document.body.append(box);
  return { box, span };
}

describe('shrinkText', () => {
  const object = { id: 't', type: 'text', textBox: { autoFit: 'shrinkText' } };
  it.each<[string, number, number, string]>([
    // name, content height at full size, minScale, recorded scale
    ['text that fits keeps scale 1', 40, 0.25, '1'],
    ['text that fits at half size stops on the 1/64 grid', 100, 0.25, '0.5'],
    [
      'text that needs 0.3 takes the first grid step at or below it',
      50 / 0.3,
      0.25,
      String(Math.round((1 - 45 / 64) * 1e6) / 1e6),
    ],
    ['text that never fits ends at the 0.25 bound', 10_000, 0.25, '0.25'],
    ['minScale 0 is bounded by 1/64', 100_000, 0, '0.015625'],
  ])('%s', (_n, content, minScale, scale) => {
    const { box, span } = sizedBox(content);
    bindAutoFit(box, object, options({}, {}, profileWith({ 'text.autoFit.minScale': minScale })));
    expect(box.getAttribute('data-ccf-autofit')).toBe('shrinkText');
    expect(box.getAttribute('data-ccf-autofit-scale')).toBe(scale);
    const s = Number(scale);
    expect(parseFloat(box.style.fontSize)).toBeCloseTo(16 * s, 3);
    expect(parseFloat(span.style.fontSize)).toBeCloseTo(20 * s, 3);
    expect(parseFloat(span.style.lineHeight)).toBeCloseTo(24 * s, 3);
  });
  it('a box without an inline size and that fits gets no inline font size', () => {
    const box = document.createElement('div');
    Object.defineProperties(box, {
      clientWidth: { get: () => 10 },
      clientHeight: { get: () => 10 },
      scrollHeight: { get: () => 5 },
      scrollWidth: { get: () => 5 },
    });
    document.body.append(box);
    bindAutoFit(box, object, options());
    expect(box.style.fontSize).toBe('');
    const empty = document.createElement('div');
    document.body.append(empty);
    bindAutoFit(empty, object, options());
    expect([empty.getAttribute('data-ccf-autofit-scale'), empty.style.fontSize]).toEqual(['1', '']);
  });
  it('a box bound before it is attached is fitted when it enters the document; refreshing starts from the authored sizes', async () => {
    const { box } = sizedBox(100);
    box.remove();
    bindAutoFit(box, object, options());
    expect(box.hasAttribute('data-ccf-autofit-scale')).toBe(false);
    document.body.append(box);
    await new Promise((r) => setTimeout(r, 0));
    expect(box.getAttribute('data-ccf-autofit-scale')).toBe('0.5');
    refreshAutoFit(box);
    expect(box.style.fontSize).toBe('8px');
  });
  it('any other mode binds nothing', () => {
    const { box } = sizedBox(100);
    bindAutoFit(box, { id: 'x', type: 'text' }, options());
    expect(box.hasAttribute('data-ccf-autofit')).toBe(false);
  });
});
