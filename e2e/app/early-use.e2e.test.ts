// The unsaved-work question and the online services arrive after the window's first frame, with
// the other parts the start screen draws closed. An author who acts at once still gets them.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { finish } from '../support/app-process';
import {
  chord,
  createCourseFromStart,
  piniaStore,
  startSession,
  textOf,
  searchCommand,
  until,
  type Session,
} from '../support/webdriver';

const ENTER = '\uE007';

const ADD_SLIDE = `
const store = ${piniaStore('document')};
store.edit('Add slide', [{ kind: 'insert', target: { type: 'document' }, prop: ['slides'],
  index: store.doc.slides.length, value: { id: 'early', kind: 'content', layout: 'fixed', title: 'Early', objects: [] } }]);
return store.dirty;
`;

describe('acting right after the start', () => {
  let s: Session;

  beforeAll(async () => {
    s = await startSession();
  });
  afterAll(async () => {
    if (s) await finish(s);
  });

  it('asks about the unsaved course on Exit, and Cancel keeps the window and the course', async () => {
    // No wait for the start to settle: the author acts on the first screen they see.
    await s.waitFor('.dm-empty-state [data-command="new-course"]');
    expect(await createCourseFromStart(s, 'Quick start')).toBe(true);
    expect(
      await until(
        () => textOf(s, '.dm-header__title'),
        (t) => t === 'Quick start',
      ),
    ).toBe('Quick start');
    expect(await s.execute<boolean>(ADD_SLIDE)).toBe(true);

    await searchCommand(s, 'exit', 'exit');
    await chord(s, ENTER);

    await s.waitFor('.dm-unsaved-dialog[open] [data-answer="cancel"]');
    expect(await textOf(s, '#dm-unsaved-title')).toBe('Save changes before leaving?');
    await s.execute('document.querySelector(".dm-unsaved-dialog [data-answer=cancel]").click()');
    expect(
      await until(
        () => s.execute<number>('return document.querySelectorAll(".dm-unsaved-dialog").length'),
        (n) => n === 0,
      ),
    ).toBe(0);
    expect(await textOf(s, '.dm-header__title')).toBe('Quick start');
    const titles = await s.execute<string[]>(`return ${piniaStore('document')}.doc.slides.map((x) => x.title ?? '')`);
    expect(titles).toContain('Early');
  });

  it('opens Send feedback from the Help tab as soon as the ribbon shows it', async () => {
    const fresh = await startSession();
    try {
      await fresh.waitFor('[role="tab"][data-tab="Help"]');
      await fresh.execute('document.querySelector(\'[role="tab"][data-tab="Help"]\').click()');
      await fresh.waitFor('[data-tab-panel="Help"] [data-command="feedback"]');
      await fresh.execute('document.querySelector(\'[data-tab-panel="Help"] [data-command="feedback"]\').click()');
      await fresh.waitFor('.dm-feedback-dialog[open] [data-feedback-details]');
      expect(await textOf(fresh, '[data-feedback-details]')).not.toBe('');
    } finally {
      await finish(fresh);
    }
  });
});
