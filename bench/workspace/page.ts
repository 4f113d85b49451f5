// The editor-start path measured inside the editor's own window: one info round trip through the
// page's command transport against info, the seven files with the Agent Guide, the fingerprint
// and the comparison, without a write.
import { normaliseWorkspaceInfo } from '../../apps/desktop/src/assistant-setup/clients';
import { prepareWorkspace } from '../../apps/desktop/src/assistant-setup/workspace-files';

type Bench = (runs: number) => Promise<{ roundTrip: number; startPath: number }>;

const call = async (command: string, args: unknown = {}) => {
  const token = (window as unknown as { __PELMAR__: { token: string } }).__PELMAR__.token;
  const r = await fetch(`ipc://localhost/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Pelmar-Token': token },
    body: JSON.stringify(args),
  });
  if (!r.ok) throw new Error(`${command}: ${await r.text()}`);
  return r.json() as Promise<unknown>;
};

// The window's clock is coarse (a millisecond), so each figure is a whole batch over its count.
async function time(runs: number, fn: () => Promise<unknown>) {
  await fn();
  const start = performance.now();
  for (let i = 0; i < runs; i++) await fn();
  return (performance.now() - start) / runs;
}

const bench: Bench = async (runs) => {
  const first = normaliseWorkspaceInfo(await call('assistant_workspace_info'));
  const folder = first.projectsFolder ?? '/tmp/pelmar-bench-projects';
  const prepared = prepareWorkspace(first, folder);
  await call('assistant_write_workspace', {
    projectsFolder: folder,
    fingerprint: prepared.fingerprint,
    files: prepared.files,
  });
  const roundTrip = await time(runs, () => call('assistant_workspace_info'));
  const startPath = await time(runs, async () => {
    const info = normaliseWorkspaceInfo(await call('assistant_workspace_info'));
    if (prepareWorkspace(info, info.projectsFolder ?? folder).fingerprint !== info.fingerprint)
      throw new Error('the workspace is not up to date');
  });
  return { roundTrip, startPath };
};

(window as unknown as { __pelmarWorkspaceBench: Bench }).__pelmarWorkspaceBench = bench;
