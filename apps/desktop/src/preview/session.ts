// One protocol session with a preview frame: answers "ready" with the course, reads assets for
// the frame, passes state and log lines on, and ends at the first sign of trouble.
import {
  PREVIEW_FRAME_CHANNEL,
  PREVIEW_FRAME_VERSION,
  PREVIEW_INITIALIZE_MAX_CHARACTERS,
  isPreviewFontFaceCss,
  isValidSeed,
  isValidViewportSize,
  type NavigateTarget,
  type PreviewLogEntry,
  type PreviewStateSnapshot,
} from '@dunmarrow/preview-frame';
import { createPreviewMessageAcceptor } from './acceptor';
import { createPreviewAssetReader, type BoundedReader } from './asset-reader';

export const MOUNT_TIMEOUT_MS = 5_000;
export type FallbackReason = 'unavailable' | 'policy' | 'bootstrap' | 'course' | 'asset' | 'stale';

export interface FrameSessionOptions {
  source: unknown;
  session: string;
  document: any;
  seed: number;
  fontFaceCss?: Promise<string>;
  readBounded: BoundedReader;
  isCurrent: () => boolean;
  post: (message: unknown, transfer: Transferable[]) => void;
  subscribe: (handler: (event: MessageEvent) => void) => () => void;
  remove: () => void;
  fallback: (reason: FallbackReason) => void;
  exit: () => void;
  mounted: () => void;
  snapshot: (snapshot: PreviewStateSnapshot) => void;
  log: (entry: PreviewLogEntry) => void;
}

export function createPreviewFrameSession(options: FrameSessionOptions) {
  if (!isValidSeed(options.seed)) throw new Error('Invalid Preview seed.');
  const documentJSON = JSON.stringify(options.document);
  if (documentJSON.length > PREVIEW_INITIALIZE_MAX_CHARACTERS)
    throw new Error('Preview document exceeds its message limit.');
  const doc = options.document ?? {};
  const slideIds = new Set((Array.isArray(doc.slides) ? doc.slides : []).map((s: any) => s?.id));
  const sectionIds = new Set((Array.isArray(doc.sections) ? doc.sections : []).map((s: any) => s?.id));
  const assets: unknown[] = Array.isArray(doc.assets) ? doc.assets : [];
  const acceptor = createPreviewMessageAcceptor({
    source: options.source,
    session: options.session,
    assetIds: assets.map((a: any) => a?.id).filter((id): id is string => typeof id === 'string'),
  });
  let finished = false;
  let mounted = false;
  let outgoing = 0;
  let unsubscribe: (() => void) | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const isCurrent = (): boolean => {
    if (finished) return false;
    let ok: boolean;
    try {
      ok = options.isCurrent();
    } catch {
      ok = false;
    }
    if (!ok) finish('stale');
    return ok;
  };
  const reader = createPreviewAssetReader({
    assets,
    isCurrent: () => !finished && options.isCurrent(),
    readBounded: options.readBounded,
  });

  function finish(reason?: FallbackReason) {
    if (finished) return;
    finished = true;
    mounted = false;
    acceptor.close();
    reader.close();
    if (timer !== null) clearTimeout(timer);
    timer = null;
    try {
      unsubscribe?.();
    } catch {
      /* ignore */
    }
    try {
      options.remove();
    } catch {
      /* ignore */
    }
    if (reason) options.fallback(reason);
  }

  const envelope = (type: string) => ({
    channel: PREVIEW_FRAME_CHANNEL,
    version: PREVIEW_FRAME_VERSION,
    session: options.session,
    sequence: ++outgoing,
    type,
  });

  const sendText = (type: string, extra: Record<string, unknown>): boolean => {
    if (!isCurrent()) return false;
    try {
      options.post(JSON.stringify({ ...envelope(type), ...extra }), []);
      return true;
    } catch {
      finish('bootstrap');
      return false;
    }
  };

  const fonts = async (): Promise<string> => {
    if (!options.fontFaceCss) return '';
    try {
      const css = await options.fontFaceCss;
      return isPreviewFontFaceCss(css) ? css : '';
    } catch {
      return '';
    }
  };

  const onAssetRequest = async (assetId: string) => {
    const result = await reader.read(assetId);
    if (finished) return;
    if (!result.ok) {
      finish(result.reason === 'stale' ? 'stale' : 'asset');
      return;
    }
    if (!isCurrent()) return;
    try {
      const buffer = result.bytes.buffer as ArrayBuffer;
      options.post({ ...envelope('asset'), assetId, mimeType: result.mimeType, bytes: buffer }, [buffer]);
    } catch {
      finish('asset');
    }
  };

  const handle = (event: MessageEvent) => {
    const message = acceptor.accept(event);
    if (!message || finished) return;
    switch (message.type) {
      case 'ready':
        void fonts().then((fontFaceCss) => sendText('initialize', { documentJSON, seed: options.seed, fontFaceCss }));
        return;
      case 'mounted':
        if (mounted) return;
        mounted = true;
        if (timer !== null) clearTimeout(timer);
        timer = null;
        try {
          options.mounted();
        } catch {
          finish('course');
        }
        return;
      case 'failed':
        finish(message.code as FallbackReason);
        return;
      case 'exit':
        finish();
        options.exit();
        return;
      case 'asset-request':
        void onAssetRequest(message.assetId as string);
        return;
      case 'snapshot':
      case 'log':
        try {
          if (message.type === 'snapshot') options.snapshot(message.snapshot as PreviewStateSnapshot);
          else options.log(message.entry as PreviewLogEntry);
        } catch {
          finish('course');
        }
        return;
    }
  };

  try {
    unsubscribe = options.subscribe(handle);
  } catch {
    finish('bootstrap');
  }
  if (!finished) {
    timer = setTimeout(() => finish('bootstrap'), MOUNT_TIMEOUT_MS);
    isCurrent();
  }

  return {
    close: () => finish(),
    viewport: (size: { width: number; height: number } | null): boolean => {
      if (!mounted || finished || !isValidViewportSize(size)) return false;
      return sendText('viewport', { size });
    },
    navigate: (target: NavigateTarget): boolean => {
      if (!mounted || finished) return false;
      if (target.kind === 'slide' && !slideIds.has(target.slideId)) return false;
      if (target.kind === 'section' && !sectionIds.has(target.sectionId)) return false;
      return sendText('navigate', { target });
    },
  };
}
