import { afterEach, describe, expect, it, vi } from 'vitest';

import { createProjectAccessFlow, isProjectLockError } from '../../src/agent/project-access';

const ctx = (locked: boolean) => ({ generation: 5, project: '/p', locked, unsaved: false });
const LOCKED = 'Project is locked by pelmar (pid 42 on host) since 12:00.';

afterEach(() => vi.useRealTimers());

describe('project access', () => {
  it.each([
    [LOCKED, true],
    ['PROJECT IS LOCKED BY someone', true],
    ['project lock metadata is incomplete.', true],
    ['Project lock metadata is busy; try again.', true],
    ['The folder is not allowed.', false],
    ['Opening failed: Project is locked by x', false],
  ])('%s is a lock refusal: %s', (text, expected) => {
    expect(isProjectLockError(new Error(text))).toBe(expected);
    expect(isProjectLockError(text)).toBe(expected);
  });

  it('opens directly when the lease is free, and throws other refusals', async () => {
    const flow = createProjectAccessFlow({ setProject: async () => ctx(true), openReadOnly: async () => ctx(false) });
    expect(await flow.open('/p')).toEqual(ctx(true));
    const broken = createProjectAccessFlow({
      setProject: async () => {
        throw new Error('The folder is not allowed.');
      },
      openReadOnly: async () => ctx(false),
    });
    await expect(broken.open('/p')).rejects.toThrow('The folder is not allowed.');
    expect(broken.state.open).toBe(false);
  });

  it('waits with 500 ms retries and opens editable once the holder is gone', async () => {
    vi.useFakeTimers();
    let held = true;
    const setProject = vi.fn(async () => {
      if (held) throw new Error(LOCKED);
      return ctx(true);
    });
    const flow = createProjectAccessFlow({ setProject, openReadOnly: async () => ctx(false) });
    const opening = flow.open('/p');
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.state).toMatchObject({ open: true, waiting: false, message: LOCKED });
    await expect(flow.open('/q')).rejects.toThrow('Another project is already being opened.');
    void flow.wait();
    await vi.advanceTimersByTimeAsync(0);
    expect(flow.state.waiting).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(setProject).toHaveBeenCalledTimes(4);
    held = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(await opening).toEqual(ctx(true));
    expect(setProject).toHaveBeenCalledTimes(5);
    expect(flow.state.open).toBe(false);
  });

  it('opens read-only, or resolves null on cancel', async () => {
    const setProject = async () => {
      throw new Error(LOCKED);
    };
    const flow = createProjectAccessFlow({ setProject, openReadOnly: async () => ctx(false) });
    const first = flow.open('/p');
    await Promise.resolve();
    await flow.readOnly();
    expect(await first).toEqual(ctx(false));
    const second = flow.open('/p');
    await new Promise((r) => setTimeout(r, 0));
    flow.cancel();
    expect(await second).toBeNull();
    expect(flow.state.open).toBe(false);
  });

  it('stops waiting on a refusal that is not about the lock', async () => {
    vi.useFakeTimers();
    let calls = 0;
    const flow = createProjectAccessFlow({
      setProject: async () => {
        calls += 1;
        throw new Error(calls === 1 ? LOCKED : 'The folder was removed.');
      },
      openReadOnly: async () => ctx(false),
    });
    void flow.open('/p');
    await vi.advanceTimersByTimeAsync(0);
    await flow.wait();
    expect(flow.state).toMatchObject({ open: true, waiting: false, message: 'The folder was removed.' });
  });
});
