import { flushPromises, mount } from '@vue/test-utils';
import { beforeAll, describe, expect, it } from 'vitest';

import UnsavedWorkDialog from '../src/components/UnsavedWorkDialog.vue';
import {
  CHANGED_BEFORE_LEAVING,
  CHANGED_DURING_QUESTION,
  CHANGED_DURING_SAVE,
  DISCARD_NOT_SAFE,
  NEW_CHANGES_DURING_SAVE,
  STILL_IN_MEMORY,
  createLeaveGuard,
  type LeaveDialogState,
  type LeaveSaveOutcome,
  type LeaveSnapshot,
} from '../src/shell/leave-guard';

beforeAll(() => {
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
});

const snap = (over: Partial<LeaveSnapshot> = {}): LeaveSnapshot => ({
  document: 'd',
  log: 'l',
  revision: 1,
  cursor: 1,
  dirty: true,
  persistent: true,
  ...over,
});

function harness(start: LeaveSnapshot) {
  const world = { current: start, states: [] as LeaveDialogState[], discarded: 0 };
  let saveRun: () => Promise<LeaveSaveOutcome> = async () => ({ saved: true });
  const guard = createLeaveGuard({
    snapshot: () => world.current,
    save: () => saveRun(),
    discardRecovery: async () => {
      world.discarded += 1;
      world.current = { ...world.current, recovery: false };
    },
    onState: (s) => world.states.push(s),
  });
  return {
    guard,
    world,
    onSave(run: () => Promise<LeaveSaveOutcome>) {
      saveRun = run;
    },
    last: () => world.states.at(-1)!,
  };
}

describe('unsaved-work controller', () => {
  it('leaves a clean folder course at once, but asks for a course without a folder that has history', async () => {
    const h = harness(snap({ dirty: false }));
    const clean = await h.guard.request('close');
    expect(h.world.states).toEqual([]);
    expect(await h.guard.commit('close', clean)).toBe(true);

    // Just saved to memory: not dirty, yet its one batch lives nowhere else.
    h.world.current = snap({ dirty: false, persistent: false, history: 1 });
    const asking = h.guard.request('open');
    expect(h.last()).toMatchObject({ open: true, reason: 'open', persistent: false });
    void h.guard.choose('cancel');
    expect(await asking).toBeUndefined();
    expect(h.last().open).toBe(false);
  });

  it('a second question while one is open answers nothing; a permission serves only its reason and snapshot', async () => {
    const h = harness(snap());
    const pending = h.guard.request('close');
    expect(await h.guard.request('close')).toBeUndefined();
    await h.guard.choose('discard');
    const permission = await pending;
    expect(permission?.discard).toBe(true);
    // Another reason asks again instead of using it.
    const other = h.guard.commit('open', permission);
    expect(h.last()).toMatchObject({ open: true, reason: 'open' });
    void h.guard.choose('cancel');
    expect(await other).toBe(false);
  });

  it('an answer given while the course changed is refused with the changed-course sentence', async () => {
    const h = harness(snap());
    const pending = h.guard.request('close-project');
    // An assistant change lands while the question is open.
    h.world.current = snap({ revision: 2 });
    await h.guard.choose('discard');
    expect(h.last()).toMatchObject({ open: true, error: CHANGED_DURING_QUESTION });
    await h.guard.choose('discard');
    const permission = await pending;
    expect(permission?.snapshot.revision).toBe(2);
  });

  it('refuses Do not save when discarding is not safe', async () => {
    const h = harness(snap({ unconfirmed: true }));
    void h.guard.request('close');
    expect(h.last().canDiscard).toBe(false);
    await h.guard.choose('discard');
    expect(h.last()).toMatchObject({ open: true, error: DISCARD_NOT_SAFE });
  });

  it.each([
    ['the save replaced the course', () => snap({ document: 'other', dirty: false }), CHANGED_DURING_SAVE],
    ['still without a folder', () => snap({ persistent: false, dirty: false }), STILL_IN_MEMORY],
    ['new changes arrived', () => snap({ revision: 3, dirty: true }), NEW_CHANGES_DURING_SAVE],
    ['the save left it dirty', () => snap({ dirty: true }), NEW_CHANGES_DURING_SAVE],
  ])('Save that does not leave the course saved keeps the question open: %s', async (_name, after, message) => {
    const h = harness(snap());
    const busy: boolean[] = [];
    h.onSave(async () => {
      busy.push(h.last().busy);
      h.world.current = after();
      return { saved: true };
    });
    void h.guard.request('close');
    await h.guard.choose('save');
    expect(busy).toEqual([true]);
    expect(h.last()).toMatchObject({ open: true, busy: false, error: message });
  });

  it('a cancelled save leaves the question open without a sentence; a failed one shows its message; a good one grants', async () => {
    const h = harness(snap());
    const pending = h.guard.request('close');
    h.onSave(async () => ({ saved: false }));
    await h.guard.choose('save');
    expect(h.last()).toMatchObject({ open: true, busy: false, error: '' });
    h.onSave(async () => ({ saved: false, error: 'Disk full.' }));
    await h.guard.choose('save');
    expect(h.last().error).toBe('Disk full.');
    h.onSave(async () => {
      h.world.current = snap({ dirty: false });
      return { saved: true };
    });
    await h.guard.choose('save');
    const permission = await pending;
    expect(permission?.discard).toBe(false);
    expect(await h.guard.commit('close', permission)).toBe(true);
    // Used once only.
    expect(h.last().open).toBe(false);
  });

  it('Do not save drops the recovery copy when committed, and a course changed meanwhile is kept open', async () => {
    const h = harness(snap({ recovery: true }));
    const pending = h.guard.request('open');
    expect(h.last().recovery).toBe(true);
    await h.guard.choose('discard');
    const permission = await pending;
    expect(await h.guard.commit('open', permission)).toBe(true);
    expect(h.world.discarded).toBe(1);

    // The discard itself lets an edit slip in: the course stays open.
    let current = snap({ recovery: true });
    const guard = createLeaveGuard({
      snapshot: () => current,
      save: async () => ({ saved: true }),
      discardRecovery: async () => {
        current = { ...current, recovery: false, revision: 9 };
      },
    });
    const asked = guard.request('open');
    await guard.choose('discard');
    await expect(guard.commit('open', await asked)).rejects.toThrow(CHANGED_BEFORE_LEAVING);
  });
});

