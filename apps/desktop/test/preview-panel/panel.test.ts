import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { MountOptions } from '../../src/preview/mount';

const frames: Array<{ options: MountOptions; dispose: ReturnType<typeof vi.fn>; viewport: ReturnType<typeof vi.fn> }> =
  [];
vi.mock('../../src/preview/mount', async (original) => ({
  ...(await original<typeof import('../../src/preview/mount')>()),
  mountPreviewFrame: (options: MountOptions) => {
    const frame = { options, dispose: vi.fn(), viewport: vi.fn() };
    frames.push(frame);
    return frame;
  },
}));

const { default: Preview } = await import('../../src/preview/panel/Preview.vue');
const { default: PlayHere } = await import('../../src/preview/panel/PlayHere.vue');

const text = (id: string, plain: string) => ({
  id,
  type: 'text',
  bounds: { x: 10, y: 10, width: 200, height: 40 },
  text: { plain },
});
const base = {
  schemaVersion: '0.1.0',
  id: 'course-1',
  title: 'Course',
  source: { format: 'synthetic', artifact: 'synthetic' },
  canvas: { layout: 'fixed', width: 400, height: 300 },
  variables: [{ id: 'v1', name: 'Score', type: 'number', kind: 'user', defaultValue: 3 }],
  slides: [
    { id: 's1', title: 'One', kind: 'content', layout: 'fixed', objects: [text('t1', 'First')] },
    { id: 's2', title: 'Two', kind: 'content', layout: 'fixed', objects: [text('t2', 'Second')] },
  ],
};
const escaping = {
  ...base,
  slides: [
    {
      ...base.slides[0]!,
      triggers: [
        {
          id: 'tr',
          event: { type: 'timelineStart' },
          actions: [
            { type: 'executeJavaScript', code: 'window.parent.__PELMAR__.invoke("save"); fetch("ipc://localhost/x")' },
          ],
        },
      ],
    },
    base.slides[1]!,
  ],
};

function storage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return { getItem: (k: string) => data.get(k) ?? null, setItem: (k: string, v: string) => void data.set(k, v), data };
}
const reader = async () => new Uint8Array(0);

beforeEach(() => {
  frames.length = 0;
});
afterEach(() => {
  document.body.innerHTML = '';
});

function open(props: Record<string, unknown>) {
  return mount(Preview, {
    props: { frameBase: 'http://127.0.0.1/preview-frame/', storage: storage(), ...props } as any,
    attachTo: document.body,
  });
}

