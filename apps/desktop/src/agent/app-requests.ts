// The requests the window answers itself: a snapshot of one slide for rendering, opening
// Preview for the person, and saving the course (to a new folder when it has none).
import {
  courseNameProblem,
  folderNameFromTitle,
  normalizeProjectPath,
  type JsonObject,
  type ProjectStore,
} from '@dunmarrow/ops';

import { authorDisplayName } from './authors';
import { agentRefusal, errorMessage, type AgentRefusal } from './refusals';
import type { AgentRequest } from './types';

export const SNAPSHOT_LIMIT_BYTES = 10_485_760;
export const APP_WAIT_MS = 10_000;
export const APP_WAIT_STEP_MS = 50;
const SLIDE_ID_LIMIT = 200;

export interface AppRequestDeps {
  doc(): JsonObject | undefined;
  store(): ProjectStore | null;
  /** True when the path, or a folder on the way to it, is a link (a planted link is never sent). */
  isLinked?(path: string): Promise<boolean>;
  /** The person is busy, an assistant change applies or a save runs. */
  busy(): boolean;
  previewOpen(): boolean;
  currentSlide(): string | undefined;
  selectSlide(id: string | undefined): void;
  /** Opens Preview from the selected slide; true when it is open afterwards. */
  startPreview(): Promise<boolean> | boolean;
  /** Closing Preview returns to this slide. */
  returnAfterPreview(slideId: string | undefined): void;
  status(text: string): void;
  readOnlyOrRecovery(): boolean;
  /** The course lives only in memory or is an unsaved assistant course. */
  needsFolder(): boolean;
  projectPath(): string | undefined;
  createFolder(name: string): Promise<{ path: string; name: string }>;
  /** The editor's save step, into the new folder when one was made. */
  save(destination?: { path: string; name: string }): Promise<{ saved: boolean; notice?: string }>;
}

const slidesOf = (doc: JsonObject) => (Array.isArray(doc.slides) ? (doc.slides as JsonObject[]) : []);

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function stringsIn(value: unknown, out: Set<string>, depth = 0) {
  if (depth > 200) return;
  if (typeof value === 'string') out.add(value);
  else if (Array.isArray(value)) for (const v of value) stringsIn(v, out, depth + 1);
  else if (value && typeof value === 'object') for (const v of Object.values(value)) stringsIn(v, out, depth + 1);
}

async function waitUntilFree(deps: AppRequestDeps, signal: AbortSignal): Promise<'free' | 'aborted' | 'busy'> {
  const until = Date.now() + APP_WAIT_MS;
  for (;;) {
    if (signal.aborted) return 'aborted';
    if (!deps.busy()) return 'free';
    if (Date.now() >= until) return 'busy';
    await new Promise((r) => setTimeout(r, APP_WAIT_STEP_MS));
  }
}

export async function buildRenderSnapshot(deps: AppRequestDeps, request: AgentRequest): Promise<unknown> {
  const doc = deps.doc()!;
  const store = deps.store()!;
  const slideId = (request.args as { slideId?: unknown } | null)?.slideId;
  if (typeof slideId !== 'string' || slideId.trim() === '' || slideId.length > SLIDE_ID_LIMIT)
    return agentRefusal(
      'render_snapshot needs a slideId.',
      'call get_outline for slide ids, then render_slide with one of them.',
    );
  const slide = slidesOf(doc).find((s) => s?.id === slideId);
  if (!slide) return noSlide(slideId);
  const assets = Array.isArray(doc.assets) ? (doc.assets as JsonObject[]) : [];
  const wanted = new Set<string>();
  stringsIn(slide, wanted);
  const existing = new Set(assets.map((a) => a?.id));
  const families = (doc.theme as { fontFamilies?: Array<{ assetId?: unknown }> } | undefined)?.fontFamilies;
  for (const f of Array.isArray(families) ? families : [])
    if (typeof f?.assetId === 'string' && existing.has(f.assetId)) wanted.add(f.assetId);
  const sent: Array<{ path: string; data: string }> = [];
  const paths = new Set<string>();
  let total = 0;
  for (const asset of assets) {
    if (!asset || typeof asset.id !== 'string' || !wanted.has(asset.id) || typeof asset.uri !== 'string') continue;
    if (asset.availability === 'external' || asset.availability === 'missing') continue;
    let path: string;
    try {
      path = normalizeProjectPath(asset.uri);
    } catch {
      continue;
    }
    if (!path.startsWith('assets/') || paths.has(path)) continue;
    paths.add(path);
    let bytes: Uint8Array;
    try {
      if (deps.isLinked && (await deps.isLinked(path))) continue;
      bytes = await store.readFileBounded(path, SNAPSHOT_LIMIT_BYTES - total + 1);
    } catch {
      continue;
    }
    total += bytes.length;
    if (total > SNAPSHOT_LIMIT_BYTES)
      return agentRefusal(
        'This slide uses more than 10 MiB of images and media, too much to send for rendering a course that is not saved yet.',
        'call save_project to save the course to a folder, then call render_slide again.',
      );
    sent.push({ path, data: base64(bytes) });
  }
  return {
    ok: true,
    data: { document: JSON.stringify(doc, null, 2) + '\n', assets: sent },
    summary: `Snapshot of slide ${JSON.stringify(slideId)} for rendering.`,
  };
}

const noSlide = (value: unknown): AgentRefusal =>
  agentRefusal(
    `There is no slide ${JSON.stringify(value) ?? 'null'} in the open course.`,
    'call get_outline to list slide ids.',
  );

