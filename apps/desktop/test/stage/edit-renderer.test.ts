import { afterEach, describe, expect, it } from 'vitest';

import {
  createEditRenderer,
  DESTROYED,
  durationText,
  mediaFileName,
  type EditRenderer,
} from '../../src/stage/edit-renderer';

function course(): any {
  const box = (y: number) => ({ x: 10, y, width: 200, height: 40 });
  return {
    schemaVersion: '0.1.0',
    id: 'c',
    title: 'Course',
    source: { format: 'synthetic', artifact: 'synthetic' },
    canvas: { layout: 'fixed', width: 960, height: 540 },
    variables: [{ id: 'v1', name: 'Score', type: 'number', defaultValue: 0 }],
    slides: [
      {
        id: 's1',
        kind: 'content',
        layout: 'fixed',
        title: 'One',
        durationSeconds: 10,
        objects: [
          { id: 'hidden', type: 'text', bounds: box(0), initiallyHidden: true, text: { plain: 'Secret' } },
          { id: 'title', type: 'text', name: 'Title', bounds: box(50), placeholderRole: 'title', text: { plain: '' } },
          { id: 'web', type: 'webObject', bounds: box(100), web: { url: 'https://example.com/' } },
          {
            id: 'vars',
            type: 'text',
            bounds: box(150),
            text: {
              plain: 'x',
              paragraphs: [
                { runs: [{ text: 'You have ' }, { variableId: 'v1' }, { text: ' and %Nothing% and %Score%' }] },
              ],
            },
          },
          {
            id: 'late',
            type: 'text',
            bounds: box(200),
            timing: { startSeconds: 5, durationSeconds: 2 },
            text: { plain: 'Later' },
          },
          { id: 'spot', type: 'shape', bounds: box(250), shape: { kind: 'rectangle', fill: { type: 'none' } } },
        ],
        layers: [
          { id: 'L1', name: 'Popup', objects: [{ id: 'pop', type: 'text', bounds: box(300), text: { plain: 'Pop' } }] },
        ],
      },
      { id: 's2', kind: 'content', layout: 'fixed', title: 'Two', objects: [] },
    ],
  };
}

let renderer: EditRenderer | undefined;
afterEach(() => {
  renderer?.destroy();
  renderer = undefined;
  document.body.replaceChildren();
});

function open(doc = course()) {
  const host = document.createElement('div');
  document.body.append(host);
  renderer = createEditRenderer(host, doc, () => null);
  renderer.show({ slideId: 's1', timeSeconds: 0 });
  return { host, frame: (id: string) => renderer!.objectElement(id)! };
}

