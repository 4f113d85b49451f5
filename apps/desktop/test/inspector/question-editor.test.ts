// The question and results editors mounted on a course: each change one batch, rules and refusals
// in the banner, invalid values put back.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import type { JsonObject } from '@dunmarrow/ops';

import QuestionEditor from '../../src/inspector/question/QuestionEditor.vue';
import ResultsEditor from '../../src/inspector/question/ResultsEditor.vue';
import { useDocumentStore } from '../../src/stores/document';
import { useQuestionPartStore } from '../../src/stores/question-part';

const text = (plain: string) => ({ plain });
function course(): JsonObject {
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    slides: [
      {
        id: 's1',
        kind: 'question',
        layout: 'fixed',
        title: 'Q',
        objects: [],
        questionId: 'q1',
        layers: [{ id: 'fb', kind: 'feedback', name: 'Right', objects: [] }],
      },
      { id: 's2', kind: 'results', layout: 'fixed', title: 'R', objects: [], results: { quizId: 'quiz' } },
    ],
    questions: [
      {
        id: 'q1',
        type: 'multiple_choice',
        prompt: text('Which?'),
        choices: [
          { id: 'a', content: text('Alpha') },
          { id: 'b', content: text('Beta') },
          { id: 'c', content: text('Gamma') },
        ],
        correctChoiceId: 'b',
      },
      {
        id: 'q2',
        type: 'hotspot',
        prompt: text('Where?'),
        regions: [
          {
            id: 'r1',
            shape: 'rectangle',
            points: [
              { x: 10, y: 10 },
              { x: 50, y: 30 },
            ],
          },
        ],
        correctRegionIds: ['r1'],
      },
      {
        id: 'q3',
        type: 'matching',
        prompt: text('Pair them'),
        sources: [
          { id: 's-a', content: text('Cat') },
          { id: 's-b', content: text('Dog') },
        ],
        targets: [
          { id: 't-a', content: text('Meow') },
          { id: 't-b', content: text('Woof') },
          { id: 't-c', content: text('Moo') },
        ],
        correctPairs: [
          { sourceId: 's-a', targetId: 't-a' },
          { sourceId: 's-b', targetId: 't-b' },
        ],
      },
    ],
    quizzes: [{ id: 'quiz', title: 'Quiz', questionIds: ['q1'], passingScore: { percent: 80 }, resultsSlideId: 's2' }],
  };
}

let wrapper: VueWrapper | undefined;
let documents: ReturnType<typeof useDocumentStore>;
beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  documents = useDocumentStore();
  documents.open(course(), undefined, { persistent: false });
});
afterEach(() => wrapper?.unmount());

const labels = () => documents.log.entries.map((e) => e.label);
const slide = (id: string) => (documents.doc!.slides as JsonObject[]).find((s) => s.id === id)!;

describe('question editor', () => {
  it('a choice text change is one batch; the correct choice cannot be removed', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q1', slide: slide('s1') }, attachTo: document.body });
    const removeB = wrapper.find('[aria-label="Remove choice b"]');
    expect(removeB.attributes('disabled')).toBeDefined();
    expect(wrapper.find('[aria-label="Remove choice a"]').attributes('disabled')).toBeUndefined();
    const field = wrapper.find('[data-choice-id="a"] [data-choice-text]');
    await field.setValue('Alpha <i>one</i>');
    expect(labels()).toEqual(['Edit choice text (q1 · a)']);
    await nextTick();
    expect((wrapper.find('[data-choice-id="a"] [data-choice-text]').element as HTMLInputElement).value).toBe(
      'Alpha <i>one</i>',
    );
  });

  it('removing a choice leaves two, and then no Remove shows', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q1', slide: slide('s1') } });
    await wrapper.find('[aria-label="Remove choice c"]').trigger('click');
    expect(labels()).toEqual(['Remove choice (q1 · c)']);
    await nextTick();
    expect(wrapper.findAll('button').filter((b) => b.text() === 'Remove')).toHaveLength(0);
  });

  it('bad hotspot points show the rule in the banner and send nothing; the next good change clears it', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q2', slide: slide('s1') } });
    await wrapper.find('[data-region-points]').setValue('10,10 50');
    expect(wrapper.find('[data-question-error]').text()).toBe('Region "r1" (rectangle) requires exactly 2 x,y points.');
    expect(labels()).toEqual([]);
    await wrapper.find('[aria-label="Shape of r1"]').setValue('polygon');
    expect(wrapper.find('[data-question-error]').exists()).toBe(false);
    const q2 = (documents.doc!.questions as JsonObject[])[1]!;
    expect((q2.regions as JsonObject[])[0]!.points).toEqual([
      { x: 10, y: 10 },
      { x: 50, y: 10 },
      { x: 30, y: 30 },
    ]);
  });

  it('negative points put the stored value back; the feedback layer lists the slide feedback layer', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q1', slide: slide('s1') } });
    const points = wrapper.find('[data-question-points]');
    await points.setValue('-1');
    expect((points.element as HTMLInputElement).value).toBe('');
    expect(labels()).toEqual([]);
    expect(wrapper.text()).toContain('Right (fb)');
  });

  it('the prompt is sent on change with the builder label', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q1', slide: slide('s1') } });
    const prompt = wrapper.find('textarea');
    await prompt.setValue('Which one?');
    await prompt.trigger('change');
    expect(labels()).toEqual(['Edit question prompt (q1)']);
  });
});

