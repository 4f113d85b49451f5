import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '@dunmarrow/ops';

import {
  bookmarkTriggerInput,
  boundTriggers,
  formatForFile,
  MAX_CAPTION_BYTES,
  nextWindow,
  NOT_UTF8,
  readCaptionFile,
  shiftedSentence,
  TOO_LONG,
} from '../../src/inspector/media/caption-model';
import ObjectProperties from '../../src/inspector/object/ObjectProperties.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

describe('caption files and forms', () => {
  it.each([
    ['captions.srt', 'srt'],
    ['CAPTIONS.SRT', 'srt'],
    ['talk.Srt', 'srt'],
    ['talk.vtt', 'vtt'],
    ['talk.srt.txt', 'vtt'],
    ['noext', 'vtt'],
  ])('%s reads as %s', (name, format) => {
    expect(formatForFile(name)).toBe(format);
  });

  it('moves the add form on by two-second windows', () => {
    let w = { inSeconds: 0, outSeconds: 2 };
    const seen: string[] = [];
    for (let k = 0; k < 3; k++) {
      seen.push(`${w.inSeconds}-${w.outSeconds}`);
      w = nextWindow(w.outSeconds);
    }
    expect(seen).toEqual(['0-2', '2-4', '4-6']);
    expect(nextWindow(0.1 + 0.2)).toEqual({ inSeconds: 0.30000000000000004, outSeconds: 2.3 });
  });

  it('words a shift with its sign', () => {
    expect(shiftedSentence(3, 0.5)).toBe('Shifted 3 cue(s) by +0.5s.');
    expect(shiftedSentence(1, 0)).toBe('Shifted 1 cue(s) by +0s.');
    expect(shiftedSentence(2, -1.25)).toBe('Shifted 2 cue(s) by -1.25s.');
  });

  it.each([
    [
      'UTF-8 text',
      new Blob(['WEBVTT\n\n00:00.000 --> 00:01.000\nHi']),
      { text: 'WEBVTT\n\n00:00.000 --> 00:01.000\nHi' },
    ],
    ['200,001 characters', new Blob(['a'.repeat(200_001)]), { problem: TOO_LONG }],
    [
      'more bytes than 200,000 characters can take',
      new Blob([new Uint8Array(MAX_CAPTION_BYTES + 1).fill(97)]),
      { problem: TOO_LONG },
    ],
    ['binary garbage', new Blob([new Uint8Array([0xff, 0xfe, 0x00, 0xc3, 0x28])]), { problem: NOT_UTF8 }],
    ['UTF-16 text', new Blob([new Uint8Array([0x57, 0x00, 0x45, 0x00, 0x42, 0x00])]), { problem: NOT_UTF8 }],
  ])('reads %s', async (_name, blob, expected) => {
    expect(await readCaptionFile(blob)).toEqual(expected);
  });

  it('refuses an oversized file on its size without reading it', async () => {
    const big = { size: MAX_CAPTION_BYTES + 1, arrayBuffer: vi.fn() } as unknown as Blob;
    expect(await readCaptionFile(big)).toEqual({ problem: TOO_LONG });
    expect((big as unknown as { arrayBuffer: ReturnType<typeof vi.fn> }).arrayBuffer).not.toHaveBeenCalled();
  });
});

describe('bookmark triggers', () => {
  it.each([
    ['branch', { type: 'goToSlide', slideId: 's2' }],
    ['overlay', { type: 'showMediaOverlay', objectId: 'vid', slideId: 's2', pauseMedia: true }],
  ] as const)('a %s is one trigger on the bookmark event', (action, expected) => {
    expect(
      bookmarkTriggerInput({
        slideId: 's1',
        objectId: 'vid',
        bookmarkId: 'bm1',
        action,
        targetSlideId: 's2',
        pause: true,
      }),
    ).toEqual({
      slideId: 's1',
      event: { type: 'mediaBookmark', objectId: 'vid', bookmarkId: 'bm1' },
      actions: [expected],
    });
  });

  it('finds the bound triggers on the slide and its layers, only for this object', () => {
    const ev = (objectId: string, bookmarkId: string) => ({ type: 'mediaBookmark', objectId, bookmarkId });
    const slide: JsonObject = {
      triggers: [
        { id: 't1', event: ev('vid', 'a') },
        { id: 't2', event: { type: 'click', objectId: 'vid' } },
        { id: 't3', event: ev('other', 'a') },
      ],
      layers: [{ id: 'l1', triggers: [{ id: 't4', event: ev('vid', 'b') }] }],
    };
    expect(boundTriggers(slide, 'vid').map((b) => [b.trigger.id, b.bookmarkId, b.layerId])).toEqual([
      ['t1', 'a', undefined],
      ['t4', 'b', 'l1'],
    ]);
  });
});

