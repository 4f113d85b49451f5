// The editor's one client of the Kestrova review service: upload and wait until the course is
// ready for review, list comments, mark one done, reply. Every failure is a KvwError.
import { KvwError, REVIEW_SERVICE_ERRORS, reviewErrorFromReply, type ReviewOperation } from './review-errors';
import {
  cut,
  isReviewId,
  normalizeComment,
  normalizeDiscussion,
  type ReviewComment,
  type ReviewReply,
} from './review-comment';

export type ReviewFetch = (address: string, init: RequestInit) => Promise<Response>;

/** A package waiting in a file the host prepared; `bytes` reads it whole. */
export interface PackageFile {
  path: string;
  size: number;
  bytes(): Promise<Uint8Array>;
}

/** What a transport that reads a prepared package file itself is given to send it. */
export interface PackageFileUpload {
  path: string;
  title: string;
  externalId: string;
  fileName: string;
}

export type PackageFileSender = (upload: PackageFileUpload, signal: AbortSignal) => Promise<Response>;

export interface KeyStore {
  kind: 'system' | 'session';
  getKey(): string | undefined;
  hasKey?(): Promise<boolean>;
  setKey(text: string): Promise<void>;
  clearKey(): Promise<void>;
}

export interface ReviewClientOptions {
  baseUrl: string;
  credentialStore?: KeyStore;
  fetchImpl?: ReviewFetch;
  /** Sends a prepared package file from where it lies, so the page never reads it whole. */
  sendPackageFile?: PackageFileSender;
  allowInsecureLocalhost?: boolean;
  originFromNativeShell?: boolean;
  transportHoldsKey?: boolean;
  uploadTimeoutMs?: number;
  requestTimeoutMs?: number;
  processingTimeoutMs?: number;
  pollIntervalMs?: (index: number) => number;
  sleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
  now?: () => number;
}

export interface PublishProgress {
  phase: 'preparing' | 'uploading' | 'processing' | 'complete';
  percent: number;
  message: string;
}

export interface PublishRequest {
  title: string;
  externalId: string;
  fileName: string;
  /** The package, as bytes or as the prepared file it was built into. */
  packageBytes?: Uint8Array;
  packageFile?: PackageFile;
  signal?: AbortSignal;
  onProgress?: (p: PublishProgress) => void;
}

export interface PublishResult {
  courseId: string;
  publicId?: string;
  action: 'new_cycle' | 'created';
  courseUrl: string | null;
  title: string;
  cycleNumber?: number;
}

export interface ReviewClient {
  credentialStore: KeyStore | undefined;
  keyStorage: 'system' | 'session';
  hasStoredKey(): Promise<boolean>;
  saveKey(text: string): Promise<void>;
  clearKey(): Promise<void>;
  publishPackage(request: PublishRequest): Promise<PublishResult>;
  fetchComments(courseId: string, signal?: AbortSignal): Promise<ReviewComment[]>;
  markCommentDone(courseId: string, commentId: string, signal?: AbortSignal): Promise<ReviewComment>;
  replyToComment(courseId: string, commentId: string, text: string, signal?: AbortSignal): Promise<ReviewReply>;
}

export const MAX_PACKAGE_BYTES = 524_288_000;
const INVALID_KEY = 'Enter a valid Kestrova API key.';
const KEY_FIRST = 'Enter your Kestrova API key first.';
const UPLOAD_CANCELLED = 'Upload to Kestrova was cancelled.';
const NO_PACKAGE = 'There is no package to send. Build it again.';
const NOT_CONNECTED = 'Could not connect to Kestrova. Check your internet connection and try again.';
const TOO_SLOW = 'Kestrova did not respond in time. Check your connection and try again.';
const UNREADABLE = 'Kestrova sent a reply that could not be read.';
const PROCESSING = 'Kestrova is processing the course…';

/** A host refusal as `nativeReviewFetch` passes it on. */
export class HostRefusal extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = 'HostRefusal';
    this.code = code;
  }
}

