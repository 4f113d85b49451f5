// Every message out of the preview frame passes here: size cap, rate budget, then the protocol.
import {
  MAX_PREVIEW_MESSAGE_CHARACTERS,
  MESSAGES_PER_MS,
  PREVIEW_FRAME_CHANNEL,
  PREVIEW_FRAME_VERSION,
  hasExactKeys,
  isPlainObject,
  isPreviewLogEntry,
  isPreviewSessionId,
  isPreviewStateSnapshot,
  type Envelope,
} from '@dunmarrow/preview-frame';

export const MESSAGE_BUDGET = 64;

export interface AcceptorOptions {
  source: unknown;
  session: string;
  assetIds: Iterable<string>;
  now?: () => number;
}

export interface PreviewMessageAcceptor {
  accept: (event: { source: unknown; data: unknown }) => Envelope | null;
  close: () => void;
}

export function createPreviewMessageAcceptor(options: AcceptorOptions): PreviewMessageAcceptor {
  if (!isPreviewSessionId(options.session) || !options.source) throw new Error('Invalid Preview frame session');
  const now = options.now ?? (() => performance.now());
  const assetIds = new Set(options.assetIds);
  let closed = false;
  let ready = false;
  let mounted = false;
  let lastSequence = 0;
  let tokens = MESSAGE_BUDGET;
  let lastTime: number | null = null;

  const accept = (event: { source: unknown; data: unknown }): Envelope | null => {
    if (closed || event.source !== options.source) return null;
    const data = event.data;
    if (typeof data !== 'string' || data.length > MAX_PREVIEW_MESSAGE_CHARACTERS) return null;
    const t = now();
    if (!Number.isFinite(t) || (lastTime !== null && t < lastTime)) return null;
    if (lastTime !== null) tokens = Math.min(MESSAGE_BUDGET, tokens + (t - lastTime) * MESSAGES_PER_MS);
    lastTime = t;
    if (tokens < 1) return null;
    tokens -= 1;
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch {
      return null;
    }
    if (!isPlainObject(message)) return null;
    if (
      message.channel !== PREVIEW_FRAME_CHANNEL ||
      message.version !== PREVIEW_FRAME_VERSION ||
      message.session !== options.session
    )
      return null;
    const sequence = message.sequence;
    if (!Number.isSafeInteger(sequence) || (sequence as number) <= lastSequence) return null;
    if (!ready && sequence !== 1) return null;
    switch (message.type) {
      case 'ready':
        if (ready || !hasExactKeys(message, [])) return null;
        ready = true;
        break;
      case 'mounted':
        if (!ready || mounted || !hasExactKeys(message, [])) return null;
        mounted = true;
        break;
      case 'exit':
        if (!mounted || !hasExactKeys(message, [])) return null;
        break;
      case 'snapshot':
        if (!mounted || !hasExactKeys(message, ['snapshot']) || !isPreviewStateSnapshot(message.snapshot)) return null;
        break;
      case 'log':
        if (!ready || !hasExactKeys(message, ['entry']) || !isPreviewLogEntry(message.entry)) return null;
        break;
      case 'asset-request':
        if (
          !ready ||
          !hasExactKeys(message, ['assetId']) ||
          typeof message.assetId !== 'string' ||
          !assetIds.has(message.assetId)
        )
          return null;
        break;
      case 'failed':
        if (!hasExactKeys(message, ['code']) || !['bootstrap', 'course', 'asset'].includes(message.code as string))
          return null;
        closed = true;
        break;
      default:
        return null;
    }
    lastSequence = sequence as number;
    return message as Envelope;
  };

  return { accept, close: () => void (closed = true) };
}