describe('edit renderer', () => {
  it('draws every object with its edit-mode marks', () => {
    const { host, frame } = open();
    expect(
      host.querySelector('[data-edit-root] > [data-edit-stage].dm-stage.dm-edit-stage[role="group"]'),
    ).not.toBeNull();
    expect(frame('hidden').hasAttribute('data-edit-initially-hidden')).toBe(true);
    expect(frame('hidden').style.display).not.toBe('none');
    expect(frame('title').getAttribute('data-edit-placeholder')).toBe('title');
    expect(frame('title').querySelector('.dm-edit-placeholder-badge')?.textContent).toBe('Title');
    expect(frame('title').querySelector('.dm-edit-empty-prompt')?.textContent).toBe('Click to add title');
    expect(frame('web').textContent).toBe('Web content (view only): https://example.com/');
    expect(frame('spot').hasAttribute('data-edit-hotspot')).toBe(true);
    const chip = frame('vars').querySelector('[data-ccf-var="v1"]') as HTMLElement;
    expect(chip.title).toBe('Variable Score');
    const missing = [...frame('vars').querySelectorAll<HTMLElement>('.dm-edit-variable-missing')].map((e) => [
      e.textContent,
      e.title,
    ]);
    expect(missing).toEqual([['%Nothing%', 'No variable is called Nothing']]);
  });

  it.each<[string, unknown, boolean, Record<string, unknown>?]>([
    ['words in its paragraphs only', { plain: '', paragraphs: [{ runs: [{ text: 'Converted words' }] }] }, false],
    ['a variable and nothing else', { plain: '', paragraphs: [{ runs: [{ variableId: 'v1' }] }] }, false],
    ['spaces in both forms', { plain: ' ', paragraphs: [{ runs: [{ text: '  ' }] }] }, true],
    ['no text at all', undefined, true],
    // A converted panel: a text box whose look is its fill or outline, with no words of its own.
    ['no text and a fill', { plain: '' }, false, { kind: 'rectangle', fill: { type: 'solid', color: '#002060BD' } }],
    [
      'no text and an outline',
      { plain: '' },
      false,
      { fill: { type: 'none' }, stroke: { widthPx: 1, color: '#000000' } },
    ],
    ['no text, an unfilled style', { plain: '' }, true, { fill: { type: 'none' }, stroke: { widthPx: 0 } }],
  ])('prompts for text on a text object with %s: %s', (_what, text, prompted, shape) => {
    const doc = course();
    doc.slides[1].objects = [
      { id: 'box', type: 'text', bounds: { x: 0, y: 0, width: 100, height: 40 }, text, ...(shape ? { shape } : {}) },
    ];
    const { frame } = open(doc);
    renderer!.show({ slideId: 's2', timeSeconds: 0 });
    expect(frame('box').hasAttribute('data-edit-empty-text')).toBe(prompted);
  });

  it('shares one edit style sheet with every other renderer of the page, so drawing or releasing one adds no sheet', () => {
    open();
    const sheets = () =>
      [...document.querySelectorAll('style')].filter((s) => s.textContent?.includes('[data-edit-stage]'));
    expect(sheets()).toHaveLength(1);
    const more = [1, 2, 3].map(() => {
      const host = document.createElement('div');
      document.body.append(host);
      const r = createEditRenderer(host, course(), () => null);
      r.show({ slideId: 's1', timeSeconds: 0 });
      return r;
    });
    expect(sheets()).toHaveLength(1);
    for (const r of more) r.destroy();
    expect(sheets()).toHaveLength(1);
    expect(sheets()[0]!.closest('[data-edit-root]')).toBeNull();
  });

  it('draws inputs as the player starts them, inert while editing', () => {
    const doc = course();
    doc.variables.push(
      { id: 'agree', name: 'Agree', type: 'boolean', kind: 'user', defaultValue: true },
      { id: 'pick', name: 'Pick', type: 'number', kind: 'user', defaultValue: 2 },
    );
    const at = (y: number) => ({ x: 0, y, width: 200, height: 40 });
    doc.slides[1].objects = [
      { id: 'tick', type: 'checkbox', bounds: at(0), text: { plain: 'I agree' }, input: { variableId: 'agree' } },
      {
        id: 'menu',
        type: 'dropdown',
        bounds: at(50),
        input: {
          variableId: 'pick',
          options: [
            { label: 'Red', value: 1 },
            { label: 'Blue', value: 2 },
          ],
        },
      },
      { id: 'name', type: 'textEntry', bounds: at(100), input: { placeholderText: 'Your name' } },
    ];
    const { host, frame } = open(doc);
    renderer!.show({ slideId: 's2', timeSeconds: 0 });
    expect(host.textContent).not.toContain('Input not rendered');
    expect(frame('tick').querySelector<HTMLInputElement>('input[type="checkbox"]')?.checked).toBe(true);
    expect(frame('menu').querySelector<HTMLSelectElement>('select')?.selectedOptions[0]?.textContent).toBe('Blue');
    expect(frame('name').querySelector<HTMLInputElement>('input')?.placeholder).toBe('Your name');
    for (const id of ['tick', 'menu', 'name'])
      expect(frame(id).querySelector<HTMLElement>('.dm-input-box')?.inert, id).toBe(true);
  });

  it('leaves no control on the stage to use or tab to, but the interaction card keeps its own buttons', () => {
    const doc = course();
    // Inputs bound to learner variables, which the player itself would leave enabled.
    doc.variables.push(
      { id: 'agree', name: 'Agree', type: 'boolean', kind: 'user', defaultValue: true },
      { id: 'pick', name: 'Pick', type: 'number', kind: 'user', defaultValue: 1 },
      { id: 'who', name: 'Who', type: 'text', kind: 'user', defaultValue: '' },
    );
    const at = (y: number) => ({ x: 0, y, width: 200, height: 40 });
    doc.slides[1].objects = [
      { id: 'tick', type: 'checkbox', bounds: at(0), text: { plain: 'I agree' }, input: { variableId: 'agree' } },
      {
        id: 'menu',
        type: 'dropdown',
        bounds: at(50),
        input: { variableId: 'pick', options: [{ label: 'Red', value: 1 }] },
      },
      { id: 'name', type: 'textEntry', bounds: at(100), input: { variableId: 'who' } },
      { id: 'quiz', type: 'webObject', bounds: at(150), web: { interaction: { title: 'Quiz' } } },
    ];
    const { host } = open(doc);
    renderer!.show({ slideId: 's2', timeSeconds: 0 });
    const stage = host.querySelector('[data-edit-stage]')!;
    const controls = [...stage.querySelectorAll<HTMLInputElement>('button, input, select, textarea')];
    const own = (c: Element) =>
      c.hasAttribute('data-edit-interaction-play') || c.hasAttribute('data-edit-interaction-preview');
    expect(controls.filter((c) => !own(c)).length).toBeGreaterThanOrEqual(3);
    for (const c of controls)
      expect([c.outerHTML.slice(0, 60), c.disabled]).toEqual([c.outerHTML.slice(0, 60), !own(c)]);
    expect(controls.filter(own).length).toBe(2);
    const reachable = [...stage.querySelectorAll<HTMLElement>('[tabindex], a, button, input, select, textarea')].filter(
      (e) => e.tabIndex >= 0,
    );
    expect(reachable.map((e) => e.outerHTML.slice(0, 60))).toEqual([]);
  });

  it('fades objects outside the view time without rebuilding, and rebuilds for another layer', () => {
    const { frame } = open();
    const built = renderer!.rebuilds;
    renderer!.show({ slideId: 's1', timeSeconds: 1 });
    expect(frame('late').hasAttribute('data-edit-faded')).toBe(true);
    renderer!.show({ slideId: 's1', timeSeconds: 6 });
    expect(frame('late').hasAttribute('data-edit-faded')).toBe(false);
    expect(renderer!.rebuilds).toBe(built);
    renderer!.show({ slideId: 's1', layerId: 'L1', timeSeconds: 0 });
    expect(renderer!.rebuilds).toBe(built + 1);
    expect(frame('title').hasAttribute('data-edit-locked')).toBe(true);
    expect(frame('pop').hasAttribute('data-edit-locked')).toBe(false);
  });

  it('refreshes one text in place', () => {
    const doc = course();
    const { frame } = open(doc);
    const built = renderer!.rebuilds;
    const other = frame('late');
    doc.slides[0].objects[3] = { ...doc.slides[0].objects[3], text: { plain: 'Changed' } };
    expect(renderer!.refreshText(doc, 'vars')).toBe(true);
    expect(frame('vars').textContent).toContain('Changed');
    expect(frame('late')).toBe(other);
    expect(renderer!.rebuilds).toBe(built);
  });

  it('redraws only the objects a batch set values in, keeping their marks, the others and the order', () => {
    const doc = course();
    const { frame } = open(doc);
    renderer!.show({ slideId: 's1', layerId: 'L1', timeSeconds: 0 });
    const built = renderer!.rebuilds;
    const [other, order] = [frame('vars'), [...renderer!.stage.querySelectorAll('[data-edit-object]')]];
    doc.slides[0].objects[1].bounds = { x: 11, y: 50, width: 200, height: 40 };
    doc.slides[0].layers[0].objects[0].text = { plain: 'Moved pop' };
    expect(renderer!.refreshObjects(doc, ['title', 'pop'])).toBe(true);
    expect(renderer!.rebuilds).toBe(built);
    expect(frame('title').style.left).toBe('11px');
    expect(frame('title').hasAttribute('data-edit-locked')).toBe(true);
    expect(frame('title').querySelector('.dm-edit-empty-prompt')?.textContent).toBe('Click to add title');
    expect(frame('pop').textContent).toContain('Moved pop');
    expect(frame('pop').hasAttribute('data-edit-locked')).toBe(false);
    expect(frame('vars')).toBe(other);
    expect(
      [...renderer!.stage.querySelectorAll('[data-edit-object]')].map((e) => e.getAttribute('data-edit-object')),
    ).toEqual(order.map((e) => e.getAttribute('data-edit-object')));
  });

  describe('after a batch that set only bounds', () => {
    const at = (x: number, y: number, width = 200, height = 40) => ({ x, y, width, height });
    it.each([
      ['a move keeps the drawn frame and puts it at its new place', at(12, 160), true],
      ['a new size draws the frame again', at(10, 150, 240, 40), false],
    ])('%s', (_name, bounds, kept) => {
      const doc = course();
      const { frame } = open(doc);
      const before = frame('vars');
      doc.slides[0].objects[3].bounds = bounds;
      expect(renderer!.refreshObjects(doc, ['vars'], { boundsOnly: true })).toBe(true);
      expect(frame('vars') === before).toBe(kept);
      expect(frame('vars').style.left).toBe(`${bounds.x}px`);
      expect(frame('vars').style.top).toBe(`${bounds.y}px`);
      expect(frame('vars').style.width).toBe(`${bounds.width}px`);
      expect(frame('vars').getAttribute('data-edit-object')).toBe('vars');
    });

    it('drops the shift a gesture gave the frame', () => {
      const doc = course();
      const { frame } = open(doc);
      renderer!.placeObjects(new Map([['vars', at(40, 150)]]));
      expect(frame('vars').style.transform).toContain('translate(30px');
      doc.slides[0].objects[3].bounds = at(40, 150);
      expect(renderer!.refreshObjects(doc, ['vars'], { boundsOnly: true })).toBe(true);
      expect(frame('vars').style.transform).toBe('');
      expect(frame('vars').style.willChange).toBe('');
      expect(frame('vars').style.left).toBe('40px');
      // A later gesture starts from the new place.
      renderer!.placeObjects(new Map([['vars', at(45, 150)]]));
      expect(frame('vars').style.transform).toContain('translate(5px');
    });

    it('changes nothing but the moved frame, and fades again once a frame is drawn anew', async () => {
      const doc = course();
      const { frame } = open(doc);
      renderer!.show({ slideId: 's1', timeSeconds: 1 });
      expect(frame('late').hasAttribute('data-edit-faded')).toBe(true);
      const changed = new Set<string | null>();
      const watcher = new MutationObserver((records) => {
        for (const r of records)
          changed.add((r.target as Element).closest?.('[data-edit-object]')?.getAttribute('data-edit-object') ?? null);
      });
      watcher.observe(renderer!.stage, { subtree: true, attributes: true, childList: true });
      doc.slides[0].objects[3].bounds = at(12, 160);
      expect(renderer!.refreshObjects(doc, ['vars'], { boundsOnly: true })).toBe(true);
      renderer!.show({ slideId: 's1', timeSeconds: 1 });
      await Promise.resolve();
      expect([...changed]).toEqual(['vars']);
      // A redrawn frame gets its fade back from the next view.
      doc.slides[0].objects[4] = { ...doc.slides[0].objects[4], text: { plain: 'Later still' } };
      expect(renderer!.refreshObjects(doc, ['late'])).toBe(true);
      renderer!.show({ slideId: 's1', timeSeconds: 1 });
      expect(frame('late').hasAttribute('data-edit-faded')).toBe(true);
      watcher.disconnect();
    });

    it('draws the frame again when it was not told the batch set only bounds', () => {
      const doc = course();
      const { frame } = open(doc);
      const before = frame('vars');
      doc.slides[0].objects[3].bounds = at(12, 160);
      expect(renderer!.refreshObjects(doc, ['vars'])).toBe(true);
      expect(frame('vars')).not.toBe(before);
      expect(frame('vars').style.left).toBe('12px');
    });
  });

  it('leaves a batch it cannot redraw alone to a full update', () => {
    const doc = course();
    doc.slides[0].objects.push({
      id: 'g',
      type: 'group',
      bounds: { x: 0, y: 400, width: 100, height: 100 },
      children: [{ id: 'child', type: 'text', bounds: { x: 0, y: 400, width: 50, height: 20 }, text: { plain: 'c' } }],
    });
    const { frame } = open(doc);
    const before = frame('vars');
    // A group member, a group, an object the slide does not show, and any object while a state is previewed.
    for (const ids of [['child'], ['g'], ['nowhere'], ['vars', 'pop']])
      expect(renderer!.refreshObjects(doc, ids)).toBe(false);
    expect(frame('vars')).toBe(before);
  });

  it.each([
    [{ slideId: 'nope', timeSeconds: 0 }, 'Unknown slide: nope'],
    [{ slideId: 's1', layerId: 'nope', timeSeconds: 0 }, 'Unknown layer: nope'],
    [{ slideId: 's1', breakpointId: 'bp', timeSeconds: 0 }, 'Unknown breakpoint: bp'],
    [{ slideId: 's1', timeSeconds: -1 }, 'Invalid editor playhead'],
    [{ slideId: 's1', timeSeconds: Number.NaN }, 'Invalid editor playhead'],
  ])('refuses the view %j', (view, sentence) => {
    open();
    expect(() => renderer!.show(view)).toThrow(sentence);
  });

  it('drops a vanished layer, clears a vanished slide and refuses calls after destroy', () => {
    const doc = course();
    open(doc);
    renderer!.show({ slideId: 's1', layerId: 'L1', timeSeconds: 0 });
    const without = { ...doc, slides: [{ ...doc.slides[0], layers: [] }, doc.slides[1]] };
    renderer!.update(without);
    expect(renderer!.objectElement('pop')).toBeUndefined();
    expect(renderer!.objectElement('title')).toBeDefined();
    renderer!.update({ ...doc, slides: [doc.slides[1]] });
    expect(renderer!.stage.childElementCount).toBe(0);
    renderer!.destroy();
    expect(() => renderer!.show({ slideId: 's2', timeSeconds: 0 })).toThrow(DESTROYED);
    renderer = undefined;
  });

  it.each([
    [
      {
        type: 'multiple_choice',
        choices: [
          { id: 'a', content: { plain: 'Low' } },
          { id: 'b', content: { plain: 'High' } },
        ],
        correctChoiceId: 'b',
      },
      ['b'],
      undefined,
    ],
    [{ type: 'true_false', correctValue: false }, ['false'], undefined],
    [{ type: 'fill_in_blank', acceptedAnswers: [{ text: 'twenty' }, { text: '20' }] }, [], 'Answer key: twenty | 20'],
    [{ type: 'numeric', answer: { equals: 5, tolerance: 0.5 } }, [], 'Answer key: 5 ± 0.5'],
    [{ type: 'numeric', answer: { min: 1, max: 3 } }, [], 'Answer key: 1 – 3'],
    [
      {
        type: 'multiple_choice',
        choices: [
          { id: 'a', content: { plain: 'x' } },
          { id: 'b', content: { plain: 'y' } },
        ],
        correctChoiceId: 'a',
        scoring: { mode: 'survey' },
      },
      [],
      undefined,
    ],
  ])('draws a question slide with its answer key (%#)', (question: any, correct, key) => {
    const doc = course();
    doc.questions = [{ id: 'q1', prompt: { plain: 'Where?' }, scoring: { mode: 'graded' }, ...question }];
    doc.slides.push({ id: 'sq', kind: 'question', layout: 'fixed', questionId: 'q1', objects: [] });
    const host = document.createElement('div');
    document.body.append(host);
    renderer = createEditRenderer(host, doc, () => null);
    renderer.show({ slideId: 'sq', timeSeconds: 0 });
    const card = renderer.stage.querySelector('[data-edit-question="q1"]')!;
    expect(card.querySelector('.dm-edit-question__prompt')?.textContent).toBe('Where?');
    expect([...card.querySelectorAll('[data-edit-correct]')].map((e) => e.getAttribute('data-edit-choice'))).toEqual(
      correct,
    );
    expect(card.querySelector('.dm-edit-answer-key')?.textContent).toBe(key);
  });

  it('draws a question bank slide as its draw card', () => {
    const doc = course();
    doc.questionPools = [{ id: 'p1', title: 'Habits', questionIds: ['a', 'b', 'c'], drawCount: 2 }];
    doc.slides.push({ id: 'sp', kind: 'question', layout: 'fixed', poolId: 'p1', objects: [] });
    const host = document.createElement('div');
    document.body.append(host);
    renderer = createEditRenderer(host, doc, () => null);
    renderer.show({ slideId: 'sp', timeSeconds: 0 });
    expect(renderer.stage.querySelector('.dm-edit-question--bank')?.textContent).toBe(
      'Question Bank Draw: HabitsDraws 2 of 3 questions at random per attempt',
    );
  });

  it.each([
    ['a text block', { type: 'text', text: { plain: 'Know your exits.' } }, 'Know your exits.'],
    [
      'text beside an image',
      {
        type: 'container',
        blocks: [
          { id: 'i', type: 'image', assetId: 'a1' },
          { id: 't', type: 'text', text: { paragraphs: [{ runs: [{ text: 'Last but ' }, { text: 'not least' }] }] } },
        ],
      },
      'Last but not least',
    ],
    [
      'columns nested in a container',
      {
        type: 'container',
        blocks: [
          { id: 'c1', type: 'container', blocks: [{ id: 't1', type: 'text', text: { plain: 'Left' } }] },
          { id: 't2', type: 'text', text: { plain: 'Right' } },
        ],
      },
      'Left\nRight',
    ],
    [
      'a container of images only',
      { type: 'container', blocks: [{ id: 'i', type: 'image', assetId: 'a1' }] },
      'Unsupported block: container',
    ],
    ['a continue control', { type: 'continue' }, 'Continue control (view only)'],
  ])('draws %s as a block row with its words', (_, block: any, shown) => {
    const doc = course();
    doc.slides.push({ id: 'sb', kind: 'content', layout: 'blocks', blocks: [{ id: 'b1', ...block }] });
    const host = document.createElement('div');
    document.body.append(host);
    renderer = createEditRenderer(host, doc, () => null);
    renderer.show({ slideId: 'sb', timeSeconds: 0 });
    const rows = [...renderer.stage.querySelectorAll<HTMLElement>('.dm-edit-block')];
    expect(rows.map((r) => [r.getAttribute('data-edit-block'), r.textContent])).toEqual([['b1', shown]]);
  });

  it.each([
    ['assets/1a2b3c4d-intro%20clip.mp4', 'intro clip.mp4'],
    ['music.mp3', 'music.mp3'],
  ])('names media %s as %s', (uri, name) => {
    expect(mediaFileName(uri)).toBe(name);
  });
  it('writes durations as minutes and two-digit seconds', () => {
    expect(durationText(75)).toBe('1:15');
    expect(durationText(5)).toBe('0:05');
    expect(durationText(Number.NaN)).toBeUndefined();
  });
});