function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    assets: [{ id: 'clip', type: 'video', uri: 'media/clip.mp4' }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'Watch',
        objects: [
          {
            id: 'vid',
            type: 'video',
            name: 'Clip',
            bounds: { x: 0, y: 0, width: 320, height: 180 },
            media: { assetId: 'clip' },
          },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Branch', objects: [] },
    ],
  };
}

let wrapper: VueWrapper | undefined;
beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  vi.restoreAllMocks();
});

function show() {
  const documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
  const selection = useSelectionStore();
  selection.selectSlide('s1');
  selection.selectObject('vid');
  wrapper = mount(ObjectProperties, { props: { view: 'design' }, attachTo: document.body });
  return { documents, selection };
}
const media = (documents: ReturnType<typeof useDocumentStore>) =>
  ((documents.doc!.slides as JsonObject[])[0]!.objects as JsonObject[])[0]!.media as JsonObject;
const cues = (documents: ReturnType<typeof useDocumentStore>) =>
  (((media(documents).captions as JsonObject | undefined)?.cues as JsonObject[] | undefined) ?? []).map((c) => [
    c.startSeconds,
    c.endSeconds,
    c.text,
  ]);

describe('the captions editor', () => {
  it('adds cues back to back, shows markup as text, refuses a shift below 0 and retimes', async () => {
    const { documents } = show();
    const add = (k: string) => wrapper!.find(`[data-cue-add="${k}"]`);
    for (const text of ['One', '<script>alert(1)</script>', '<b onmouseover=x>Three</b>']) {
      await add('text').setValue(text);
      await add('add').trigger('click');
    }
    expect(cues(documents)).toEqual([
      [0, 2, 'One'],
      [2, 4, '<script>alert(1)</script>'],
      [4, 6, '<b onmouseover=x>Three</b>'],
    ]);
    expect((add('in').element as HTMLInputElement).value).toBe('6');
    expect((add('out').element as HTMLInputElement).value).toBe('8');
    expect(wrapper!.find('[data-caption-status]').text()).toBe('');
    expect(
      wrapper!
        .findAll('[data-cue] input[aria-label="Caption text"]')
        .map((i) => (i.element as HTMLInputElement).value)[1],
    ).toBe('<script>alert(1)</script>');
    expect(wrapper!.find('.dm-captions script, .dm-captions b').exists()).toBe(false);

    await wrapper!.find('[data-caption-shift]').setValue('-0.5');
    await wrapper!.find('[data-caption-retime]').trigger('click');
    const first = (media(documents).captions as JsonObject).cues as JsonObject[];
    expect(wrapper!.find('[data-caption-error]').text()).toBe(
      `Retiming cue "${String(first[0]!.id)}" by -0.5s would place startSeconds (-0.5s) before 0s.`,
    );
    await wrapper!.find('[data-caption-shift]').setValue('1.5');
    await wrapper!.find('[data-caption-retime]').trigger('click');
    expect(wrapper!.find('[data-caption-status]').text()).toBe('Shifted 3 cue(s) by +1.5s.');
    expect(cues(documents)[0]).toEqual([1.5, 3.5, 'One']);
  });

  it('shows a parser refusal without a batch, imports pasted SubRip and exports WebVTT into a read-only field', async () => {
    const { documents } = show();
    const entries = documents.log.entries.length;
    await wrapper!.find('.dm-captions__tools button').trigger('click');
    const pasted = wrapper!.find('[aria-label="Caption file content to import"]');
    await pasted.setValue('WEBVTT\n\n99:99:99.999 --> 100:00:00.000\nBad');
    await wrapper!.find('[data-caption-import]').trigger('click');
    expect(wrapper!.find('[data-caption-error]').text()).toMatch(/^Invalid caption timestamp "99:99:99.999"/);
    expect(documents.log.entries.length).toBe(entries);

    await wrapper!.find('.dm-captions__import select').setValue('srt');
    await pasted.setValue('1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nAgain\n');
    await wrapper!.find('[data-caption-import]').trigger('click');
    expect(wrapper!.find('[data-caption-error]').exists()).toBe(false);
    expect(wrapper!.find('[data-caption-status]').text()).toBe('Imported 2 cue(s) from SRT.');
    expect(wrapper!.find('.dm-captions__import').exists()).toBe(false);
    expect(cues(documents)).toEqual([
      [1, 2.5, 'Hello'],
      [3, 4, 'Again'],
    ]);
    expect(documents.log.entries.at(-1)!.label).toBe('Import SRT captions (vid)');
    await wrapper!.find('[data-caption-export="vtt"]').trigger('click');
    const out = wrapper!.find('[data-caption-exported]');
    expect(out.attributes('readonly')).toBeDefined();
    expect((out.element as HTMLTextAreaElement).value).toContain('00:00:01.000 --> 00:00:02.500\nHello');
  });

  it('uploads CAPTIONS.SRT as SubRip and clears the file input', async () => {
    const { documents } = show();
    const input = wrapper!.find('[data-caption-file]');
    const file = new File(['1\n00:00:00,500 --> 00:00:01,000\nHi there\n'], 'CAPTIONS.SRT');
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true });
    await input.trigger('change');
    await flushPromises();
    await vi.waitFor(() => expect(cues(documents)).toEqual([[0.5, 1, 'Hi there']]));
    expect(wrapper!.find('[data-caption-status]').text()).toBe('Imported 1 cue(s) from CAPTIONS.SRT.');
    expect((input.element as HTMLInputElement).value).toBe('');
  });
});

