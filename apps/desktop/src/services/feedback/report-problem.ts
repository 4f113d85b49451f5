// What the editor runs when the author asks to report a problem: the screenshot first, so it
// shows the editor alone, then the operating system, the report context and the dialog.
import { reactive, shallowRef } from 'vue';

import type { BuildInfo } from '../beta/beta-feed';
import { createFeedbackClient, type FeedbackClient, type HostCall, type ScreenshotResult } from './feedback-client';
import { readFeedbackEnvironment } from './feedback-draft';
import { buildReportContext, type ImportReportViews, type ReportContext } from './report-context';

export const DESKTOP_ONLY_SCREENSHOT = 'A screenshot can be taken only in the desktop app.';

export interface ReportProblemSources {
  call: HostCall | null; // null outside the desktop shell
  build: () => BuildInfo;
  course: () => unknown;
  currentSlideId: () => string | null | undefined;
  selectedObjectId: () => string | null | undefined;
  previewPlaying: () => boolean;
  /** Fetched when a report is made: the import report's tables are large and the start screen needs none. */
  views: () => Promise<ImportReportViews>;
}

export interface ReportProblemState {
  open: boolean;
  context: ReportContext | null;
  service: FeedbackClient | null;
  screenshot: ScreenshotResult | null;
}

export function createReportProblem(sources: ReportProblemSources) {
  const state = reactive<ReportProblemState>({ open: false, context: null, service: null, screenshot: null });
  const client = shallowRef<FeedbackClient | null>(null);
  let running = false;

  async function openReportProblem(origin: ReportContext['origin'], closeImportReport?: () => void): Promise<void> {
    if (running || state.open || sources.previewPlaying()) return;
    running = true;
    try {
      const call = sources.call;
      if (call && !client.value) client.value = await createFeedbackClient(call);
      const service = call ? client.value : null;
      const screenshot: ScreenshotResult = service
        ? await service.captureScreenshot()
        : { png: null, reason: DESKTOP_ONLY_SCREENSHOT };
      let osText = 'unknown';
      if (call) {
        try {
          const env = await readFeedbackEnvironment(call);
          osText = env.version ? `${env.name} ${env.version}` : env.name;
        } catch {
          // "unknown" stays.
        }
      }
      const views = await sources.views();
      if (origin === 'import-report') closeImportReport?.();
      state.context = buildReportContext({
        origin,
        version: sources.build().version,
        osText,
        course: sources.course(),
        currentSlideId: sources.currentSlideId(),
        selectedObjectId: sources.selectedObjectId(),
        views,
      });
      state.service = service;
      state.screenshot = screenshot;
      state.open = true;
    } finally {
      running = false;
    }
  }

  return { state, openReportProblem, close: () => (state.open = false) };
}
