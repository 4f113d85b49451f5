// The slide and layer panels on a course: bulk timing, the random draw, narration volume, layout
// refusals shown, and layer flags that change nothing adding no batch.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { MemoryProjectStore } from '@dunmarrow/ops';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import LayerProperties from '../../src/inspector/slide/LayerProperties.vue';
import SlideProperties from '../../src/inspector/slide/SlideProperties.vue';
import * as S from '../../src/inspector/slide/slide-rules';
import { SLIDE_SETTINGS } from '../../src/inspector/slide/settings';
import { volumeFromPercent, volumePercent } from '../../src/timeline/narration-edits';
import { useDocumentStore } from '../../src/stores/document';
import { useSelectionStore } from '../../src/stores/selection';

function course(canvas: JsonObject = { layout: 'fixed', width: 960, height: 540 }): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas,
    assets: [
      { id: 'snd', type: 'audio', uri: 'assets/0123abcd-voice.mp3', mimeType: 'audio/mpeg', durationSeconds: 3 },
    ],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        durationSeconds: 5,
        objects: [],
        audio: [{ id: 'a1', assetId: 'snd', volume: 0.8 }],
        layers: [{ id: 'l1', name: 'Help', kind: 'layer', modal: true, objects: [] }],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Two', durationSeconds: 8, objects: [] },
      { id: 'd1', kind: 'question', layout: 'fixed', title: 'Draw', poolId: 'p0', drawCount: 5, objects: [] },
    ],
    questions: [1, 2, 3].map((n) => ({
      id: `q${n}`,
      type: 'true_false',
      prompt: { plain: `Q${n}` },
      correctValue: true,
    })),
    questionPools: [
      { id: 'p0', title: 'Old', questionIds: ['q1', 'q2', 'q3'] },
      { id: 'p3', title: 'Three', questionIds: ['q1', 'q2', 'q3'] },
      { id: 'pe', title: 'Empty', questionIds: [] },
    ],
  };
}

let wrapper: VueWrapper | undefined;
let documents: ReturnType<typeof useDocumentStore>;
let selection: ReturnType<typeof useSelectionStore>;
function setup(doc = course()) {
  documents = useDocumentStore();
  documents.open(doc, undefined, { persistent: false });
  selection = useSelectionStore();
}
beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setup();
});
afterEach(() => wrapper?.unmount());
const labels = () => documents.log.entries.map((e) => e.label);
const slide = (id: string) => (documents.doc!.slides as JsonObject[]).find((s) => s.id === id)!;

describe('bulk timing', () => {
  it('durations 5 and 8 show "(mixed)"; typing 6 is one batch on both', async () => {
    selection.selectSlide('s1');
    selection.setSelectedSlides(['s1', 's2']);
    wrapper = mount(SlideProperties);
    const field = wrapper.find('[data-bulk-duration]');
    expect(field.attributes('placeholder')).toBe('(mixed)');
    expect((field.element as HTMLInputElement).value).toBe('');
    await field.setValue('6');
    expect(labels()).toEqual(['Set duration on 2 slides']);
    expect([slide('s1').durationSeconds, slide('s2').durationSeconds]).toEqual([6, 6]);
  });
  it('"-1" changes nothing, nor text the number field cannot read (it reports an empty value)', async () => {
    selection.selectSlide('s1');
    selection.setSelectedSlides(['s1', 's2']);
    wrapper = mount(SlideProperties);
    const field = wrapper.find('[data-bulk-duration]');
    await field.setValue('-1');
    Object.defineProperty(field.element, 'validity', { value: { badInput: true } });
    await field.setValue('');
    expect(labels()).toEqual([]);
    expect(S.secondsChange('abc')).toBeNull();
  });
});

describe('random draw', () => {
  it.each([
    ['p3', ['Set random-draw bank to Three'], 3],
    ['pe', ['Set random-draw bank to Empty'], undefined],
  ])('choosing %s', async (pool, expected, count) => {
    selection.selectSlide('d1');
    wrapper = mount(SlideProperties);
    await wrapper.find('[data-draw-bank]').setValue(pool);
    expect(labels()).toEqual(expected);
    expect(slide('d1').drawCount).toBe(count);
  });
  it.each([
    ['0', [], 5],
    ['4', [], 5],
    ['2', ['Set draw count on d1 to 2'], 2],
    ['', ['Clear draw count override on d1'], undefined],
  ])('typing %j into Questions to draw', async (text, expected, count) => {
    selection.selectSlide('d1');
    wrapper = mount(SlideProperties);
    await wrapper.find('[data-draw-count]').setValue(text);
    expect(labels()).toEqual(expected);
    expect(slide('d1').drawCount).toBe(count);
  });
});

