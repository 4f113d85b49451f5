import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryProjectStore, rememberRecentProject } from '@dunmarrow/ops';

import { lateProjectFlows } from '../src/shell/late-project-flows';
import { createProjectFlows, type ProjectFlows } from '../src/shell/project-flows';
import { useDocumentStore } from '../src/stores/document';
import { memoryStorage } from './support/memory-storage';

function realFlows(flags: { readOnly: boolean; saveUnconfirmed: boolean }, storage: ReturnType<typeof memoryStorage>) {
  return createProjectFlows({
    documents: useDocumentStore(),
    flags: { saving: false, opening: false, previewing: false, ...flags },
    status: () => undefined,
    requestLeave: async () => undefined,
    commitLeave: async () => false,
    pickProject: async () => undefined,
    pickDestination: async () => undefined,
    askNewCourse: async () => undefined,
    storage,
  });
}

const never = () => new Promise<ProjectFlows>(() => undefined);

describe('the project flows before their code is in', () => {
  beforeEach(() => setActivePinia(createPinia()));

  it.each([
    { readOnly: false, saveUnconfirmed: false },
    { readOnly: true, saveUnconfirmed: false },
    { readOnly: false, saveUnconfirmed: true },
  ])('read as the flows do with no project open (%o)', (flags) => {
    const storage = memoryStorage();
    rememberRecentProject(storage, { path: '/courses/safety', name: 'Safety' });
    rememberRecentProject(storage, { path: '/courses/fire', name: 'Fire' });
    const real = realFlows(flags, storage);
    const late = lateProjectFlows(never, { storage, flags });
    const readings = (f: ProjectFlows) => ({
      recovery: f.recovery,
      session: f.session,
      hasRecoveryCopy: f.hasRecoveryCopy,
      canDiscard: f.canDiscard,
      readOnlyCause: f.readOnlyCause,
      recoveryDeferred: f.recoveryDeferred,
      running: f.running,
      active: f.active,
      recent: f.recent(),
    });
    expect(readings(late)).toEqual(readings(real));
    expect(late.recent()).toHaveLength(2);
    expect(late.showRecovery()).toBe(real.showRecovery());
    expect(late.forgetRecent('/courses/fire')).toEqual([expect.objectContaining({ path: '/courses/safety' })]);
  });

  it('hands every call made meanwhile to the flows once they arrive, in order', async () => {
    const calls: string[] = [];
    const store = new MemoryProjectStore();
    const fake = {
      openPath: vi.fn(async (path: string) => (calls.push(`open ${path}`), true)),
      openStore: vi.fn(async () => (calls.push('open store'), true)),
      save: vi.fn(async () => (calls.push('save'), true)),
      leaseLost: vi.fn((message: string) => void calls.push(`lease ${message}`)),
      get active() {
        return { store, path: '/courses/safety', name: 'safety', memory: false };
      },
    } as unknown as ProjectFlows;
    let arrive!: (f: ProjectFlows) => void;
    const load = vi.fn(() => new Promise<ProjectFlows>((resolve) => (arrive = resolve)));
    const late = lateProjectFlows(load, {
      storage: memoryStorage(),
      flags: { readOnly: false, saveUnconfirmed: false },
    });

    const opened = late.openPath('/courses/safety');
    const fromStore = late.openStore({ store, name: 'safety' }, true);
    const saved = late.save();
    late.leaseLost('gone');
    await Promise.resolve();
    expect(calls).toEqual([]);
    expect(late.active).toBeUndefined();

    arrive(fake);
    await expect(Promise.all([opened, fromStore, saved])).resolves.toEqual([true, true, true]);
    await vi.waitFor(() => expect(calls).toHaveLength(4));
    expect(calls).toEqual(['open /courses/safety', 'open store', 'save', 'lease gone']);
    expect(fake.openStore).toHaveBeenCalledWith({ store, name: 'safety' }, true);
    expect(late.active?.path).toBe('/courses/safety');
    // Later calls go straight to the flows.
    await late.openPath('/courses/fire');
    expect(calls.at(-1)).toBe('open /courses/fire');
  });

  it('fetches the flows again when a fetch failed', async () => {
    const fake = { open: vi.fn(async () => true) } as unknown as ProjectFlows;
    const load = vi
      .fn<() => Promise<ProjectFlows>>()
      .mockRejectedValueOnce(new Error('offline'))
      .mockResolvedValue(fake);
    const late = lateProjectFlows(load, {
      storage: memoryStorage(),
      flags: { readOnly: false, saveUnconfirmed: false },
    });
    await expect(late.open()).rejects.toThrow('offline');
    await expect(late.open()).resolves.toBe(true);
    expect(load).toHaveBeenCalledTimes(2);
  });
});
