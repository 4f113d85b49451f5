// The editor-start step: when the Connect dialog is offered, and when an existing workspace is
// rewritten after an update.
import { afterEach, describe, expect, it } from 'vitest';

import type { WorkspaceClient, WorkspaceInfo } from '../../src/assistant-setup/clients';
import { prepareWorkspace } from '../../src/assistant-setup/workspace-files';
import {
  assistantSetupAtStart,
  firstRunDecision,
  refreshWorkspace,
  resolveProjectsFolder,
} from '../../src/assistant-setup/workspace-steps';

afterEach(() => localStorage.clear());

const launch = { command: '/opt/Pelmar/pelmar-mcp', args: [] as string[], source: 'installed' as const };
const base: WorkspaceInfo = {
  dir: '/home/you/Documents/Pelmar AI Workspace',
  exists: false,
  fingerprint: null,
  projectsFolder: null,
  launch,
  firstRunSuppressed: false,
};

function client(info: WorkspaceInfo, found: string[] | Error = ['codex']) {
  const writes: Array<{ projectsFolder: string; fingerprint: string }> = [];
  const c: WorkspaceClient = {
    info: async () => info,
    detect: async () => {
      if (found instanceof Error) throw found;
      return found as never;
    },
    write: async (a) => void writes.push({ projectsFolder: a.projectsFolder, fingerprint: a.fingerprint }),
    openFolder: async () => {},
    defaultProjectsFolder: async () => '/home/you/Documents/Pelmar',
  };
  return { c, writes };
}

describe('firstRunDecision', () => {
  it('offers the dialog once, only for a new workspace with a connector, and hints when nothing is found', async () => {
    const cases: Array<[Partial<WorkspaceInfo>, 'not-now' | 'created' | undefined, string[] | Error, string]> = [
      [{}, undefined, ['codex'], 'open'],
      [{}, undefined, [], 'hint'],
      [{}, undefined, new Error('no'), 'hint'],
      [{}, 'not-now', ['codex'], 'none'],
      [{}, 'created', ['codex'], 'none'],
      [{ exists: true }, undefined, ['codex'], 'none'],
      [{ launch: null }, undefined, ['codex'], 'none'],
      [{ firstRunSuppressed: true }, undefined, ['codex'], 'none'],
    ];
    for (const [change, stored, found, want] of cases) {
      const info = { ...base, ...change };
      expect(await firstRunDecision(info, stored, client(info, found).c), JSON.stringify([change, stored])).toBe(want);
    }
  });
});

describe('refreshWorkspace', () => {
  it('rewrites only when this build builds other files, keeping the folder the marker names', async () => {
    const current = prepareWorkspace(base, '/home/you/Courses').fingerprint;
    const cases: Array<[Partial<WorkspaceInfo>, boolean]> = [
      [{ exists: true, fingerprint: current, projectsFolder: '/home/you/Courses' }, false],
      [{ exists: true, fingerprint: '0000000000000000', projectsFolder: '/home/you/Courses' }, true],
      [{ exists: true, fingerprint: '0000000000000000', projectsFolder: '/home/you/Courses', launch: null }, false],
      [{ exists: true, fingerprint: null }, false],
      [{ exists: false, fingerprint: '0000000000000000' }, false],
    ];
    for (const [change, rewrites] of cases) {
      const { c, writes } = client({ ...base, ...change });
      expect(await refreshWorkspace(c)).toBe(rewrites);
      expect(writes).toEqual(rewrites ? [{ projectsFolder: '/home/you/Courses', fingerprint: current }] : []);
    }
  });

  it('runs at start for an existing workspace, and never fails outward', async () => {
    const { c, writes } = client({ ...base, exists: true, fingerprint: '0000000000000000' });
    localStorage.setItem('dunmarrow.assistant-projects-folder', '/home/you/Remembered');
    expect(await assistantSetupAtStart(c)).toBe('none');
    expect(writes.map((w) => w.projectsFolder)).toEqual(['/home/you/Remembered']);
    const broken = { ...c, info: () => Promise.reject(new Error('gone')) };
    expect(await assistantSetupAtStart(broken)).toBe('none');
  });
});

describe('resolveProjectsFolder', () => {
  it("takes the marker's folder, else the remembered one, else the default", async () => {
    const { c } = client(base);
    expect(await resolveProjectsFolder({ ...base, projectsFolder: '/m' }, c)).toBe('/m');
    expect(await resolveProjectsFolder(base, c)).toBe('/home/you/Documents/Pelmar');
    localStorage.setItem('dunmarrow.assistant-projects-folder', '  ');
    expect(await resolveProjectsFolder(base, c)).toBe('/home/you/Documents/Pelmar');
    localStorage.setItem('dunmarrow.assistant-projects-folder', '/r');
    expect(await resolveProjectsFolder(base, c)).toBe('/r');
  });
});