describe('narration and layout', () => {
  it('volume 55 is stored as 0.55 and shown as 55; 150 shows the builder refusal', async () => {
    expect([volumeFromPercent('55'), volumeFromPercent(''), volumePercent(0.55)]).toEqual([0.55, null, '55']);
    selection.selectSlide('s1');
    wrapper = mount(SlideProperties);
    expect(wrapper.find('[data-narration-field]').text()).toContain('voice.mp3');
    await wrapper.find('[data-narration-volume]').setValue('55');
    expect((slide('s1').audio as JsonObject[])[0]!.volume).toBe(0.55);
    await nextTick();
    expect((wrapper.find('[data-narration-volume]').element as HTMLInputElement).value).toBe('55');
    await wrapper.find('[data-narration-volume]').setValue('150');
    expect(wrapper.find('[data-narration-alert]').text()).toMatch(/volume must be a number from 0 to 1/);
  });

  it('a layout the document refuses shows its refusal in the Slide section', async () => {
    setup(course({ layout: 'fixed' }));
    selection.selectSlide('s2');
    wrapper = mount(SlideProperties);
    await wrapper.find('[data-setting="slide.layout"]').setValue('two-columns');
    await flushPromises();
    expect(wrapper.find('[data-slide-alert]').text()).not.toBe('');
    expect(labels()).toEqual([]);
  });
});

