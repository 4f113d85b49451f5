// The review client in the desktop shell: its requests go to the host commands kvw_upload and
// kvw_request instead of the network, so the API key never reaches the page.
import {
  HostRefusal,
  createReviewClient,
  memoryKeyStore,
  systemKeyStore,
  type PackageFileSender,
  type ReviewClient,
  type ReviewFetch,
  type ReviewInvoke,
} from './review-client';

export interface UploadMetadata {
  title: string;
  externalId: string;
  fileName: string;
}

export function encodeUploadBody(metadata: UploadMetadata, bytes: Uint8Array): Uint8Array {
  const meta = new TextEncoder().encode(
    JSON.stringify({ title: metadata.title, externalId: metadata.externalId, fileName: metadata.fileName }),
  );
  const out = new Uint8Array(4 + meta.length + bytes.length);
  new DataView(out.buffer).setUint32(0, meta.length, false);
  out.set(meta, 4);
  out.set(bytes, 4 + meta.length);
  return out;
}

function hostFailure(error: unknown): Error {
  if (error !== null && typeof error === 'object' && typeof (error as { code?: unknown }).code === 'string') {
    const e = error as { code: string; message?: unknown };
    return new HostRefusal(e.code, typeof e.message === 'string' ? e.message : '');
  }
  return new Error(typeof error === 'string' ? error : 'The host call failed.');
}

function abortError(): DOMException {
  return new DOMException('Aborted', 'AbortError');
}

function raceSignal<T>(work: Promise<T>, signal: AbortSignal | null | undefined): Promise<T> {
  if (!signal) return work;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(abortError());
    signal.addEventListener('abort', onAbort, { once: true });
    work.then(
      (v) => {
        signal.removeEventListener('abort', onAbort);
        resolve(v);
      },
      (e) => {
        signal.removeEventListener('abort', onAbort);
        reject(e);
      },
    );
  });
}

export function nativeReviewFetch(invoke: ReviewInvoke, origin: string): ReviewFetch {
  return async (address, init) => {
    const url = new URL(address);
    if (
      url.origin !== new URL(origin).origin ||
      url.search !== '' ||
      url.hash !== '' ||
      address.includes('?') ||
      address.includes('#')
    ) {
      throw new Error('Refused: not the Kestrova origin.');
    }
    if (init.signal?.aborted) throw abortError();
    const method = (init.method ?? 'GET').toUpperCase();
    let call: Promise<unknown>;
    if (init.body instanceof FormData) {
      if (method !== 'POST' || url.pathname !== '/api/v1/courses/ingest')
        throw new Error('Refused: only the publish call sends a package.');
      const title = init.body.get('title');
      const externalId = init.body.get('external_id');
      const file = init.body.get('file');
      if (typeof title !== 'string') throw new Error('Missing title.');
      if (typeof externalId !== 'string') throw new Error('Missing external_id.');
      if (!(file instanceof Blob)) throw new Error('Missing file.');
      const fileName = (file as File).name || 'course.zip';
      const bytes = new Uint8Array(await file.arrayBuffer());
      call = invoke('kvw_upload', encodeUploadBody({ title, externalId, fileName }, bytes));
    } else {
      if (init.body !== undefined && init.body !== null && typeof init.body !== 'string')
        throw new Error('Only text bodies are sent.');
      const args: Record<string, unknown> = { method, path: url.pathname };
      if (typeof init.body === 'string') args.body = init.body;
      call = invoke('kvw_request', args);
    }
    return hostReply(call, init.signal);
  };
}

/** Sends a prepared package file through kvw_upload_staged: the host reads it as it sends it. */
export function nativePackageFileSender(invoke: ReviewInvoke): PackageFileSender {
  return async (upload, signal) => {
    if (signal.aborted) throw abortError();
    return hostReply(invoke('kvw_upload_staged', { ...upload }), signal);
  };
}

/** The host's {status, body} as the response the review client reads. */
async function hostReply(call: Promise<unknown>, signal: AbortSignal | null | undefined): Promise<Response> {
  let answer: unknown;
  try {
    answer = await raceSignal(call, signal);
  } catch (error) {
    if (error instanceof DOMException && error.name === 'AbortError') throw error;
    throw hostFailure(error);
  }
  const reply = answer as { status?: unknown; body?: unknown } | null;
  if (
    reply === null ||
    typeof reply !== 'object' ||
    typeof reply.status !== 'number' ||
    !Number.isInteger(reply.status) ||
    reply.status < 200 ||
    reply.status > 599 ||
    typeof reply.body !== 'string'
  ) {
    throw new Error('Unreadable reply.');
  }
  const empty = reply.status === 204 || reply.status === 205 || reply.status === 304;
  return new Response(empty ? null : reply.body, {
    status: reply.status,
    headers: { 'content-type': 'application/json' },
  });
}

let active: ReviewClient = createReviewClient({ baseUrl: '', credentialStore: memoryKeyStore() });

export function activeReviewClient(): ReviewClient {
  return active;
}

export function setActiveReviewClient(client: ReviewClient): void {
  active = client;
}

export async function desktopReviewClient(invoke: ReviewInvoke): Promise<ReviewClient> {
  let info: { configured?: unknown; origin?: unknown; loopbackTest?: unknown } = {};
  try {
    info = ((await invoke('kvw_service_info')) ?? {}) as typeof info;
  } catch {
    info = {};
  }
  const configured = info.configured === true && typeof info.origin === 'string' && info.origin !== '';
  const origin = configured ? (info.origin as string) : '';
  const options: Parameters<typeof createReviewClient>[0] = {
    baseUrl: origin,
    credentialStore: systemKeyStore(invoke),
    transportHoldsKey: true,
    originFromNativeShell: true,
    allowInsecureLocalhost: configured && info.loopbackTest === true,
  };
  if (configured) {
    options.fetchImpl = nativeReviewFetch(invoke, origin);
    options.sendPackageFile = nativePackageFileSender(invoke);
  }
  return createReviewClient(options);
}
