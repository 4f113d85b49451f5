// The feedback mail draft: the build details the host checks byte for byte before it opens a
// draft in the author's mail program, and the clipboard copy for webmail.
import type { BuildInfo } from '../beta/beta-feed';
import { FEEDBACK_ADDRESS, type HostCall } from './feedback-client';

export interface FeedbackEnvironment {
  name: string;
  version?: string;
}

export interface FeedbackDraft {
  details: string;
  body: string;
  addressConfigured: boolean;
}

const PROGRAM_VERSION = /^[0-9]+\.[0-9]+\.[0-9]+(?:-[A-Za-z0-9.-]+)?$/;
const SYSTEM_VERSION = /^[0-9]+(?:\.[0-9]+){0,3}$/;
const SYSTEMS = ['Windows', 'macOS', 'Linux'];

export const ENVIRONMENT_UNAVAILABLE = 'Build details unavailable.';
export const ADDRESS_NOT_SET = 'The feedback address has not been set for this build.';
export const CLIPBOARD_UNAVAILABLE = 'Clipboard unavailable.';

export function isRealDate(text: string | undefined): text is string {
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text ?? '');
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (mo < 1 || mo > 12 || d < 1) return false;
  return d <= new Date(Date.UTC(y, mo, 0)).getUTCDate();
}

export function isConfiguredAddress(address: string): boolean {
  return /^[^\s@?&#]+@[^\s@?&#]+\.[^\s@?&#]+$/.test(address) && !address.toLowerCase().endsWith('.invalid');
}

export function buildFeedbackDraft(
  build: BuildInfo,
  environment: FeedbackEnvironment,
  address: string = FEEDBACK_ADDRESS,
): FeedbackDraft {
  const name = SYSTEMS.includes(environment.name) ? environment.name : 'Unknown';
  const system =
    environment.version !== undefined && SYSTEM_VERSION.test(environment.version)
      ? `${name} ${environment.version}`
      : name;
  const details = [
    'Product: Pelmar',
    `Version: ${PROGRAM_VERSION.test(build.version) ? build.version : 'Not recorded'}`,
    `Build date (UTC): ${isRealDate(build.buildDate) ? build.buildDate : 'Not recorded'}`,
    `Operating system: ${system}`,
  ].join('\n');
  return {
    details,
    body: `Your notes:\n\n\nAbout this build\n${details}`,
    addressConfigured: isConfiguredAddress(address),
  };
}

export async function readFeedbackEnvironment(call: HostCall): Promise<FeedbackEnvironment> {
  const reply = (await call('feedback_environment')) as { name?: unknown; version?: unknown } | null;
  if (
    !reply ||
    typeof reply !== 'object' ||
    typeof reply.name !== 'string' ||
    ![...SYSTEMS, 'Unknown'].includes(reply.name)
  ) {
    throw new Error(ENVIRONMENT_UNAVAILABLE);
  }
  return typeof reply.version === 'string' && SYSTEM_VERSION.test(reply.version)
    ? { name: reply.name, version: reply.version }
    : { name: reply.name };
}

export async function openFeedbackDraft(draft: FeedbackDraft, call: HostCall): Promise<void> {
  if (!draft.addressConfigured) throw new Error(ADDRESS_NOT_SET);
  await call('feedback_open_draft', { body: draft.body });
}

export async function copyToClipboard(
  text: string,
  clipboard: Clipboard | undefined = navigator.clipboard,
): Promise<void> {
  if (!clipboard || typeof clipboard.writeText !== 'function') throw new Error(CLIPBOARD_UNAVAILABLE);
  await clipboard.writeText(text);
}
