// The editor-start step of the assistant set-up: offer the Connect dialog once, or keep an
// existing workspace current after an update.
import type { WorkspaceClient, WorkspaceInfo } from './clients';
import { onboardingAnswer, rememberedProjectsFolder, type OnboardingAnswer } from './storage';
import { prepareWorkspace } from './workspace-files';

export async function resolveProjectsFolder(
  info: WorkspaceInfo,
  client: Pick<WorkspaceClient, 'defaultProjectsFolder'>,
) {
  return info.projectsFolder ?? rememberedProjectsFolder() ?? (await client.defaultProjectsFolder());
}

/** Rewrites the workspace when this build's files differ from the ones its marker records. */
export async function refreshWorkspace(client: WorkspaceClient): Promise<boolean> {
  const info = await client.info();
  if (!info.exists || !info.launch || !info.fingerprint) return false;
  const projectsFolder = await resolveProjectsFolder(info, client);
  const prepared = prepareWorkspace(info, projectsFolder);
  if (prepared.fingerprint === info.fingerprint) return false;
  await client.write({ projectsFolder, fingerprint: prepared.fingerprint, files: prepared.files });
  return true;
}

export type FirstRunDecision = 'none' | 'open' | 'hint';

export async function firstRunDecision(
  info: WorkspaceInfo,
  stored: OnboardingAnswer | undefined,
  client: Pick<WorkspaceClient, 'detect'>,
): Promise<FirstRunDecision> {
  if (info.firstRunSuppressed || stored !== undefined || info.exists || !info.launch) return 'none';
  const found = await client.detect().catch(() => []);
  return found.length > 0 ? 'open' : 'hint';
}

/** Run once when the editor mounts; every failure is ignored. */
export async function assistantSetupAtStart(client: WorkspaceClient): Promise<FirstRunDecision> {
  try {
    const info = await client.info();
    const decision = await firstRunDecision(info, onboardingAnswer(), client);
    if (decision === 'none' && info.exists) await refreshWorkspace(client);
    return decision;
  } catch {
    return 'none';
  }
}