/** One second of silent 8 kHz mono PCM. */
function wav(): Uint8Array<ArrayBuffer> {
  const samples = 8000;
  const b = new Uint8Array(44 + samples * 2);
  const v = new DataView(b.buffer);
  const ascii = (at: number, t: string) => [...t].forEach((c, i) => (b[at + i] = c.charCodeAt(0)));
  ascii(0, 'RIFF');
  v.setUint32(4, 36 + samples * 2, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, 8000, true);
  v.setUint32(28, 16000, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  ascii(36, 'data');
  v.setUint32(40, samples * 2, true);
  return b;
}

describe('narration files', () => {
  it('adding to a slide without narration is one batch with its sentence; Remove takes it away again', async () => {
    selection.selectSlide('s2');
    const store = new MemoryProjectStore({ 'course.zoz.json': '{}' });
    wrapper = mount(SlideProperties, { props: { projectStore: () => store } });
    expect(wrapper.find('[data-narration-field]').text()).toContain('None.');
    const input = wrapper.find('[data-narration-input]');
    Object.defineProperty(input.element, 'files', { value: [new File([wav()], 'intro.wav', { type: 'audio/wav' })] });
    await input.trigger('change');
    await flushPromises();
    await expect.poll(() => wrapper!.find('[data-narration-status]').exists()).toBe(true);
    expect(wrapper.find('[data-narration-status]').text()).toMatch(/^Added narration "intro\.wav"\./);
    expect((slide('s2').audio as JsonObject[]).length).toBe(1);
    expect(await store.list('assets')).toHaveLength(1);
    await wrapper
      .findAll('[data-narration-field] button')
      .find((b) => b.text() === 'Remove')!
      .trigger('click');
    expect(slide('s2').audio).toBeUndefined();
    expect(wrapper.find('[data-narration-status]').text()).toBe('Removed narration "intro.wav". Undo brings it back.');
    expect(labels()).toHaveLength(2);
  });
});

describe('layer panel', () => {
  it('a flag set to its current value adds no batch; another value is one labelled batch', async () => {
    selection.selectSlide('s1');
    selection.selectLayer('l1');
    wrapper = mount(LayerProperties);
    const modal = wrapper.find('[data-layer-flag="modal"]');
    await modal.setValue('on');
    expect(labels()).toEqual([]);
    await modal.setValue('off');
    await wrapper.find('[data-layer-flag="initiallyVisible"]').setValue('on');
    await wrapper.find('[data-layer-name]').setValue('  Tips ');
    expect(labels()).toEqual(['Edit layer modal (l1)', 'Edit layer initiallyVisible (l1)', 'Edit layer name (l1)']);
    const layer = (slide('s1').layers as JsonObject[])[0]!;
    expect([layer.modal, layer.initiallyVisible, layer.name]).toEqual([false, true, 'Tips']);
  });
});

describe('the selected block', () => {
  it('reads "Selected" and turns to "Editing" while its text is edited on the stage', async () => {
    const doc = course();
    (doc.slides as JsonObject[]).push({
      id: 'b1',
      kind: 'content',
      layout: 'blocks',
      title: 'Flow',
      blocks: [
        { id: 'h1', type: 'heading', text: { plain: 'Welcome' } },
        { id: 't1', type: 'text', text: { plain: 'Sit   up\nstraight' } },
      ],
    });
    setup(doc);
    selection.selectSlide('b1');
    selection.selectBlock('t1');
    wrapper = mount(SlideProperties);
    expect(wrapper.find('[data-selected-block]').text()).toBe('Selected: Text block 2 of 2: Sit up straight');
    await wrapper.setProps({ editing: true });
    expect(wrapper.find('[data-selected-block]').text()).toMatch(/^Editing: Text block 2 of 2/);
    expect(wrapper.text()).toContain('Escape applies the edit.');
  });
});

describe('Find a setting', () => {
  it.each([
    [
      's1',
      [
        'slide.title',
        'slide.duration',
        'slide.narration',
        'slide.advance',
        'slide.revisit',
        'slide.layout',
        'slide.blocks',
        'slide.accessibility',
      ],
    ],
    ['d1', ['slide.question', 'slide.random-draw']],
  ])('the slide entries found on %s lead to a control of the panel', async (slideId, ids) => {
    selection.selectSlide(slideId);
    wrapper = mount(SlideProperties);
    for (const id of ids) {
      const entry = SLIDE_SETTINGS.find((e) => e.id === id)!;
      expect(wrapper.find(entry.selector ?? `[data-setting="${id}"]`).exists(), id).toBe(true);
    }
  });
  it('transitions point at the ribbon, never at the panel', () => {
    const ribbon = SLIDE_SETTINGS.filter((e) => e.id.startsWith('slide.transition'));
    expect(ribbon.map((e) => e.ribbon?.command)).toEqual([
      'transitions',
      'transition-effect',
      'transition-duration',
      'transition-apply-all',
    ]);
    expect(ribbon.every((e) => e.tab === undefined)).toBe(true);
  });
});

describe('panel rules', () => {
  it.each([
    [{ durationSeconds: 4.25, advance: 'user', title: 'T' }, '4.3 s, advances by learner'],
    [{ advance: 'auto' }, 'advances automatically'],
    [{ title: 'Only title' }, 'Only title'],
  ])('summary of %j', (s, text) => expect(S.slideSummary(s as JsonObject)).toBe(text));

  it('badges, facts and the block line', () => {
    expect([S.slideKindBadge('results'), S.slideKindBadge('other'), S.layerKindBadge(undefined)]).toEqual([
      'Results slide',
      'Slide',
      'Layer',
    ]);
    expect(S.slideFacts({ objects: [{ id: 'a' }], durationSeconds: 2 })).toBe('Slide · 1 object · 2s');
    expect(S.blockLine('text', 2, 3, `  A  long\n${'x'.repeat(80)}`)).toBe(
      `Text block 2 of 3: A long ${'x'.repeat(53)}…`,
    );
  });

  it.each([
    [{ background: { fill: { type: 'solid', color: '#112233' } } }, 'solid #112233'],
    [{ background: { inherit: true, fill: { type: 'none' } } }, 'inherited · none'],
    [{ background: { hidden: true, fill: { type: 'none' } } }, 'hidden'],
    [
      { background: { fill: { type: 'gradient', gradient: { kind: 'linear', stops: [{}, {}] } } } },
      'linear gradient (2 stops)',
    ],
    [{ background: { fill: { type: 'image', assetId: 'pic' } } }, 'image (pic)'],
    [{}, 'not set'],
  ])('background of %j', (s, text) => expect(S.backgroundText({}, s as JsonObject).text).toBe(text));

  it("a slide's questions come once each, its own first, nested blocks searched", () => {
    const s = {
      questionId: 'q1',
      blocks: [
        {
          id: 'b',
          questionId: 'q2',
          blocks: [
            { id: 'c', questionId: 'q1' },
            { id: 'd', questionId: 'q3' },
          ],
        },
      ],
    };
    expect(S.slideQuestionIds(s as JsonObject)).toEqual(['q1', 'q2', 'q3']);
  });
});
