// The beta notice: "/beta/latest.json" read through the host, checked field by field, compared
// with the running build, and the once-a-day start-up check.
import { hostCall, hostSentence, type HostCall } from '../host-call';

export interface BetaFeed {
  version: string;
  build: string;
  date: string;
  notes: string;
  url: string;
}

export interface BuildInfo {
  version: string;
  buildNumber?: string;
  buildDate?: string;
}

export type BetaNotice = { kind: 'latest' | 'newer'; feed: BetaFeed } | { kind: 'failed'; message: string };

export const BETA_ON_START_KEY = 'dunmarrow.beta-check.on-start';
export const BETA_LAST_KEY = 'dunmarrow.beta-check.last';
export const BETA_DISMISSED_KEY = 'dunmarrow.beta-check.dismissed-build';
const DAY_MS = 86_400_000;

export const BETA_OFFLINE = 'Could not reach the Pelmar website. Check your internet connection and try again.';
export const BETA_UNCONFIGURED = 'Checking for a new beta is not available in this build.';
export const BETA_UNREADABLE = 'The beta information on the Pelmar website could not be read. Try again later.';

const VERSION = /^(0|[1-9][0-9]{0,5})\.(0|[1-9][0-9]{0,5})\.(0|[1-9][0-9]{0,5})$/;
// Controls, bidirectional marks and overrides, isolates and the byte-order mark.
const REFUSED = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069\ufeff]/;
const WHITE = /[\s\u0085\u180e]/;

function realDate(y: number, m: number, d: number): boolean {
  if (m < 1 || m > 12 || d < 1) return false;
  return d <= new Date(Date.UTC(y, m, 0)).getUTCDate();
}

export function isValidBuild(text: unknown): text is string {
  if (typeof text !== 'string' || !/^[0-9]{12}$/.test(text)) return false;
  const [y, mo, d, h, mi] = [
    text.slice(0, 4),
    text.slice(4, 6),
    text.slice(6, 8),
    text.slice(8, 10),
    text.slice(10, 12),
  ].map(Number) as [number, number, number, number, number];
  return realDate(y, mo, d) && h <= 23 && mi <= 59;
}

export function isValidDate(text: unknown): text is string {
  if (typeof text !== 'string' || !/^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(text)) return false;
  return realDate(Number(text.slice(0, 4)), Number(text.slice(5, 7)), Number(text.slice(8, 10)));
}

function siteOrigin(site: unknown): string | undefined {
  if (typeof site !== 'string' || site.length > 100) return undefined;
  let url: URL;
  try {
    url = new URL(site);
  } catch {
    return undefined;
  }
  if (
    url.protocol !== 'https:' ||
    url.username ||
    url.password ||
    url.port ||
    url.search ||
    url.hash ||
    site.includes('?') ||
    site.includes('#')
  ) {
    return undefined;
  }
  if (url.pathname !== '/' || !url.hostname.includes('.')) return undefined;
  return url.origin;
}

export function parseBetaFeed(body: unknown, site: unknown): BetaFeed | undefined {
  const origin = siteOrigin(site);
  if (!origin || typeof body !== 'string' || body.length > 16384) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return undefined;
  }
  if (
    value === null ||
    typeof value !== 'object' ||
    Array.isArray(value) ||
    Object.getPrototypeOf(value) !== Object.prototype
  )
    return undefined;
  const own = (key: string): unknown =>
    Object.hasOwn(value as object, key) ? (value as Record<string, unknown>)[key] : undefined;
  const version = own('version');
  const build = own('build');
  const date = own('date');
  const notes = own('notes');
  const url = own('url');
  if (typeof version !== 'string' || !VERSION.test(version) || !isValidBuild(build) || !isValidDate(date))
    return undefined;
  if (typeof notes !== 'string' || notes.length > 200 || REFUSED.test(notes)) return undefined;
  if (
    typeof url !== 'string' ||
    url === '' ||
    url.length > 300 ||
    WHITE.test(url) ||
    REFUSED.test(url) ||
    url.includes('#') ||
    url.includes('?')
  ) {
    return undefined;
  }
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return undefined;
  }
  if (
    parsed.protocol !== 'https:' ||
    parsed.origin !== origin ||
    parsed.username ||
    parsed.password ||
    parsed.port ||
    parsed.search ||
    parsed.hash
  ) {
    return undefined;
  }
  return { version, build, date, notes: notes.trim(), url: parsed.href };
}

export function isNewerBeta(feed: BetaFeed, build: BuildInfo): boolean {
  if (!VERSION.test(build.version)) return true;
  const a = feed.version.split('.').map(Number);
  const b = build.version.split('.').map(Number);
  for (let i = 0; i < 3; i += 1) {
    if (a[i] !== b[i]) return a[i]! > b[i]!;
  }
  if (isValidBuild(build.buildNumber)) return feed.build > build.buildNumber;
  if (isValidDate(build.buildDate)) return feed.date > build.buildDate;
  return true;
}

export async function fetchBetaNotice(build: BuildInfo, invoke: HostCall = hostCall): Promise<BetaNotice> {
  let reply: unknown;
  try {
    reply = await invoke('beta_feed_fetch');
  } catch (error) {
    const code = (error as { code?: unknown } | null)?.code;
    const message =
      code === 'OFFLINE' || code === 'TIMEOUT'
        ? BETA_OFFLINE
        : code === 'UNCONFIGURED'
          ? BETA_UNCONFIGURED
          : BETA_UNREADABLE;
    return { kind: 'failed', message };
  }
  const r = (reply ?? {}) as { body?: unknown; site?: unknown };
  const feed = parseBetaFeed(r.body, r.site);
  if (!feed) return { kind: 'failed', message: BETA_UNREADABLE };
  return { kind: isNewerBeta(feed, build) ? 'newer' : 'latest', feed };
}

export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, value);
  } catch {
    // A failed write only means the notice may come again.
  }
}

export async function checkBetaOnStart(
  build: BuildInfo,
  now: number,
  invoke: HostCall = hostCall,
): Promise<BetaFeed | undefined> {
  if (readStored(BETA_ON_START_KEY) !== 'on') return undefined;
  const raw = readStored(BETA_LAST_KEY);
  const last = raw === null || raw.trim() === '' ? Number.NaN : Number(raw);
  const due = !Number.isFinite(last) || last > now || now - last >= DAY_MS;
  if (!due) return undefined;
  writeStored(BETA_LAST_KEY, String(now));
  const notice = await fetchBetaNotice(build, invoke);
  if (notice.kind !== 'newer' || notice.feed.build === readStored(BETA_DISMISSED_KEY)) return undefined;
  return notice.feed;
}

export async function openBetaDownload(url: string, invoke: HostCall = hostCall): Promise<void> {
  try {
    await invoke('beta_open_download', { url });
  } catch (error) {
    throw new Error(hostSentence(error, 'Could not open your web browser.'), { cause: error });
  }
}
