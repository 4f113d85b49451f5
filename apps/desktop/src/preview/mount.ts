// Puts a sandboxed preview frame into an element of the editor and drives one session with it,
// after the policy check when asked. The first failure removes the frame and names the reason.
import { catalogueFontsNeeded, fontFaceCss, fontFaces } from '@dunmarrow/zoz';
import type { PreviewLogEntry, PreviewStateSnapshot } from '@dunmarrow/preview-frame';
import { isDesktop } from '../native';
import type { BoundedReader } from './asset-reader';
import { verifyPreviewPolicy, type PolicyFrame } from './policy';
import { createPreviewFrameSession, type FallbackReason } from './session';

export const PREVIEW_FRAME_STYLE =
  'flex:1 1 auto;width:100%;min-height:0;border:0;display:block;background:transparent;';
export const POLICY_FAILED_NOTICE =
  'The isolated frame could not be verified on this computer, so course scripts stay off in Preview.';

export function createPreviewSessionId(random: Crypto = crypto): string {
  const bytes = random.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The base URL of the frame pages, or null when the isolated preview cannot run here. */
export function previewFrameBase(
  location: { href: string; protocol: string; hostname: string } = globalThis.location,
  desktop: boolean = isDesktop(),
): string | null {
  if (desktop) {
    const url = 'dm-preview://localhost/frame.html';
    return url.endsWith('frame.html') ? url.slice(0, -10) : null;
  }
  // Plain web mode on a loopback host is for development and tests only.
  if (location.protocol !== 'http:' && location.protocol !== 'https:') return null;
  if (!['127.0.0.1', 'localhost', '[::1]'].includes(location.hostname)) return null;
  return new URL('/preview-frame/', location.href).href;
}

/** The course's @font-face rules with each face as a data URL, as "initialize" carries them. */
export async function previewFontFaceCss(
  document: any,
  faceUrl: (fileName: string) => string | undefined | Promise<string | undefined>,
): Promise<string> {
  const families = catalogueFontsNeeded(document);
  const urls = new Map<string, string>();
  for (const family of families) {
    for (const face of fontFaces(family)) {
      const name = face.fileName;
      const url = await faceUrl(name);
      if (typeof url !== 'string') continue;
      const comma = url.indexOf(',');
      if (!url.startsWith('data:') || comma < 0 || !url.slice(0, comma).endsWith(';base64')) continue;
      urls.set(name, url);
    }
  }
  // The frame accepts unicode ranges without spaces; the shared rule writer separates them with ", ".
  return fontFaceCss(families, (fileName) => urls.get(fileName)).replace(
    /unicode-range:([^}]*)\}/g,
    (_m, range: string) => `unicode-range:${range.replace(/\s+/g, '')}}`,
  );
}

export interface MountOptions {
  host: HTMLElement;
  base: string;
  title: string;
  document: any;
  seed: number;
  fontFaceCss?: Promise<string>;
  readBounded: BoundedReader;
  verifyPolicy: boolean;
  snapshot: (snapshot: PreviewStateSnapshot) => void;
  log: (entry: PreviewLogEntry) => void;
  mounted: () => void;
  exit: () => void;
  fallback: (reason: FallbackReason) => void;
}

export function mountPreviewFrame(options: MountOptions) {
  const win = options.host.ownerDocument.defaultView ?? window;
  let disposed = false;
  let reported = false;
  let cancelPolicy: (() => void) | null = null;
  let session: ReturnType<typeof createPreviewFrameSession> | null = null;
  let frame: HTMLIFrameElement | null = null;
  let size: { width: number; height: number } | null = null;

  const teardown = () => {
    cancelPolicy?.();
    cancelPolicy = null;
    session?.close();
    session = null;
    frame?.remove();
    frame = null;
  };
  const fail = (reason: FallbackReason) => {
    if (disposed) return;
    const first = !reported;
    reported = true;
    disposed = true;
    teardown();
    if (first) options.fallback(reason);
  };

  const subscribe = <E extends MessageEvent>(handler: (event: E) => void) => {
    const listener = (event: Event) => handler(event as E);
    win.addEventListener('message', listener);
    return () => win.removeEventListener('message', listener);
  };

  const start = () => {
    if (disposed) return;
    try {
      const id = createPreviewSessionId();
      const iframe = options.host.ownerDocument.createElement('iframe');
      iframe.title = options.title;
      iframe.setAttribute('sandbox', 'allow-scripts');
      iframe.setAttribute('data-preview-frame', '');
      iframe.setAttribute('style', PREVIEW_FRAME_STYLE);
      iframe.src = new URL('frame.html', options.base).href + '#' + id;
      options.host.append(iframe);
      frame = iframe;
      const source = iframe.contentWindow;
      if (!source) return fail('unavailable');
      session = createPreviewFrameSession({
        source,
        session: id,
        document: options.document,
        seed: options.seed,
        fontFaceCss: options.fontFaceCss,
        readBounded: options.readBounded,
        isCurrent: () => !disposed,
        post: (message, transfer) => source.postMessage(message, '*', transfer),
        subscribe,
        remove: () => iframe.remove(),
        mounted: () => {
          options.mounted();
          if (size) session?.viewport(size);
        },
        snapshot: options.snapshot,
        log: options.log,
        fallback: (reason) => fail(reason),
        exit: () => {
          if (!disposed) options.exit();
        },
      });
    } catch {
      fail('unavailable');
    }
  };

  if (options.verifyPolicy) {
    const check = verifyPreviewPolicy({
      session: createPreviewSessionId(),
      subscribe,
      createFrame: (mode, policySession): PolicyFrame | null => {
        const probe = options.host.ownerDocument.createElement('iframe');
        probe.hidden = true;
        probe.title = 'Preview policy check';
        probe.setAttribute('sandbox', 'allow-scripts');
        options.host.append(probe);
        if (!probe.contentWindow) {
          probe.remove();
          return null;
        }
        return {
          source: probe.contentWindow,
          remove: () => probe.remove(),
          load: (which) => {
            probe.src =
              new URL(which === 'open' ? 'policy-open.html' : 'policy-protected.html', options.base).href +
              '#' +
              policySession;
          },
        };
      },
    });
    cancelPolicy = check.cancel;
    void check.result.then((ok) => {
      cancelPolicy = null;
      if (disposed) return;
      if (ok) start();
      else fail('policy');
    });
  } else {
    queueMicrotask(start);
  }

  return {
    dispose: () => {
      if (disposed) return;
      disposed = true;
      teardown();
    },
    viewport: (next: { width: number; height: number } | null) => {
      size = next;
      session?.viewport(next);
    },
  };
}