const HOST_CODES: Record<string, (message: string) => KvwError> = {
  OFFLINE: () => new KvwError('NETWORK_ERROR', NOT_CONNECTED),
  TIMEOUT: () => new KvwError('TIMEOUT', TOO_SLOW),
  MISSING_KEY: (m) => new KvwError('MISSING_KEY', m),
  UNCONFIGURED: (m) => new KvwError('DISALLOWED_HOST', m),
  INVALID_INPUT: (m) => new KvwError('REJECTED', m),
  INVALID_RESPONSE: (m) => new KvwError('INVALID_RESPONSE', m),
};

export function checkReviewBase(baseUrl: string, allowInsecureLocalhost: boolean, originFromNativeShell: boolean): URL {
  if (baseUrl.trim() === '') throw new KvwError('DISALLOWED_HOST', 'Kestrova is not available in this build.');
  let url: URL;
  try {
    url = new URL(baseUrl.trim());
  } catch {
    throw new KvwError('DISALLOWED_HOST', 'Kestrova service URL is invalid.');
  }
  if (url.username || url.password)
    throw new KvwError('DISALLOWED_HOST', 'Kestrova URL must not contain embedded credentials.');
  const host = url.hostname.toLowerCase();
  const loopback = host === '127.0.0.1' || host === 'localhost';
  if (url.protocol === 'https:' && originFromNativeShell && host.includes('.') && !loopback && url.port === '')
    return url;
  if (allowInsecureLocalhost && (url.protocol === 'http:' || url.protocol === 'https:') && loopback) return url;
  throw new KvwError(
    'DISALLOWED_HOST',
    `Refused to contact host "${host || 'unknown'}": only Hathelwick's Kestrova service is permitted.`,
  );
}

export function checkCourseUrl(text: unknown, base: URL): string | null {
  if (typeof text !== 'string' || text.length > 2000 || text.trim() === '') return null;
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.username || url.password) return null;
  if (url.origin === base.origin) return url.href;
  const baseHost = base.hostname.toLowerCase();
  const host = url.hostname.toLowerCase();
  const loopbackBase =
    baseHost === 'localhost' || baseHost === '127.0.0.1' || baseHost === '[::1]' || baseHost.endsWith('.localhost');
  if (url.protocol !== 'https:' || url.port !== '' || loopbackBase) return null;
  return host === baseHost || host.endsWith('.' + baseHost) ? url.href : null;
}

