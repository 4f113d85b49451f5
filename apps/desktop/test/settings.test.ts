import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { normaliseAppearance, resolveAppearance, useAppSettings } from '../src/settings/app-settings';
import {
  clampSize,
  inspectorWidthInUse,
  parsePanelLayout,
  readPanelLayout,
  responsiveDefaults,
  writePanelLayout,
} from '../src/settings/panel-layout';
import { createStatusLine, statusDuration } from '../src/shell/status-line';

const good = {
  version: 1,
  slidesWidth: 240,
  inspectorWidth: 300,
  inspectorHeight: 320,
  slidesCollapsed: false,
  inspectorCollapsed: true,
};

describe('panel layout', () => {
  it.each([
    ['well formed', JSON.stringify(good), { ...good, version: undefined }],
    [
      'clamped and rounded',
      JSON.stringify({ ...good, slidesWidth: 500, inspectorWidth: 100.6, inspectorHeight: 499.6 }),
      { slidesWidth: 360, inspectorWidth: 280, inspectorHeight: 500 },
    ],
    ['extra key', JSON.stringify({ ...good, extra: 1 }), undefined],
    ['missing key', JSON.stringify({ ...good, slidesCollapsed: undefined }), undefined],
    ['version 2', JSON.stringify({ ...good, version: 2 }), undefined],
    ['too long', JSON.stringify(good) + ' '.repeat(2048), undefined],
    ['array', '[1,2]', undefined],
    ['not json', '{', undefined],
    ['string flag', JSON.stringify({ ...good, slidesCollapsed: 'true' }), undefined],
    [
      'proto key',
      '{"__proto__":{"x":1},"version":1,"slidesWidth":240,"inspectorWidth":300,"inspectorHeight":320,"slidesCollapsed":false}',
      undefined,
    ],
    ['null', null, undefined],
  ])('%s', (_name, text, expected) => {
    const parsed = parsePanelLayout(text);
    if (expected === undefined) expect(parsed).toBeUndefined();
    else expect(parsed).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
  });

  it('clamps one size, with the default for non-numbers', () => {
    expect([
      clampSize('slidesWidth', Number.NaN),
      clampSize('inspectorHeight', 10),
      clampSize('inspectorWidth', 'x'),
    ]).toEqual([240, 180, 300]);
  });

  it.each([
    [1600, 1000, 500],
    [300, undefined, 280],
    [300, 500, 280],
    [900, 1400, 700],
  ])('inspector width %s in a %s px window is used as %s', (stored, width, used) => {
    expect(inspectorWidthInUse(stored, width)).toBe(used);
  });

  it.each([
    [800, 180, 280],
    [860, 180, 280],
    [861, 220, 280],
    [1300, 220, 280],
    [1301, 240, 300],
  ])('responsive defaults at %s px', (width, slides, inspector) => {
    expect(responsiveDefaults(width)).toEqual({ slidesWidth: slides, inspectorWidth: inspector });
  });

  it('round-trips through storage and reports a failed write', () => {
    localStorage.clear();
    expect(
      writePanelLayout({
        slidesWidth: 200,
        inspectorWidth: 400,
        inspectorHeight: 200,
        slidesCollapsed: true,
        inspectorCollapsed: false,
      }),
    ).toBe(true);
    expect(readPanelLayout()).toEqual({
      slidesWidth: 200,
      inspectorWidth: 400,
      inspectorHeight: 200,
      slidesCollapsed: true,
      inspectorCollapsed: false,
    });
    const spy = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(
      writePanelLayout({
        slidesWidth: 200,
        inspectorWidth: 400,
        inspectorHeight: 200,
        slidesCollapsed: true,
        inspectorCollapsed: false,
      }),
    ).toBe(false);
    spy.mockRestore();
    localStorage.clear();
  });
});

describe('appearance', () => {
  it.each([
    ['system', true, true, 'contrast'],
    ['system', false, true, 'dark'],
    ['system', false, false, 'light'],
    ['light', true, true, 'light'],
    ['contrast', false, false, 'contrast'],
  ] as const)('%s with forced colours %s and dark %s resolves to %s', (choice, forcedColors, prefersDark, expected) => {
    expect(resolveAppearance(choice, { forcedColors, prefersDark })).toBe(expected);
  });
  it('unknown choices read as system', () => {
    expect([normaliseAppearance('Dark'), normaliseAppearance(undefined), normaliseAppearance('dark')]).toEqual([
      'system',
      'system',
      'dark',
    ]);
  });
  it("the store applies and stores the choice, re-reads another window's change and removes the attribute on stop", () => {
    setActivePinia(createPinia());
    localStorage.setItem('dunmarrow.appearance', 'weird');
    const settings = useAppSettings();
    const stop = settings.start();
    expect(settings.appearance).toBe('system');
    settings.setAppearance('dark');
    expect(document.documentElement.getAttribute('data-dm-appearance')).toBe('dark');
    expect(localStorage.getItem('dunmarrow.appearance')).toBe('dark');
    localStorage.setItem('dunmarrow.appearance', 'contrast');
    window.dispatchEvent(new StorageEvent('storage', { key: 'dunmarrow.appearance' }));
    expect(document.documentElement.getAttribute('data-dm-appearance')).toBe('contrast');
    stop();
    expect(document.documentElement.hasAttribute('data-dm-appearance')).toBe(false);
    localStorage.clear();
  });
});

describe('status line', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  it.each([
    [20, 6000],
    [100, 6000],
    [150, 9000],
    [400, 15000],
  ])('a %s-character text stays %s ms', (n, ms) => {
    expect(statusDuration('x'.repeat(n))).toBe(ms);
    const line = createStatusLine();
    line.show('x'.repeat(n));
    vi.advanceTimersByTime(ms - 1);
    expect(line.visible.value).toBe(true);
    vi.advanceTimersByTime(1);
    expect(line.visible.value).toBe(false);
  });
  it('the same text twice shows again; a pause holds it; dismiss hides at once', () => {
    const line = createStatusLine();
    line.show('Saved.');
    vi.advanceTimersByTime(6000);
    expect(line.visible.value).toBe(false);
    line.show('Saved.');
    expect(line.counter.value).toBe(2);
    expect(line.visible.value).toBe(true);
    line.pause();
    vi.advanceTimersByTime(60000);
    expect(line.visible.value).toBe(true);
    line.resume();
    vi.advanceTimersByTime(5999);
    expect(line.visible.value).toBe(true);
    line.dismiss();
    expect(line.visible.value).toBe(false);
  });
  it('a newer text restarts the time', () => {
    const line = createStatusLine();
    line.show('one');
    vi.advanceTimersByTime(5000);
    line.show('two');
    vi.advanceTimersByTime(5000);
    expect(line.visible.value).toBe(true);
    expect(line.text.value).toBe('two');
  });
});
