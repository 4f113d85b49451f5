// The report dialog's one way to the host: it learns once whether sending is available, writes
// the report text and turns every command result and error into a sentence for the author.
import addressConfig from './feedback-address.json';
import type { ReportContext } from './report-context';

export type HostCall = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export type ScreenshotResult = { png: Uint8Array } | { png: null; reason: string };

export interface ReportInput {
  note: string;
  context: ReportContext;
  includeScreenshot: boolean;
  includeCourseFile: boolean;
}

export interface SendOutcome {
  ok: boolean;
  message: string;
}

export interface FeedbackClient {
  available: boolean;
  screenshotSupported: boolean;
  captureScreenshot(): Promise<ScreenshotResult>;
  chooseCourseFile(): Promise<{ name: string; bytes: number } | null>;
  clearCourseFile(): Promise<void>;
  send(input: ReportInput): Promise<SendOutcome>;
  save(input: ReportInput): Promise<string | null>;
  discard(): Promise<void>;
}

export const FEEDBACK_ADDRESS: string = addressConfig.FEEDBACK_ADDRESS;

export const SCREENSHOT_FAILED = 'The screenshot could not be taken.';
export const SCREENSHOT_UNSUPPORTED =
  'A screenshot cannot be taken on this system yet. Describe what you see in your note.';
const REFERENCE = /^fb_[0-9a-fA-F]{32}$/;
const WEB_SCHEME = /[a-z][a-z0-9+.-]*:\/\//i;

/** "Pelmar support", with the address when this build has a usable one. */
export function supportContactText(address: string = FEEDBACK_ADDRESS): string {
  const usable = /^[^\s@<>]+@[^\s@<>]+\.[^\s@<>]+$/.test(address) && !address.toLowerCase().endsWith('.invalid');
  return usable ? `Pelmar support at ${address}` : 'Pelmar support';
}

export function notAvailableSentence(): string {
  return `Reporting a problem is not available in this build. Use Save report… and email the file to ${supportContactText()}.`;
}

/** A host message short and plain enough to show as it is. */
export function isShowableMessage(message: unknown): message is string {
  return (
    typeof message === 'string' &&
    message.length >= 1 &&
    message.length <= 200 &&
    !/[<>]/.test(message) &&
    !WEB_SCHEME.test(message)
  );
}

export function reportText(input: ReportInput): string {
  return JSON.stringify({
    appVersion: input.context.appVersion,
    os: input.context.os,
    note: input.note,
    context: input.context,
  });
}

function asBytes(value: unknown): Uint8Array | null {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value) && value.every((n) => typeof n === 'number')) return Uint8Array.from(value);
  return null;
}

function errorParts(error: unknown): { code: string; message: string } {
  const e = error !== null && typeof error === 'object' ? (error as { code?: unknown; message?: unknown }) : {};
  return {
    code: typeof e.code === 'string' ? e.code : 'OFFLINE',
    message: typeof e.message === 'string' ? e.message : '',
  };
}

// The service writes references in either letter case; a report it took is shown as sent.
export function mapSendResult(
  reply: unknown,
  input: Pick<ReportInput, 'includeScreenshot' | 'includeCourseFile'>,
): SendOutcome {
  const r = reply !== null && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  const reference = typeof r.reportId === 'string' && REFERENCE.test(r.reportId) ? r.reportId : null;
  if (r.status === 200 && reference) {
    const missing: string[] = [];
    if (input.includeScreenshot && r.screenshotSent !== true) missing.push('the screenshot');
    if (input.includeCourseFile && r.courseFileSent !== true) missing.push('the course file');
    const extra = missing.length ? ` Your note arrived, but ${missing.join(' and ')} could not be uploaded.` : '';
    return { ok: true, message: `Thank you. Your report was sent (reference ${reference}).${extra}` };
  }
  if (r.code === 'RATE_LIMITED' || r.status === 429) {
    return {
      ok: false,
      message: 'Too many reports have been sent from this computer recently. Try again later, or use Save report….',
    };
  }
  if (r.code === 'INVALID_INPUT') {
    return {
      ok: false,
      message: 'The service did not accept this report. Shorten the note and try again, or use Save report….',
    };
  }
  const status = typeof r.status === 'number' ? ` (error ${r.status})` : '';
  return {
    ok: false,
    message: `The service could not take the report${status}. Use Save report… to keep it, and try again later.`,
  };
}

export function mapSendError(code: string, message: string): SendOutcome {
  if (code === 'OFFLINE' || code === 'TIMEOUT') {
    return {
      ok: false,
      message: `Your report could not be sent: there is no connection to the service. Use Save report… to keep it, then email it to ${supportContactText()} or try again later.`,
    };
  }
  if (code === 'UNCONFIGURED') return { ok: false, message: notAvailableSentence() };
  if (code === 'INVALID_INPUT' && isShowableMessage(message)) return { ok: false, message };
  return { ok: false, message: 'Your report could not be sent. Use Save report… to keep it.' };
}

export async function createFeedbackClient(call: HostCall): Promise<FeedbackClient> {
  let available = false;
  let screenshotSupported = false;
  try {
    const info = (await call('feedback_service_info')) as { configured?: unknown; screenshot?: unknown } | null;
    available = info?.configured === true;
    screenshotSupported = info?.screenshot === true;
  } catch {
    // Both stay false.
  }
  return {
    available,
    screenshotSupported,
    async captureScreenshot() {
      if (!screenshotSupported) return { png: null, reason: SCREENSHOT_UNSUPPORTED };
      try {
        const png = asBytes(await call('feedback_capture_screenshot'));
        if (!png || png.length < 8 || png[0] !== 137 || png[1] !== 80) return { png: null, reason: SCREENSHOT_FAILED };
        return { png };
      } catch (error) {
        const { code, message } = errorParts(error);
        return { png: null, reason: code === 'INVALID_INPUT' && message !== '' ? message : SCREENSHOT_FAILED };
      }
    },
    async chooseCourseFile() {
      const reply = (await call('feedback_choose_course_file')) as { name?: unknown; bytes?: unknown } | null;
      if (!reply || typeof reply.name !== 'string' || typeof reply.bytes !== 'number') return null;
      return { name: reply.name, bytes: reply.bytes };
    },
    async clearCourseFile() {
      await call('feedback_clear_course_file');
    },
    async send(input) {
      if (!available) return { ok: false, message: notAvailableSentence() };
      try {
        const reply = await call('feedback_send', {
          report: reportText(input),
          includeScreenshot: input.includeScreenshot,
          includeCourseFile: input.includeCourseFile,
        });
        return mapSendResult(reply ?? {}, input);
      } catch (error) {
        const { code, message } = errorParts(error);
        return mapSendError(code, message);
      }
    },
    async save(input) {
      const reply = await call('feedback_save_report', {
        report: reportText(input),
        includeScreenshot: input.includeScreenshot,
      });
      return typeof reply === 'string' ? reply : null;
    },
    async discard() {
      try {
        await call('feedback_discard');
      } catch {
        // Nothing to tell the author.
      }
    },
  };
}