const defaultSleep = (ms: number, signal?: AbortSignal): Promise<void> =>
  new Promise((resolve, reject) => {
    if (signal?.aborted) return reject(new DOMException('Aborted', 'AbortError'));
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    const onAbort = () => {
      clearTimeout(timer);
      reject(new DOMException('Aborted', 'AbortError'));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
  });

export function defaultPollInterval(index: number): number {
  return index < 12 ? 5000 : 10000;
}

function checkId(id: string, what: 'course' | 'comment'): string {
  const trimmed = id.trim();
  if (!isReviewId(trimmed)) {
    throw new KvwError(
      'INVALID_RESPONSE',
      what === 'course' ? 'The Kestrova course ID is invalid.' : 'The Kestrova comment ID is invalid.',
    );
  }
  return encodeURIComponent(trimmed);
}

function asObject(value: unknown): Record<string, unknown> | undefined {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

export function createReviewClient(options: ReviewClientOptions): ReviewClient {
  const store = options.credentialStore;
  const uploadTimeoutMs = options.uploadTimeoutMs ?? 1_800_000;
  const requestTimeoutMs = options.requestTimeoutMs ?? 20_000;
  const processingTimeoutMs = options.processingTimeoutMs ?? 600_000;
  const pollIntervalMs = options.pollIntervalMs ?? defaultPollInterval;
  const sleep = options.sleep ?? defaultSleep;
  const now = options.now ?? (() => Date.now());

  const base = () =>
    checkReviewBase(options.baseUrl, options.allowInsecureLocalhost ?? false, options.originFromNativeShell ?? false);

  async function hasStoredKey(): Promise<boolean> {
    if (store?.hasKey) return store.hasKey();
    return (store?.getKey()?.trim() ?? '') !== '';
  }

  async function keyHeaders(): Promise<Record<string, string>> {
    if (options.transportHoldsKey) {
      if (!(await hasStoredKey().catch(() => false))) throw new KvwError('MISSING_KEY', KEY_FIRST);
      return {};
    }
    const key = store?.getKey()?.trim() ?? '';
    if (key === '') throw new KvwError('MISSING_KEY', KEY_FIRST);
    return { 'x-api-key': key };
  }

  async function reviewFetch(
    address: string,
    init: RequestInit,
    limitMs: number,
    signal?: AbortSignal,
  ): Promise<Response> {
    const fetchImpl = options.fetchImpl;
    if (!fetchImpl) throw new KvwError('NETWORK_ERROR', 'Kestrova transport is not configured for this build.');
    return reviewCall(
      (limited) => fetchImpl(address, { ...init, redirect: 'error', signal: limited }),
      limitMs,
      signal,
    );
  }

  /** One exchange with the time limit, the caller's cancel and the failures in the client's words. */
  async function reviewCall(
    send: (signal: AbortSignal) => Promise<Response>,
    limitMs: number,
    signal?: AbortSignal,
  ): Promise<Response> {
    if (signal?.aborted) throw new KvwError('CANCELLED', UPLOAD_CANCELLED);
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, limitMs);
    const onAbort = () => controller.abort();
    signal?.addEventListener('abort', onAbort, { once: true });
    try {
      return await send(controller.signal);
    } catch (error) {
      if (signal?.aborted) throw new KvwError('CANCELLED', UPLOAD_CANCELLED);
      if (timedOut) throw new KvwError('TIMEOUT', TOO_SLOW);
      if (error instanceof HostRefusal && Object.hasOwn(HOST_CODES, error.code))
        throw HOST_CODES[error.code]!(error.message);
      throw new KvwError('NETWORK_ERROR', NOT_CONNECTED);
    } finally {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
    }
  }

  async function jsonCall(
    method: 'GET' | 'PATCH' | 'POST',
    path: string,
    operation: ReviewOperation,
    body: unknown,
    signal?: AbortSignal,
  ): Promise<Record<string, unknown>> {
    const url = base();
    const headers: Record<string, string> = { accept: 'application/json', ...(await keyHeaders()) };
    const init: RequestInit = { method, headers };
    if (method !== 'GET') {
      headers['content-type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const reply = await reviewFetch(new URL(path, url).href, init, requestTimeoutMs, signal);
    if (!reply.ok) throw await reviewErrorFromReply(reply, operation);
    let parsed: unknown;
    try {
      parsed = JSON.parse(await reply.text());
    } catch {
      throw new KvwError('INVALID_RESPONSE', UNREADABLE);
    }
    const object = asObject(parsed);
    if (!object) throw new KvwError('INVALID_RESPONSE', UNREADABLE);
    return object;
  }

  async function waitUntilActive(courseId: string, onProgress: PublishRequest['onProgress'], signal?: AbortSignal) {
    const deadline = now() + processingTimeoutMs;
    const path = `/api/v1/courses/${checkId(courseId, 'course')}/status`;
    for (let i = 0; ; i += 1) {
      if (now() >= deadline) {
        throw new KvwError(
          'STILL_PROCESSING',
          'Kestrova received the course but is still processing it. It will be ready for review in Kestrova shortly; you do not need to publish again.',
          { courseId },
        );
      }
      try {
        await sleep(pollIntervalMs(i), signal);
      } catch {
        throw new KvwError('CANCELLED', UPLOAD_CANCELLED);
      }
      let status: Record<string, unknown>;
      try {
        status = await jsonCall('GET', path, 'status', undefined, signal);
      } catch (error) {
        if (error instanceof KvwError && ['NETWORK_ERROR', 'TIMEOUT', 'BUSY', 'SERVICE_ERROR'].includes(error.code))
          continue;
        throw error;
      }
      const state = cut(status.status, 40, false);
      if (state === 'active') {
        const cycle = asObject(status.review_cycle)?.cycle_num;
        const title = cut(status.title, 500, false);
        return {
          courseUrl: status.course_url,
          cycleNumber: Number.isInteger(cycle) && (cycle as number) >= 1 ? (cycle as number) : undefined,
          title: title !== '' ? title : undefined,
        };
      }
      if (state === 'archived' || state === 'deleted') {
        throw new KvwError(
          'COURSE_UNAVAILABLE',
          'This course is archived or deleted in Kestrova, so the new version cannot be reviewed. Restore it in Kestrova, then publish again.',
          { courseId },
        );
      }
      onProgress?.({ phase: 'processing', percent: Math.min(95, 70 + 2 * i), message: PROCESSING });
    }
  }

  async function publishPackage(request: PublishRequest): Promise<PublishResult> {
    const url = base();
    const headers: Record<string, string> = { accept: 'application/json', ...(await keyHeaders()) };
    const title = request.title.trim().slice(0, 200) || 'Untitled course';
    checkId(request.externalId, 'course');
    const file = request.packageFile;
    if (!file && !request.packageBytes) throw new KvwError('REJECTED', NO_PACKAGE);
    if ((file?.size ?? request.packageBytes!.byteLength) > MAX_PACKAGE_BYTES) {
      throw new KvwError('REJECTED', REVIEW_SERVICE_ERRORS.file_too_large!.message);
    }
    const progress = request.onProgress;
    progress?.({ phase: 'preparing', percent: 20, message: 'Preparing the package for Kestrova…' });
    const fileName = request.fileName || 'course.zip';
    const sendFile = options.sendPackageFile;
    let reply: Response;
    if (file && sendFile) {
      const upload = { path: file.path, title, externalId: request.externalId.trim(), fileName };
      progress?.({ phase: 'uploading', percent: 40, message: 'Uploading the package to Kestrova…' });
      reply = await reviewCall((signal) => sendFile(upload, signal), uploadTimeoutMs, request.signal);
    } else {
      const form = new FormData();
      form.append('title', title);
      form.append('external_id', request.externalId.trim());
      form.append('external_source', 'pelmar');
      const bytes = request.packageBytes ?? (await file!.bytes());
      const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'application/zip' });
      form.append('file', new File([blob], fileName, { type: 'application/zip' }));
      progress?.({ phase: 'uploading', percent: 40, message: 'Uploading the package to Kestrova…' });
      reply = await reviewFetch(
        new URL('/api/v1/courses/ingest', url).href,
        { method: 'POST', headers, body: form },
        uploadTimeoutMs,
        request.signal,
      );
    }
    if (!reply.ok) throw await reviewErrorFromReply(reply, 'publish');
    let uploaded: Record<string, unknown> | undefined;
    try {
      uploaded = asObject(JSON.parse(await reply.text()));
    } catch {
      uploaded = undefined;
    }
    const courseId = cut(uploaded?.course_id, 200, false);
    if (!isReviewId(courseId)) {
      throw new KvwError('INVALID_RESPONSE', 'Kestrova did not return a course ID for the uploaded package.');
    }
    const action = uploaded?.action === 'new_cycle' ? 'new_cycle' : 'created';
    const publicId = cut(uploaded?.public_id, 200, false);
    progress?.({ phase: 'processing', percent: 70, message: PROCESSING });
    let active: Awaited<ReturnType<typeof waitUntilActive>>;
    try {
      active = await waitUntilActive(courseId, progress, request.signal);
    } catch (error) {
      if (error instanceof KvwError && error.code === 'CANCELLED') {
        throw new KvwError(
          'CANCELLED',
          'Stopped waiting. Kestrova already has the package and will finish processing it; you do not need to publish again.',
          { courseId },
        );
      }
      if (error instanceof KvwError && error.courseId === undefined) error.courseId = courseId;
      throw error;
    }
    progress?.({ phase: 'complete', percent: 100, message: 'Ready for review in Kestrova.' });
    const result: PublishResult = {
      courseId,
      action,
      courseUrl: checkCourseUrl(active.courseUrl, url) ?? checkCourseUrl(uploaded?.course_url, url),
      title: active.title ?? title,
    };
    if (publicId) result.publicId = publicId;
    if (active.cycleNumber !== undefined) result.cycleNumber = active.cycleNumber;
    return result;
  }

  async function fetchComments(courseId: string, signal?: AbortSignal): Promise<ReviewComment[]> {
    const reply = await jsonCall(
      'GET',
      `/api/v1/courses/${checkId(courseId, 'course')}/comments`,
      'comments',
      undefined,
      signal,
    );
    if (!Array.isArray(reply.comments))
      throw new KvwError('INVALID_RESPONSE', 'Kestrova returned an invalid comments response.');
    return reply.comments
      .slice(0, 2000)
      .map(normalizeComment)
      .filter((c): c is ReviewComment => c !== undefined);
  }

  async function markCommentDone(courseId: string, commentId: string, signal?: AbortSignal): Promise<ReviewComment> {
    const path = `/api/v1/courses/${checkId(courseId, 'course')}/comments/${checkId(commentId, 'comment')}`;
    const reply = await jsonCall('PATCH', path, 'update', { status: 'Complete' }, signal);
    const comment = normalizeComment(reply.comment);
    if (!comment) throw new KvwError('INVALID_RESPONSE', 'Kestrova returned an invalid comment update response.');
    return comment;
  }

  async function replyToComment(
    courseId: string,
    commentId: string,
    text: string,
    signal?: AbortSignal,
  ): Promise<ReviewReply> {
    const body = text.trim();
    if (body === '') throw new KvwError('REJECTED', 'Write a reply first.');
    if (body.length > 10000) throw new KvwError('REJECTED', 'A reply can be at most 10,000 characters.');
    const path = `/api/v1/courses/${checkId(courseId, 'course')}/comments/${checkId(commentId, 'comment')}/discussions`;
    const reply = await jsonCall('POST', path, 'reply', { body }, signal);
    const discussion = normalizeDiscussion(reply.discussion);
    if (!discussion) throw new KvwError('INVALID_RESPONSE', 'Kestrova returned an invalid reply response.');
    return discussion;
  }

  return {
    credentialStore: store,
    keyStorage: store?.kind ?? 'session',
    hasStoredKey,
    saveKey: async (text) => {
      if (!store) throw new KvwError('MISSING_KEY', INVALID_KEY);
      await store.setKey(text);
    },
    clearKey: async () => {
      await store?.clearKey();
    },
    publishPackage,
    fetchComments,
    markCommentDone,
    replyToComment,
  };
}

function checkKeyText(text: string): string {
  const key = text.trim();
  if (key === '' || key.length > 2048 || /[\r\n\0]/.test(key)) throw new KvwError('MISSING_KEY', INVALID_KEY);
  return key;
}

export function memoryKeyStore(): KeyStore {
  let key: string | undefined;
  return {
    kind: 'session',
    getKey: () => key,
    setKey: async (text) => {
      key = checkKeyText(text);
    },
    clearKey: async () => {
      key = undefined;
    },
  };
}

/** A host call: JSON arguments, or raw bytes for the upload. */
export type ReviewInvoke = (command: string, args?: Record<string, unknown> | Uint8Array) => Promise<unknown>;

export function systemKeyStore(invoke: ReviewInvoke): KeyStore {
  return {
    kind: 'system',
    getKey: () => undefined,
    hasKey: async () => {
      try {
        return (await invoke('kvw_key_present')) === true;
      } catch {
        return false;
      }
    },
    setKey: async (text) => {
      const key = checkKeyText(text);
      try {
        await invoke('kvw_key_save', { key });
      } catch {
        throw new KvwError('MISSING_KEY', "The key could not be saved in your computer's credential store.");
      }
    },
    clearKey: async () => {
      await invoke('kvw_key_clear');
    },
  };
}