describe('the bookmark editor', () => {
  it('adds a bookmark, branches from it, and refuses to delete it until the action is removed', async () => {
    const { documents } = show();
    await wrapper!.find('[data-bookmark-add="add"]').trigger('click');
    expect(wrapper!.find('[data-bookmark-add="add"]').attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-bookmark-add="time"]').setValue('3.5');
    await wrapper!.find('[data-bookmark-add="label"]').setValue('Decision');
    await wrapper!.find('[data-bookmark-add="add"]').trigger('click');
    const bookmark = (media(documents).bookmarks as JsonObject[])[0]!;
    expect(bookmark).toMatchObject({ timeSeconds: 3.5, label: 'Decision' });
    const id = String(bookmark.id);
    expect((wrapper!.find('[data-bookmark-action="bookmark"]').element as HTMLSelectElement).value).toBe(id);

    await wrapper!.find('[data-bookmark-action="action"]').setValue('branch');
    expect(wrapper!.find('[data-bookmark-action="add"]').attributes('disabled')).toBeDefined();
    await wrapper!.find('[data-bookmark-action="slide"]').setValue('s2');
    await wrapper!.find('[data-bookmark-action="add"]').trigger('click');
    const triggers = (documents.doc!.slides as JsonObject[])[0]!.triggers as JsonObject[];
    expect(triggers).toHaveLength(1);
    expect(triggers[0]).toMatchObject({
      event: { type: 'mediaBookmark', objectId: 'vid', bookmarkId: id },
      actions: [{ type: 'goToSlide', slideId: 's2' }],
    });

    await wrapper!.find(`[aria-label="Delete bookmark ${id}"]`).trigger('click');
    expect(wrapper!.find('[data-bookmark-error]').text()).toBe(
      `Bookmark "${id}" is referenced by interaction(s): ${String(triggers[0]!.id)}. Try: delete or edit those interactions before deleting the bookmark.`,
    );
    await wrapper!.find(`[aria-label="Remove action ${String(triggers[0]!.id)}"]`).trigger('click');
    await wrapper!.find(`[aria-label="Delete bookmark ${id}"]`).trigger('click');
    expect(media(documents).bookmarks ?? []).toEqual([]);
  });

  it('a blank time is refused with its sentence', async () => {
    show();
    await wrapper!.find('[data-bookmark-add="time"]').setValue('2');
    await wrapper!.find('[data-bookmark-add="add"]').trigger('click');
    const time = wrapper!.find('[data-bookmark] input[type="number"]');
    await time.setValue('');
    expect(wrapper!.find('[data-bookmark-error]').text()).toBe('Enter an explicit video time in seconds.');
  });

  it('is hidden with two objects selected while the captions stay', async () => {
    const { selection } = show();
    selection.setSelectedObjects(['vid', 'other'], 'vid');
    await flushPromises();
    expect(wrapper!.find('.dm-bookmarks').exists()).toBe(false);
    expect(wrapper!.find('.dm-captions').exists()).toBe(true);
  });
});
