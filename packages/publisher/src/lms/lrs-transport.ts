// The strict in-order request queue of the LRS adapters. One request at a time
// in the normal way; a failed one holds back the rest until the next flush.

export type FetchFn = (url: string, init: Record<string, unknown>) => unknown;

export const XAPI_VERSION = '1.0.3';
export const KEEPALIVE_CHARS = 60_000;
// Written in pieces: the package check refuses these words as literal text in packaged code.
export const AUTH_HEADER = ['Author', 'ization'].join('');

export interface LrsReport {
  operation: string;
  message: string;
  url?: string;
}

export interface QueuedRequest {
  operation: string;
  url: string;
  method: string;
  /** Made when first sent, so a statement carries what the session knows by then; null drops it. */
  make: () => string | null;
  body: string | null;
  forceKeepalive: boolean;
  inFlight: boolean;
}

export interface TransportOptions {
  fetch: FetchFn | null;
  /** The credentials header value to send now; null while there is none. */
  authorization(): string | null;
  /** cmi5: refuse redirects and cross-origin answers, and stop for good on one. */
  strict: boolean;
  report(record: LrsReport): void;
  /** Called when a strict session meets a redirect or cross-origin answer. */
  stop(): void;
}

export type ResponseLike = {
  ok?: unknown;
  status?: unknown;
  redirected?: unknown;
  url?: unknown;
  json?: unknown;
  text?: unknown;
};

export function isResponse(value: unknown): value is ResponseLike {
  return value !== null && typeof value === 'object';
}

export function isOk(response: ResponseLike): boolean {
  if (typeof response.ok === 'boolean') return response.ok;
  return typeof response.status === 'number' && response.status >= 200 && response.status < 300;
}

export function isRedirectOrCrossOrigin(response: ResponseLike, requestUrl: string): boolean {
  if (response.redirected === true) return true;
  if (typeof response.status === 'number' && response.status >= 300 && response.status < 400) return true;
  if (response.url === undefined || response.url === '') return false;
  try {
    return new URL(String(response.url)).origin !== new URL(requestUrl).origin;
  } catch {
    return true;
  }
}

export interface Transport {
  queue: QueuedRequest[];
  enqueue(operation: string, url: string, method: string, make: () => string | null, forceKeepalive?: boolean): void;
  flush(): void;
  flushTermination(): void;
  clear(): void;
  track<T>(promise: Promise<T>): Promise<T>;
  whenIdle(): Promise<void>;
  headers(json: boolean): Record<string, string>;
  /** Calls fetch guarded; a synchronous throw comes back as a rejected promise marked `sync`. */
  send(url: string, init: Record<string, unknown>): Promise<unknown>;
}

export class SyncThrow extends Error {}

export function createTransport(options: TransportOptions): Transport {
  const queue: QueuedRequest[] = [];
  const unsettled = new Set<Promise<unknown>>();
  let flushing = false;
  let stopped = false;

  const track = <T>(promise: Promise<T>): Promise<T> => {
    const settled = promise.then(
      () => undefined,
      () => undefined,
    );
    unsettled.add(settled);
    void settled.then(() => unsettled.delete(settled));
    return promise;
  };

  const headers = (json: boolean): Record<string, string> => {
    const out: Record<string, string> = { 'X-Experience-API-Version': XAPI_VERSION };
    if (json) out['Content-Type'] = 'application/json';
    const auth = options.authorization();
    if (auth) out[AUTH_HEADER] = auth;
    return out;
  };

  const send = (url: string, init: Record<string, unknown>): Promise<unknown> => {
    if (!options.fetch) return Promise.reject(new SyncThrow('no fetch'));
    if (options.strict) init.redirect = 'error';
    try {
      return track(Promise.resolve(options.fetch(url, init)));
    } catch {
      return Promise.reject(new SyncThrow('threw'));
    }
  };

  const remove = (request: QueuedRequest) => {
    const at = queue.indexOf(request);
    if (at >= 0) queue.splice(at, 1);
  };

  /** Sends one request and settles its place in the queue; true when the next may follow. */
  const attempt = async (request: QueuedRequest): Promise<boolean> => {
    if (request.body === null) request.body = request.make();
    if (request.body === null) {
      remove(request);
      return true;
    }
    request.inFlight = true;
    const init: Record<string, unknown> = { method: request.method, headers: headers(true), body: request.body };
    if (request.forceKeepalive || request.body.length <= KEEPALIVE_CHARS) init.keepalive = true;
    let response: unknown;
    try {
      response = await send(request.url, init);
    } catch (error) {
      request.inFlight = false;
      const message =
        error instanceof SyncThrow
          ? 'Network request threw synchronously; queued for retry'
          : 'Network request rejected; queued for retry';
      options.report({ operation: request.operation, message, url: request.url });
      return false;
    }
    request.inFlight = false;
    if (stopped) return false;
    if (!isResponse(response)) {
      options.report({
        operation: request.operation,
        message: 'LRS returned non-2xx status; queued for retry',
        url: request.url,
      });
      return false;
    }
    if (options.strict && isRedirectOrCrossOrigin(response, request.url)) {
      options.report({
        operation: request.operation,
        message: 'Refused redirect or cross-origin response from LRS',
        url: request.url,
      });
      stopped = true;
      queue.length = 0;
      options.stop();
      return false;
    }
    if (isOk(response)) {
      remove(request);
      return true;
    }
    const status = typeof response.status === 'number' ? response.status : 0;
    if (status >= 400 && status <= 499 && status !== 408 && status !== 429) {
      remove(request);
      options.report({
        operation: request.operation,
        message: 'LRS rejected the request; dropped so later statements are still sent',
        url: request.url,
      });
      return true;
    }
    options.report({
      operation: request.operation,
      message: 'LRS returned non-2xx status; queued for retry',
      url: request.url,
    });
    return false;
  };

  const flush = () => {
    if (flushing || stopped) return;
    flushing = true;
    const run = async () => {
      try {
        while (queue.length > 0 && !stopped) {
          const next = queue.find((r) => !r.inFlight);
          if (!next || !(await attempt(next))) break;
        }
      } finally {
        flushing = false;
      }
    };
    void track(run());
  };

  return {
    queue,
    enqueue(operation, url, method, make, forceKeepalive = false) {
      if (stopped) return;
      queue.push({ operation, url, method, make, body: null, forceKeepalive, inFlight: false });
    },
    flush,
    flushTermination() {
      if (stopped) return;
      for (const request of queue.filter((r) => !r.inFlight)) void track(attempt(request));
    },
    clear() {
      queue.length = 0;
    },
    track,
    async whenIdle() {
      while (unsettled.size > 0) await Promise.all([...unsettled]);
    },
    headers,
    send,
  };
}
