// Its own file: the fitting code keeps one set of observers per document, made on first use.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bindAutoFit } from '../src/render/autofit';
import { options } from './helpers';

/** Records every observer made and what it observes, and lets a test call it back. */
class RecordingObserver {
  static made: RecordingObserver[] = [];
  targets: Element[] = [];
  constructor(readonly callback: ResizeObserverCallback) {
    RecordingObserver.made.push(this);
  }
  observe(target: Element) {
    this.targets.push(target);
  }
  unobserve(target: Element) {
    this.targets = this.targets.filter((t) => t !== target);
  }
  disconnect() {
    this.targets = [];
  }
  fire() {
    this.callback([], this as unknown as ResizeObserver);
  }
}

const object = { id: 't', type: 'text', textBox: { autoFit: 'shrinkText' } };

/** A box whose content height follows its font size; its own height can be changed. */
function sizedBox(content: number) {
  const box = document.createElement('div');
  box.style.fontSize = '16px';
  box.append(document.createElement('span'));
  const size = { height: 50 };
  Object.defineProperties(box, {
    clientWidth: { get: () => 100 },
    clientHeight: { get: () => size.height },
    scrollWidth: { get: () => 100 },
    scrollHeight: { get: () => (content * parseFloat(box.style.fontSize)) / 16 },
  });
  document.body.append(box);
  return { box, size };
}

describe('fitting observers', () => {
  const original = window.ResizeObserver;
  beforeAll(() => {
    window.ResizeObserver = RecordingObserver as unknown as typeof ResizeObserver;
  });
  afterAll(() => {
    window.ResizeObserver = original;
  });

  it('observes the root element once whatever the number of boxes, so no box is held by the root', () => {
    const boxes = Array.from({ length: 5 }, () => sizedBox(40).box);
    for (const box of boxes) bindAutoFit(box, object, options());
    const onRoot = RecordingObserver.made.filter((o) => o.targets.includes(document.documentElement));
    expect(onRoot).toHaveLength(1);
    expect(onRoot[0]!.targets).toEqual([document.documentElement]);
    for (const box of boxes) {
      const own = RecordingObserver.made.filter((o) => o.targets.includes(box));
      expect(own).toHaveLength(1);
      expect(own[0]!.targets).toEqual([box]);
    }
  });

  it('fits the boxes in the document again when the root element resizes, and leaves unchanged ones alone', () => {
    const shrunk = sizedBox(40);
    const kept = sizedBox(40);
    bindAutoFit(shrunk.box, object, options());
    bindAutoFit(kept.box, object, options());
    expect(shrunk.box.getAttribute('data-ccf-autofit-scale')).toBe('1');
    shrunk.size.height = 20;
    kept.box.setAttribute('data-ccf-autofit-scale', 'untouched');
    RecordingObserver.made.find((o) => o.targets.includes(document.documentElement))!.fire();
    expect(shrunk.box.getAttribute('data-ccf-autofit-scale')).toBe('0.5');
    expect(kept.box.getAttribute('data-ccf-autofit-scale')).toBe('untouched');
  });
});