describe('selection in step with the stage', () => {
  it('a choice picked on the stage focuses its field; focusing the prompt selects it for the stage', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q1', slide: slide('s1') }, attachTo: document.body });
    const parts = useQuestionPartStore();
    parts.select({ questionId: 'q1', part: 'choice', choiceId: 'c', origin: 'stage' });
    await flushPromises();
    expect(document.activeElement).toBe(wrapper.find('[data-choice-id="c"] [data-choice-text]').element);
    expect(wrapper.find('[data-choice-id="c"]').classes()).toContain('is-selected');
    await wrapper.find('textarea').trigger('focus');
    expect(parts.current).toMatchObject({ questionId: 'q1', part: 'prompt', origin: 'inspector' });
  });
});

describe('results editor', () => {
  it('120 % is put back, a title edit is one batch, a flag set to its value adds none', async () => {
    wrapper = mount(ResultsEditor, { props: { slide: slide('s2') } });
    const score = wrapper.find('[data-quiz-score]');
    await score.setValue('120');
    expect((score.element as HTMLInputElement).value).toBe('80');
    await wrapper.find('[data-quiz-title]').setValue('Final check');
    expect(labels()).toEqual(['Edit quiz title (quiz)']);
    await wrapper.find('[data-quiz-score-mode]').setValue('points');
    expect(labels().at(-1)).toBe('Edit quiz passing score (quiz)');
    await nextTick();
    await wrapper.find('[data-quiz-score]').setValue('120');
    expect((documents.doc!.quizzes as JsonObject[])[0]!.passingScore).toEqual({ points: 120 });
  });
});

describe('question entry lists', () => {
  const matching = () => (documents.doc!.questions as JsonObject[]).find((q) => q.id === 'q3')!;
  const plain = (list: unknown) => (list as JsonObject[]).map((e) => (e.content as { plain: string }).plain);

  it('edits, pairs, removes and adds matching entries, each one batch', async () => {
    wrapper = mount(QuestionEditor, { props: { questionId: 'q3', slide: slide('s1') } });
    const source = wrapper.find('[aria-label="Source s-b text"]');
    await source.setValue('Puppy');
    await source.trigger('change');
    expect(plain(matching().sources)).toEqual(['Cat', 'Puppy']);

    await wrapper.find('[aria-label="Target for s-b"]').setValue('t-c');
    expect(matching().correctPairs).toContainEqual({ sourceId: 's-b', targetId: 't-c' });

    await wrapper.find('[aria-label="Remove target t-b"]').trigger('click');
    expect((matching().targets as JsonObject[]).map((t) => t.id)).toEqual(['t-a', 't-c']);

    const adds = wrapper.findAll('[data-add-entry]').filter((b) => b.text() === '+ Add source');
    expect(adds).toHaveLength(1);
    await adds[0]!.trigger('click');
    expect(matching().sources as JsonObject[]).toHaveLength(3);
    expect(labels()).toHaveLength(4);
    await flushPromises();
  });
});
