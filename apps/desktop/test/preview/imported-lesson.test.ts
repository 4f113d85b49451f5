// A published Rise lesson, imported and played: its interactive blocks come out as widgets the player draws,
// and its continue divider gates the page.
import { describe, expect, it } from 'vitest';
import { importCourseFile } from '@dunmarrow/importers';
import { createPlayer, widgetSnapshots } from '@dunmarrow/runtime';
import { buildRise, course, lesson } from '../../../../packages/importers/test/rise/package';

const item = (id: string, title: string) => ({ id, title, description: `<p>About ${title}</p>` });
const interactive = (id: string, variant: string, items: unknown[]) => ({
  id,
  type: 'interactive',
  family: variant,
  variant,
  items,
});

describe('an imported Rise lesson in the player', () => {
  it('draws tabs, accordion, flip cards, timeline and process as widgets behind a continue gate', async () => {
    const items = [
      {
        id: 'intro',
        type: 'text',
        family: 'text',
        variant: 'paragraph',
        items: [{ id: 'p', paragraph: '<p>Hello</p>' }],
      },
      { id: 'gate', type: 'divider', family: 'continue', variant: 'continue', items: [{ id: 'c', title: 'Go on' }] },
      interactive('tabs', 'tabs', [item('t1', 'First'), item('t2', 'Second')]),
      interactive('acc', 'accordion', [item('a1', 'One'), item('a2', 'Two')]),
      interactive('cards', 'flashcard', [
        {
          id: 'f1',
          front: { type: 'description', description: '<p>Front</p>' },
          back: { type: 'description', description: '<p>Back</p>' },
        },
      ]),
      interactive('tl', 'timeline', [{ ...item('n1', 'Start'), date: '1990' }]),
      interactive('proc', 'process', [item('s1', 'Step A'), item('s2', 'Step B')]),
    ];
    const result = await importCourseFile(buildRise(course([lesson('l1', items)])), { fileName: 'course.zip' });
    const host = document.createElement('div');
    document.body.replaceChildren(host);
    const events: string[] = [];
    const player = createPlayer({ document: result.document as never, log: (e) => events.push(e.type) });
    player.mount(host);
    const gate = host.querySelector<HTMLButtonElement>('[data-ccf-continue-gate="pending"]');
    expect(gate?.textContent).toBe('Go on');
    const families = () =>
      Object.values(widgetSnapshots(host))
        .map((w) => w.family)
        .sort();
    expect(families()).toEqual(['accordion', 'flipCards', 'process', 'tabs', 'timeline']);
    const hiddenWidgets = [...host.querySelectorAll<HTMLElement>('[data-ccf-widget]')].filter(
      (w) => w.closest<HTMLElement>('[data-ccf-block]')!.hidden,
    );
    expect(hiddenWidgets).toHaveLength(5);
    gate!.click();
    expect(host.querySelectorAll('[data-ccf-block][hidden]')).toHaveLength(1);
    expect(host.textContent).not.toMatch(/Unsupported widget|configuration unavailable|Panel content unavailable/);
    expect(host.querySelector('[data-ccf-widget] [role="tab"][aria-selected="true"]')?.textContent).toBe('First');
    expect(events).not.toContain('actionFailed');
    player.dispose();
  });
});