describe('Preview panel', () => {
  it('plays a course without scripts in the editor, logs its events and leaves on Escape', async () => {
    const w = open({ doc: base, startSlideId: 's2', readAsset: reader });
    await flushPromises();
    expect(frames).toHaveLength(0);
    expect(w.find('[data-preview-run-scripts]').exists()).toBe(false);
    expect(w.text()).toContain('Previewing: Two');
    expect(w.find('[data-preview-current-slide]').text()).toBe('Two');
    expect(w.find('[data-preview-log]').text()).toContain('Slide entered: Two');
    expect(w.find('[data-preview-variables]').text()).toContain('Score3');
    expect(w.text()).toContain('1 earlier slide was not played.');
    expect(w.text()).toContain('No layers open on this slide.');
    expect(w.find('[data-preview-player] .dm-player').exists()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(w.emitted('exit')).toHaveLength(1);
    w.unmount();
  });

  it('runs a course with scripts in the isolated frame and shows its state and log', async () => {
    const w = open({ doc: escaping, startSlideId: 's1', readAsset: reader });
    await flushPromises();
    expect(frames).toHaveLength(1);
    const { options } = frames[0]!;
    expect(options.title).toBe('Course preview');
    expect(options.document.player?.runCourseJavaScript).not.toBe(false);
    expect(options.document.slides[0].triggers).toHaveLength(1);
    expect(w.text()).toContain('Course scripts run in Preview inside an isolated frame.');
    options.mounted();
    options.snapshot({ currentSlideId: 's2', openLayerIds: [], variables: { v1: 9 }, quizzes: {} });
    options.log({ seq: 4, at: 1, summary: 'Slide entered: Two (next)', eventType: 'slideEntered' });
    await flushPromises();
    expect(w.attributes('data-preview-mode')).toBe('running');
    expect(w.find('[data-preview-current-slide]').text()).toBe('Two');
    expect(w.find('[data-preview-variables]').text()).toContain('Score9');
    expect(w.find('[data-preview-log]').text()).toBe('#4 Slide entered: Two (next)');
    expect(w.text()).toContain('Interaction log (latest 1 / 16)');
    w.unmount();
    expect(frames[0]!.dispose).toHaveBeenCalled();
  });

  it('falls back to the editor player with scripts off when the frame cannot be verified, and names the escape attempts', async () => {
    const w = open({ doc: escaping, startSlideId: 's1', readAsset: reader });
    await flushPromises();
    frames[0]!.options.fallback('policy');
    await flushPromises();
    const notice = w.find('[data-preview-frame-fallback-reason]');
    expect(notice.attributes('data-preview-frame-fallback-reason')).toBe('policy');
    expect(notice.text()).toBe(
      'The isolated frame could not be verified on this computer, so course scripts stay off in Preview.',
    );
    expect(w.attributes('data-preview-mode')).toBe('fallback');
    expect(w.text()).toContain('Scripts do not run in Preview; they run in the published course');
    const log = w.find('[data-preview-log]').text();
    expect(log).toContain(
      'Action skipped: executeJavaScript (executeJavaScript; interaction script text references [best-effort hint]: window.__PELMAR__, window.parent, fetch, ipc.invoke)',
    );
    expect(w.find('[data-preview-player] iframe').exists()).toBe(false);
    w.unmount();
  });

  it('switching course scripts off stores it and restarts in the editor; a late failure of the old frame is ignored', async () => {
    const store = storage();
    const w = open({ doc: escaping, startSlideId: 's1', readAsset: reader, storage: store });
    await flushPromises();
    const old = frames[0]!;
    await w.find('[data-preview-run-scripts]').setValue(false);
    await flushPromises();
    expect(store.data.get('dm-preview-run-course-scripts')).toBe('off');
    expect(old.dispose).toHaveBeenCalled();
    expect(frames).toHaveLength(1);
    expect(w.attributes('data-preview-mode')).toBe('off');
    old.options.fallback('asset');
    await flushPromises();
    expect(w.find('[data-preview-frame-fallback-reason]').exists()).toBe(false);
    await w.find('[data-preview-run-scripts]').setValue(true);
    await flushPromises();
    expect(frames).toHaveLength(2);
    expect(store.data.get('dm-preview-run-course-scripts')).toBe('on');
    w.unmount();
  });

  it('keeps scripts off without a bounded reader or when the course turns them off', async () => {
    const a = open({ doc: escaping, startSlideId: 's1' });
    await flushPromises();
    expect(frames).toHaveLength(0);
    expect(a.text()).toContain('Scripts do not run in Preview; they run in the published course');
    a.unmount();
    const b = open({
      doc: { ...escaping, player: { runCourseJavaScript: false } },
      startSlideId: 's1',
      readAsset: reader,
    });
    await flushPromises();
    expect(frames).toHaveLength(0);
    expect(b.find('[data-preview-run-scripts]').exists()).toBe(false);
    expect(b.text()).toContain('This course has its scripts turned off in its player settings');
    expect(b.text()).not.toContain('Scripts do not run in Preview; they run');
    b.unmount();
  });

  it('sizes the player for a device, tells the frame and offers scopes and Open in browser', async () => {
    const doc = { ...escaping, sections: [{ id: 'sec', title: ' Basics ', slideIds: ['s1'] }] };
    const w = open({ doc, startSlideId: 's1', readAsset: reader, openInBrowserReason: null });
    await flushPromises();
    expect(w.findAll('select[aria-label="Preview scope"] option').map((o) => o.text())).toEqual([
      'Preview from this slide',
      'Preview this section (Basics)',
      'Preview this slide only',
      'Whole course',
    ]);
    await w.find('select').setValue('course');
    expect(w.emitted('update:scope')).toEqual([['course']]);
    expect(w.find('[data-preview-orientation]').exists()).toBe(false);
    await w.find('[data-preview-device="phone"]').trigger('click');
    expect(w.find('[data-preview-size]').text()).toBe('390 × 844');
    expect(frames[0]!.viewport).toHaveBeenLastCalledWith({ width: 390, height: 844 });
    const host = w.find('[data-preview-player]').element as HTMLElement;
    expect(host.style.width).toBe('670px');
    expect(host.style.height).toBe('944px');
    await w.find('[data-preview-orientation="landscape"]').trigger('click');
    expect(w.find('[data-preview-size]').text()).toBe('667 × 375');
    await w.find('[data-preview-device="fit"]').trigger('click');
    expect(frames[0]!.viewport).toHaveBeenLastCalledWith(null);
    expect(host.getAttribute('style')).toBeNull();
    const button = w.find('[data-preview-open-in-browser]');
    expect(button.attributes('title')).toBe('Open a preview copy of the whole course in your default browser');
    await button.trigger('click');
    expect(w.emitted('open-in-browser')).toHaveLength(1);
    w.unmount();
  });

  it('shows the Open-in-browser reason as a disabled button, and no section without one', async () => {
    const w = open({ doc: base, openInBrowserReason: 'Open in browser is available in the desktop app.' });
    await flushPromises();
    const button = w.find('[data-preview-open-in-browser]');
    expect(button.attributes('disabled')).toBeDefined();
    expect(button.attributes('title')).toBe('Open in browser is available in the desktop app.');
    w.unmount();
    const none = open({ doc: base });
    await flushPromises();
    expect(none.find('[data-preview-open-in-browser]').exists()).toBe(false);
    none.unmount();
  });
});

describe('Play here', () => {
  const interaction = {
    id: 'wi',
    name: 'Sorter',
    type: 'webObject',
    bounds: { x: 40, y: 60, width: 300, height: 200 },
    web: { url: 'x', interaction: { entryAssetId: 'entry' } },
  };
  const doc = {
    ...base,
    assets: [{ id: 'entry', type: 'document', uri: 'assets/i.html' }],
    slides: [
      {
        ...base.slides[0]!,
        objects: [interaction, { id: 'plain', type: 'webObject', bounds: interaction.bounds, web: { url: 'x' } }],
      },
    ],
  };
  const rect = { left: 10, top: 20, width: 300, height: 200 };
  const play = (props: Record<string, unknown>) =>
    mount(PlayHere, {
      props: {
        doc,
        slideId: 's1',
        objectId: 'wi',
        rect,
        readAsset: reader,
        frameBase: 'http://127.0.0.1/preview-frame/',
        ...props,
      } as any,
      attachTo: document.body,
    });

  it('plays the interaction in a frame and stops on Escape without keeping its values', async () => {
    const w = play({});
    await flushPromises();
    expect(frames).toHaveLength(1);
    expect(frames[0]!.options.title).toBe('Playing Sorter');
    expect(frames[0]!.options.seed).toBe(1);
    frames[0]!.options.mounted();
    frames[0]!.options.snapshot({ currentSlideId: 's1', openLayerIds: [], variables: { v1: 4 }, quizzes: {} });
    await flushPromises();
    expect(w.attributes('data-play-here-status')).toBe('playing');
    expect(w.text()).toContain('Score = 4');
    const key = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    window.dispatchEvent(key);
    await flushPromises();
    expect(key.defaultPrevented).toBe(true);
    expect(w.emitted('stop')).toEqual([[null]]);
    expect(frames[0]!.dispose).toHaveBeenCalled();
    expect(w.text()).not.toContain('Score = 4');
    window.dispatchEvent(new Event('resize'));
    expect(w.emitted('stop')).toHaveLength(1);
    w.unmount();
  });

  it.each([
    ['a press outside', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
    ['a window resize', () => window.dispatchEvent(new Event('resize'))],
  ])('stops on %s', async (_name, act) => {
    const w = play({});
    await flushPromises();
    act();
    expect(w.emitted('stop')).toEqual([[null]]);
    w.unmount();
  });

  it('keeps playing on a press inside, and stops with the frame failure message', async () => {
    const w = play({});
    await flushPromises();
    w.find('[data-play-here-stop]').element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(w.emitted('stop')).toBeUndefined();
    frames[0]!.options.fallback('bootstrap');
    expect(w.emitted('stop')).toEqual([
      ['This interaction could not start in the isolated frame. Preview the slide to try it.'],
    ]);
    w.unmount();
  });

  it.each([
    ['a plain web object', { objectId: 'plain' }, 'Only a custom interaction can play here.'],
    [
      'scripts turned off',
      { doc: { ...doc, player: { runCourseJavaScript: false } } },
      'This course turns scripts off, so its interactions do not run.',
    ],
    [
      'no frame',
      { frameBase: null },
      'Play here needs the isolated preview frame, which is not available here. Preview the slide to try it.',
    ],
    [
      'no reader',
      { readAsset: undefined },
      'Play here needs the isolated preview frame, which is not available here. Preview the slide to try it.',
    ],
  ])('stops at once for %s', async (_name, props, message) => {
    const w = play(props);
    await flushPromises();
    expect(frames).toHaveLength(0);
    expect(w.emitted('stop')).toEqual([[message]]);
    w.unmount();
  });
});

describe('Preview panel with a course that cannot play', () => {
  it('says so in a sentence instead of a player', async () => {
    const w = open({ doc: { ...base, slides: [] } });
    await flushPromises();
    expect(w.find('[role="alert"]').text()).toBe(
      'This course has no slides to preview. Add a slide, then preview it again.',
    );
    expect(w.find('.dm-player').exists()).toBe(false);
    w.unmount();
  });
});
