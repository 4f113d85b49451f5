import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { RecoveryPrompt } from '@dunmarrow/ops';

import RecoveryDialog from '../src/components/RecoveryDialog.vue';
import StartupRecoveryDialog from '../src/components/StartupRecoveryDialog.vue';
import { TIME_UNAVAILABLE, shortRecoveryTime } from '../src/components/recovery-time';

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
});

const prompt = (over: Partial<RecoveryPrompt> = {}): RecoveryPrompt => ({
  batches: 3,
  time: new Date().toISOString(),
  error: undefined,
  interrupted: false,
  ...over,
});
type Props = { prompt: RecoveryPrompt | undefined; busy: boolean; problem: string | undefined; readOnly: boolean };
const mounted: Array<{ unmount(): void }> = [];

async function shown(over: Partial<Props> = {}) {
  const w = mount(RecoveryDialog, {
    props: { prompt: prompt(), busy: false, problem: undefined, readOnly: false, ...over },
    attachTo: document.body,
  });
  mounted.push(w);
  await flushPromises();
  return w;
}
const enabled = (w: Awaited<ReturnType<typeof shown>>) =>
  ['restore', 'discard', 'later'].filter(
    (a) => !(w.find(`[data-answer="${a}"]`).element as HTMLButtonElement).disabled,
  );

afterEach(() => mounted.splice(0).forEach((w) => w.unmount()));

describe('recovery dialog', () => {
  it('shows the found changes with their count and time, focuses Restore and emits each answer', async () => {
    const w = await shown();
    expect(w.find('h2').text()).toBe('Unsaved changes found');
    expect(w.find('dialog').attributes('aria-describedby')).toBe('dm-recovery-description');
    expect(w.text()).toContain('Your saved course stays unchanged until you Save.');
    expect(w.text()).toMatch(/We found unsaved changes from Today \d\d:\d\d \(3 changes\)\. Restore them\?/);
    expect(w.find('time').attributes('datetime')).toMatch(/^\d{4}-/);
    expect(document.activeElement).toBe(w.find('[data-answer="restore"]').element);
    for (const answer of ['restore', 'discard', 'later'] as const)
      await w.find(`[data-answer="${answer}"]`).trigger('click');
    expect(
      Object.keys(w.emitted())
        .filter((k) => ['restore', 'discard', 'later'].includes(k))
        .sort(),
    ).toEqual(['discard', 'later', 'restore']);

    await w.setProps({ prompt: prompt({ batches: 1 }) });
    expect(w.text()).toContain('(1 change)');
  });

  it.each([
    ['busy', { busy: true }, []],
    ['read-only', { readOnly: true }, ['later']],
    ['interrupted', { prompt: prompt({ interrupted: true }) }, ['restore', 'later']],
    ['with an error', { prompt: prompt({ error: 'The recovery checkpoint is invalid.' }) }, ['discard', 'later']],
  ] as const)('enables only the allowed answers when %s', async (_name, over, answers) => {
    const w = await shown(over as Partial<Props>);
    expect(enabled(w)).toEqual(answers);
  });

  it('says why when interrupted, read-only or refused, preferring the problem over the prompt error', async () => {
    const w = await shown({ prompt: prompt({ interrupted: true, error: 'Copy unreadable.' }), readOnly: true });
    expect(w.text()).toContain('A Save was interrupted. Restore finishes that exact Save before editing resumes.');
    expect(w.text()).toContain(
      'This project is read-only. Open it for editing before restoring or discarding unsaved changes.',
    );
    expect(w.text()).not.toContain('We found unsaved changes');
    expect(w.find('[role="alert"]').text()).toBe('Copy unreadable.');
    await w.setProps({ problem: 'The saved project changed.' });
    expect(w.find('[role="alert"]').text()).toBe('The saved project changed.');
  });

  it('treats Escape as later unless busy, and is closed without a prompt', async () => {
    const w = await shown();
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('later')).toHaveLength(1);
    await w.setProps({ busy: true });
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('later')).toHaveLength(1);
    await w.setProps({ prompt: undefined });
    expect(w.find('dialog').exists()).toBe(false);
  });
});

describe('short recovery time', () => {
  const now = new Date(2026, 2, 10, 15, 0, 0);
  const local = (d: number, h: number, m: number) => {
    const t = new Date(2026, 2, d, h, m, 5);
    return t.toISOString();
  };
  it.each([
    [local(10, 9, 7), 'Today 09:07'],
    [local(9, 23, 59), 'Yesterday 23:59'],
    ['2026-02-30T10:00:00Z', TIME_UNAVAILABLE],
    ['2026-03-10T10:00Z', TIME_UNAVAILABLE],
    ['2026-03-10T10:00:00', TIME_UNAVAILABLE],
    ['2026-03-10T10:00:00.1234Z', TIME_UNAVAILABLE],
    ['2026-03-10T24:00:00Z', TIME_UNAVAILABLE],
    ['', TIME_UNAVAILABLE],
  ])('%s reads as %s', (text, expected) => {
    expect(shortRecoveryTime(text, now)).toBe(expected);
  });

  it('gives older times as a date with a 24-hour time, and accepts offsets and fractions', () => {
    const text = shortRecoveryTime('2026-01-02T18:30:00.5+01:00', now);
    expect(text).not.toMatch(/Today|Yesterday|unavailable/);
    expect(text).toMatch(/17:30|\d\d:30/);
    expect(text).not.toMatch(/PM|AM/);
  });
});

describe('start-up recovery dialog', () => {
  const projects = [
    { path: '/home/ann/Safety', name: 'Safety basics', noticedAt: new Date().toISOString() },
    { path: '/home/ann/Fire', name: 'Fire drill', noticedAt: 'not a time' },
  ];
  async function startup(over: Record<string, unknown> = {}) {
    const w = mount(StartupRecoveryDialog, {
      props: { open: true, projects, busy: false, problem: undefined, ...over },
      attachTo: document.body,
    });
    mounted.push(w);
    await flushPromises();
    return w;
  }

  it('lists each reminder with its name, path and time, focuses the first Restore and emits the chosen reminder', async () => {
    const w = await startup();
    expect(w.find('h2').text()).toBe('Recover work from an earlier session');
    expect(w.findAll('h3').map((h) => h.text())).toEqual(['Safety basics', 'Fire drill']);
    expect(w.text()).toContain('/home/ann/Fire');
    expect(w.findAll('time').map((t) => t.text())[1]).toBe(TIME_UNAVAILABLE);
    expect(w.findAll('time')[0]!.text()).toMatch(/^Today \d\d:\d\d$/);
    const second = w.find('[aria-label="Restore unsaved changes for Fire drill in /home/ann/Fire"]');
    expect(document.activeElement).toBe(w.find('[aria-label^="Restore unsaved changes for Safety basics"]').element);
    await second.trigger('click');
    expect(w.emitted('restore')).toEqual([[projects[1]]]);
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('later')).toHaveLength(1);
  });

  it('while busy shows progress, disables every button and ignores Escape; shows the problem as an alert', async () => {
    const w = await startup({ busy: true, problem: 'The folder could not be opened.' });
    expect(w.text()).toContain('Opening project folder…');
    expect(w.findAll('button').every((b) => (b.element as HTMLButtonElement).disabled)).toBe(true);
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('later')).toBeUndefined();
    expect(w.find('[role="alert"]').text()).toBe('The folder could not be opened.');
  });
});