describe('an assistant change whose save cannot be confirmed', () => {
  it('offers its discard only after saving failed again, and leaves only on that explicit choice', async () => {
    let current = snap({ unconfirmed: true });
    let discards = 0;
    const states: LeaveDialogState[] = [];
    const guard = createLeaveGuard({
      snapshot: () => current,
      save: async () => ({ saved: false, error: 'The disk was removed.' }),
      discardUnconfirmed: async () => {
        discards += 1;
        current = { ...current, unconfirmed: false };
      },
      onState: (s) => states.push(s),
    });
    const asked = guard.request('close');
    expect(states.at(-1)).toMatchObject({ open: true, canDiscard: false, discardUnconfirmed: false });
    await guard.choose('discard-unconfirmed');
    await guard.choose('discard');
    expect(discards).toBe(0);
    expect(states.at(-1)).toMatchObject({ error: DISCARD_NOT_SAFE });
    await guard.choose('save');
    expect(states.at(-1)).toMatchObject({ error: 'The disk was removed.', discardUnconfirmed: true });
    await guard.choose('discard-unconfirmed');
    expect(discards).toBe(1);
    const permission = await asked;
    expect(permission?.discard).toBe(true);
    expect(await guard.commit('close', permission)).toBe(true);
  });

  it('shows the discard button only when offered', async () => {
    expect((await dialog()).find('[data-answer="discard-unconfirmed"]').exists()).toBe(false);
    const offered = await dialog({ canDiscard: false, discardUnconfirmed: true });
    await offered.find('[data-answer="discard-unconfirmed"]').trigger('click');
    expect(offered.emitted('choose')).toEqual([['discard-unconfirmed']]);
  });
});

function state(over: Partial<LeaveDialogState> = {}): LeaveDialogState {
  return {
    open: true,
    busy: false,
    reason: 'close',
    error: '',
    persistent: true,
    recovery: false,
    canDiscard: true,
    agentNames: [],
    earlierEditsSaved: false,
    discardUnconfirmed: false,
    ...over,
  };
}

async function dialog(over: Partial<LeaveDialogState> = {}) {
  const w = mount(UnsavedWorkDialog, { props: { state: undefined }, attachTo: document.body });
  await w.setProps({ state: state(over) });
  await flushPromises();
  return w;
}

describe('unsaved-work dialog', () => {
  it.each([
    [{ reason: 'close' as const }, "Save the current project's changes before closing Pelmar.", 'Save'],
    [{ reason: 'close-project' as const }, "Save the current project's changes before closing this project.", 'Save'],
    [{ reason: 'import' as const }, "Save the current project's changes before importing another course.", 'Save'],
    [{ reason: 'open' as const }, "Save the current project's changes before opening another course.", 'Save'],
    [
      { persistent: false },
      'This project is kept in memory for this session. Choose a folder to save it before leaving.',
      'Save to a folder',
    ],
  ])('describes %o', async (over, description, saveLabel) => {
    const w = await dialog(over);
    expect(w.find('h2').text()).toBe('Save changes before leaving?');
    expect(w.find('#dm-unsaved-description').text()).toBe(description);
    expect(w.find('[data-answer="save"]').text()).toBe(saveLabel);
    expect(document.activeElement).toBe(w.find('[data-answer="save"]').element);
    w.unmount();
  });

  it.each([
    [
      ['Claude'],
      false,
      'Changes made by Claude are already saved, and so is any undo or redo of them. Do not save discards only your other unsaved edits.',
    ],
    [
      ['A', 'B', 'C'],
      true,
      'Changes made by A, B and C are already saved, and so is any undo or redo of them. Saving them also saved the edits you had made before them, so those stay too. Do not save discards only the edits you made since the last save.',
    ],
  ])('names the assistants %o', async (agentNames, earlierEditsSaved, sentence) => {
    const w = await dialog({ agentNames, earlierEditsSaved, recovery: true });
    expect(w.find('[data-part="assistants"]').text()).toBe(sentence);
    expect(w.find('[data-part="recovery"]').text()).toBe(
      "If you continue without saving, the current project's unsaved changes will be discarded.",
    );
    w.unmount();
  });

  it('while busy only Cancel works; without discard the reason is shown; Escape means cancel', async () => {
    const w = await dialog({ busy: true, error: 'Disk full.' });
    expect(w.text()).toContain('Saving changes…');
    expect(w.find('[role="alert"]').text()).toBe('Disk full.');
    expect(w.find('[data-answer="save"]').attributes('disabled')).toBeDefined();
    expect(w.find('[data-answer="discard"]').attributes('disabled')).toBeDefined();
    await w.find('[data-answer="save"]').trigger('click');
    await w.setProps({ state: state({ canDiscard: false }) });
    expect(w.find('[data-part="no-discard"]').text()).toBe(
      'An earlier Save was not confirmed. Save successfully or cancel; recovery must be preserved.',
    );
    expect(w.find('[data-answer="discard"]').attributes('disabled')).toBeDefined();
    await w.find('dialog').trigger('cancel');
    expect(w.emitted('choose')).toEqual([['cancel']]);
    w.unmount();
  });
});