export async function openPreviewForAssistant(
  deps: AppRequestDeps,
  request: AgentRequest,
  signal: AbortSignal,
): Promise<unknown> {
  const doc = deps.doc()!;
  const slideId = (request.args as { slideId?: unknown } | null)?.slideId;
  const slide = slidesOf(doc).find((s) => typeof slideId === 'string' && s?.id === slideId);
  if (!slide || typeof slideId !== 'string') return noSlide(slideId);
  if (deps.previewOpen())
    return agentRefusal(
      'Preview is already open in Pelmar.',
      'tell the person to close Preview, then call open_preview again; or call play_slide to check the slide yourself.',
    );
  const waited = await waitUntilFree(deps, signal);
  if (waited === 'aborted')
    return agentRefusal('The request was cancelled; Preview was not opened.', 'call open_preview again.');
  if (waited === 'busy')
    return agentRefusal(
      'The person is busy in the Pelmar window (typing or a dialog is open), so Preview was not opened.',
      'wait a moment and call open_preview again, or tell the person to click Preview.',
    );
  if (deps.doc() !== doc)
    return agentRefusal(
      'The open course changed; Preview was not opened.',
      'call list_projects to see what Pelmar has open now.',
    );
  const previous = deps.currentSlide();
  deps.selectSlide(slideId);
  if (!(await deps.startPreview())) {
    deps.selectSlide(previous);
    return agentRefusal('Pelmar could not open Preview just now.', 'tell the person to click Preview in Pelmar.');
  }
  deps.returnAfterPreview(previous);
  const title = typeof slide.title === 'string' && slide.title ? ` at ${JSON.stringify(slide.title)}` : '';
  deps.status(`${authorDisplayName(request.author)} opened Preview${title}.`);
  return {
    ok: true,
    data: { opened: true, slideId },
    summary: `Opened Preview at slide ${JSON.stringify(slideId)} for the person. Closing it returns them to where they were.`,
  };
}

export async function saveForAssistant(
  deps: AppRequestDeps,
  request: AgentRequest,
  signal: AbortSignal,
): Promise<unknown> {
  const doc = deps.doc();
  const name = authorDisplayName(request.author);
  const waited = await waitUntilFree(deps, signal);
  if (waited === 'aborted')
    return agentRefusal('The save request was cancelled; nothing was saved.', 'call save_project again.');
  if (waited === 'busy')
    return agentRefusal(
      'The person is busy in the Pelmar window (typing, a dialog or Preview is open), so the course was not saved.',
      'wait a moment and call save_project again, or tell the person to click Save.',
    );
  if (deps.readOnlyOrRecovery())
    return agentRefusal(
      'This course is open read-only or is waiting on a recovery question, so it was not saved.',
      'tell the person to answer the recovery question or reopen the course for editing in Pelmar, then call save_project again.',
    );
  if (deps.doc() !== doc)
    return agentRefusal(
      'The open course changed; nothing was saved.',
      'call list_projects to see what Pelmar has open now.',
    );
  let folder: { path: string; name: string } | undefined;
  if (deps.needsFolder()) {
    const given = (request.args as { name?: unknown } | null)?.name;
    const title = typeof doc?.title === 'string' ? doc.title : '';
    const wanted = typeof given === 'string' ? given : folderNameFromTitle(title);
    const problem =
      typeof given === 'string' || given === undefined ? courseNameProblem(wanted) : 'Choose a name for the course.';
    if (problem)
      return agentRefusal(
        `save_project did not save: ${problem}`,
        `pass a plain course name such as ${JSON.stringify({ name: 'Safe Following Distance' })}.`,
      );
    try {
      folder = await deps.createFolder(wanted);
    } catch (error) {
      return agentRefusal(
        `Pelmar could not make a folder for the course: ${errorMessage(error, 'unknown error')}`,
        'pass another name, or tell the person to click Save and choose a folder.',
      );
    }
  }
  let outcome: { saved: boolean; notice?: string };
  try {
    outcome = await deps.save(folder);
  } catch (error) {
    const message = errorMessage(error, 'unknown error');
    deps.status(`${name} asked Pelmar to save, and it did not finish: ${message}`);
    return agentRefusal(
      `The save did not finish: ${message}`,
      'tell the person what the message says; they can click Save in Pelmar.',
    );
  }
  if (!outcome.saved) return agentRefusal('The course was not saved.', 'tell the person to click Save in Pelmar.');
  const notice = outcome.notice ? ` ${outcome.notice}` : '';
  deps.status(`${name} saved the course.${folder ? notice : ''}`);
  const project = deps.projectPath() ?? folder?.path;
  const summary = folder
    ? `Saved the course to a new folder${folder.path ? `: ${folder.path}` : ''}. Use that folder as "project" from now on.` +
      (outcome.notice ? ` Pelmar says: ${outcome.notice}` : '')
    : 'Saved the course to its folder.';
  return {
    ok: true,
    data: { saved: true, project, created: !!folder, ...(folder ? { name: folder.name } : {}) },
    summary,
  };
}

export function createAppRequests(deps: AppRequestDeps) {
  return async (request: AgentRequest, signal: AbortSignal): Promise<unknown> => {
    if (!deps.doc() || !deps.store())
      return agentRefusal(
        'No course is open in Pelmar.',
        'ask the person to open the course, then call list_projects.',
      );
    switch (request.tool) {
      case 'render_snapshot':
        return buildRenderSnapshot(deps, request);
      case 'open_preview':
        return openPreviewForAssistant(deps, request, signal);
      default:
        return saveForAssistant(deps, request, signal);
    }
  };
}
